#include "app/VamoraOwned.h"

#include "WindowsMobileLibraries/KelDeWindows/KelDeWindows.h"
#include "platform/core/trace.h"

// Classes that are not part of the program yet can have no object: their deleters only check
// that. Each becomes `delete p;` (with the class's header included here) when its class arrives.
namespace {
void DeleteModule(CKelVamoraModule* p) { ASSERT(p == nullptr); }
void DeleteDirectDraw(CKelDirectDrawGraphics* p) { ASSERT(p == nullptr); }
void DeleteDeWindows(CKelDeWindows* p) { delete p; }
}  // namespace

VamoraOwnedDeleters DefaultOwnedDeleters() { return {&DeleteModule, &DeleteDirectDraw, &DeleteDeWindows}; }

VamoraOwnedDeleters& OwnedDeleters() {
    static VamoraOwnedDeleters deleters = DefaultOwnedDeleters();
    return deleters;
}
