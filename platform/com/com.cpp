/*
 * Keeps a per-thread initialisation count and a process-wide table that maps class IDs to creator
 * functions. Services fill the table through RegisterClassCreator. CoCreateInstance looks up a
 * class under the table's mutex and then calls its creator after the lock is released.
 * Initialisation is only counted: creating an object does not look at the count.
 */
#include "platform/com/com.h"

#include <mutex>
#include <vector>

namespace {

// Per thread, so each thread's CoInitializeEx and CoUninitialize calls balance on their own.
thread_local int t_initCount = 0;

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<CLSID, platform::com::ClassCreator>> creators;
};

// A function-local static, so the table exists before any registration made during static
// initialisation.
Registry& Classes() {
    static Registry registry;
    return registry;
}

}  // namespace

HRESULT CoInitializeEx(LPVOID reserved, DWORD) {
    if (reserved) return E_INVALIDARG;
    return t_initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    // Extra calls past zero are ignored, so the count never goes below zero.
    if (t_initCount > 0) --t_initCount;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD, REFIID iid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    platform::com::ClassCreator creator = nullptr;
    {
        Registry& r = Classes();
        std::lock_guard lock(r.mutex);
        for (const auto& [id, c] : r.creators) {
            // RegisterClassCreator keeps at most one entry per class, so at most one entry
            // matches.
            if (id == clsid) creator = c;
        }
    }
    if (!creator) return REGDB_E_CLASSNOTREG;
    // Called after the lock is released, so a creator that itself creates or registers classes
    // does not deadlock on the non-recursive mutex.
    const HRESULT hr = creator(iid, object);
    // On any failure the caller gets null, whatever the creator left there.
    if (FAILED(hr)) *object = nullptr;
    return hr;
}

namespace platform::com {

void RegisterClassCreator(REFCLSID clsid, ClassCreator creator) {
    Registry& r = Classes();
    std::lock_guard lock(r.mutex);
    // Removing first keeps one entry per class, so registering again replaces the creator and a
    // repeated RegisterPlatformClasses adds no duplicates.
    std::erase_if(r.creators, [&](const auto& e) { return e.first == clsid; });
    if (creator) r.creators.emplace_back(clsid, creator);
}

int InitializationCount() { return t_initCount; }

}  // namespace platform::com
