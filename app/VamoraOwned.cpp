#include "app/VamoraOwned.h"

#include "platform/core/trace.h"

// The three classes are not part of the program yet, so no object of theirs can exist: each
// deleter only checks that. Each becomes `delete p;` (with the class's header included here)
// when its class arrives.
namespace {
void DeleteModule(CKelVamoraModule* p) { ASSERT(p == nullptr); }
void DeleteDirectDraw(CKelDirectDrawGraphics* p) { ASSERT(p == nullptr); }
void DeleteDeWindows(CKelDeWindows* p) { ASSERT(p == nullptr); }
}  // namespace

VamoraOwnedDeleters DefaultOwnedDeleters() { return {&DeleteModule, &DeleteDirectDraw, &DeleteDeWindows}; }

VamoraOwnedDeleters& OwnedDeleters() {
    static VamoraOwnedDeleters deleters = DefaultOwnedDeleters();
    return deleters;
}
