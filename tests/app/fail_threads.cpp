// Preloaded into the program by a test: as a task limit does, it lets only the first
// VAMORA_TEST_THREADS_ALLOWED threads start, and every later pthread_create fails with EAGAIN.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {
using CreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
std::atomic<int> s_started{0};
}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    static const CreateFn real = reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "pthread_create"));
    const char* allowed = std::getenv("VAMORA_TEST_THREADS_ALLOWED");
    if (allowed && s_started.fetch_add(1) >= std::atoi(allowed)) return EAGAIN;
    return real(thread, attr, start, arg);
}
