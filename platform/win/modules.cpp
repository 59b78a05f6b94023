// The platform's own libraries, looked up at run time: LoadLibraryW, GetProcAddressW and
// FreeLibrary over a fixed registry. Module names are compared without regard to letter case;
// entry point names exactly. Only "coredll.dll" is there, offering the keyboard hook entries.
//
// Not provided: loading files from disk, ordinals, DllMain-style notifications.
// The setting VAMORA_NO_HOOK_ENTRIES=1 takes the three hook entries away, so that a program's
// path for a device without them can be run for real.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/core/settings.h"
#include "platform/win/win.h"

namespace {

struct Entry {
    std::u16string_view name;
    FARPROC proc;
    bool hookEntry;
};

// Function pointers of any type pass through void(*)() so that no signature is reinterpreted
// on the way to the generic FARPROC.
template <typename F>
FARPROC AsFarProc(F* f) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

struct Module {
    std::u16string_view name;
    std::array<Entry, 3> entries;
    int loadCount;
};

// Handles are addresses inside this table, so a handle is valid exactly when it points here.
std::array<Module, 1>& Registry() {
    static std::array<Module, 1> modules{{
        {u"coredll.dll",
         {{{u"SetWindowsHookExW", AsFarProc(&SetWindowsHookExW), true},
           {u"CallNextHookEx", AsFarProc(&CallNextHookEx), true},
           {u"UnhookWindowsHookEx", AsFarProc(&UnhookWindowsHookEx), true}}},
         0},
    }};
    return modules;
}

std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return Lower(x) == Lower(y); });
}

Module* FromHandle(HMODULE module) {
    for (Module& m : Registry()) {
        if (reinterpret_cast<HMODULE>(&m) == module) return &m;
    }
    return nullptr;
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR name) {
    if (!name) return nullptr;
    std::lock_guard lock(RegistryMutex());
    for (Module& m : Registry()) {
        if (SameNameIgnoringCase(m.name, name)) {
            ++m.loadCount;
            return reinterpret_cast<HMODULE>(&m);
        }
    }
    return nullptr;
}

FARPROC GetProcAddressW(HMODULE module, LPCWSTR name) {
    if (!name) return nullptr;
    std::lock_guard lock(RegistryMutex());
    Module* m = FromHandle(module);
    if (!m || m->loadCount == 0) return nullptr;
    const bool noHookEntries = platform::settings::Flag("VAMORA_NO_HOOK_ENTRIES");
    for (const Entry& e : m->entries) {
        if (e.name == name) return (e.hookEntry && noHookEntries) ? nullptr : e.proc;
    }
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    std::lock_guard lock(RegistryMutex());
    Module* m = FromHandle(module);
    if (!m || m->loadCount == 0) return FALSE;
    --m->loadCount;
    return TRUE;
}
