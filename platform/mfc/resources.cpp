/*
 * Looks up resources in one registered resource module. RegisterModule replaces the module
 * atomically, and every lookup reads it again. With no module registered, lookups use an empty
 * module and find nothing. Items are matched by a linear scan with the first match winning, and
 * raw data must match both type and id.
 */
#include <atomic>

#include "platform/mfc/afxres.h"

namespace platform::res {
namespace {
std::atomic<const ResourceModule*> g_module{nullptr};

template <class T>
const T* FindById(const std::vector<T>& items, UINT id) {
    for (const T& item : items) {
        if (item.id == id) return &item;
    }
    return nullptr;
}
}  // namespace

const ResourceModule* RegisterModule(const ResourceModule* module) {
    g_module.store(module);
    return module;
}

const ResourceModule& Module() {
    // The static empty module lets callers hold a reference even before any registration.
    static const ResourceModule empty{};
    const ResourceModule* m = g_module.load();
    return m ? *m : empty;
}

const std::u16string* FindString(UINT id) {
    const StringEntry* e = FindById(Module().strings, id);
    return e ? &e->text : nullptr;
}
const AcceleratorTable* FindAccelerators(UINT id) { return FindById(Module().accelerators, id); }
const Bitmap* FindBitmap(UINT id) { return FindById(Module().bitmaps, id); }
const IconGroup* FindIconGroup(UINT id) { return FindById(Module().icons, id); }
const DialogTemplate* FindDialog(UINT id) { return FindById(Module().dialogs, id); }

const RawData* FindRawData(UINT type, UINT id) {
    for (const RawData& r : Module().rawData) {
        if (r.type == type && r.id == id) return &r;
    }
    return nullptr;
}

// Gives -1 when no entry has the name.
int CeuxValue(const std::u16string& name) {
    for (const CeuxFlag& f : Module().ceux) {
        if (f.name == name) return f.value;
    }
    return -1;
}

}  // namespace platform::res

BOOL AfxLoadString(UINT nID, CString& out) {
    const std::u16string* s = platform::res::FindString(nID);
    // A missing string empties out and returns FALSE.
    out = s ? CString(*s) : CString();
    return s ? TRUE : FALSE;
}
