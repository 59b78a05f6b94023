#include "platform/core/trace.h"

#include "platform/core/cstring.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

struct TraceState {
    std::mutex mutex;
    platform::TraceSink sink;
    std::FILE* file = nullptr;
    bool fileOpened = false;
    std::atomic<int> assertions{0};
};

TraceState& State() {
    static TraceState* s = new TraceState;  // lives until exit, so late traces stay safe
    return *s;
}

void Emit(const std::string& line) {
    TraceState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.sink) {
        s.sink(line);
        return;
    }
    if (!s.fileOpened) {
        s.fileOpened = true;
        if (const char* path = std::getenv("VAMORA_TRACE_FILE"); path && *path) s.file = std::fopen(path, "a");
    }
    if (s.file) {
        std::fputs(line.c_str(), s.file);
        std::fflush(s.file);
    }
    std::fputs(line.c_str(), stderr);
}

}  // namespace

void AfxTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string line = FormatUtf8V(format, args);
    va_end(args);
    Emit(line);
}

void AfxAssertFailedLine(const char* file, int line, const char* expression) {
    State().assertions.fetch_add(1);
    char text[512];
    std::snprintf(text, sizeof text, "%s(%d): assertion failed: %s\n", file, line, expression);
    Emit(text);
}

namespace platform {
void SetTraceSink(TraceSink sink) {
    TraceState& s = State();
    std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
}
int AssertionFailures() { return State().assertions.load(); }
}  // namespace platform
