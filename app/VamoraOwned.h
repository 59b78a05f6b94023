// How the view deletes the working objects it owns. The view holds them by pointers to classes
// that it only declares; each kind is deleted through one function of this table, in the order
// the view's destroy handler fixes. The defaults delete the object; a test may swap in recorders.
#pragma once

class CKelDeWindows;
class CKelDirectDrawGraphics;
class CKelVamoraModule;

struct VamoraOwnedDeleters {
    void (*pfnDeleteModule)(CKelVamoraModule* p);
    void (*pfnDeleteDirectDraw)(CKelDirectDrawGraphics* p);
    void (*pfnDeleteDeWindows)(CKelDeWindows* p);
};

// The table in use; its entries are never null.
VamoraOwnedDeleters& OwnedDeleters();
// The built-in deleters.
VamoraOwnedDeleters DefaultOwnedDeleters();

inline void DeleteOwned(CKelVamoraModule* p) { OwnedDeleters().pfnDeleteModule(p); }
inline void DeleteOwned(CKelDirectDrawGraphics* p) { OwnedDeleters().pfnDeleteDirectDraw(p); }
inline void DeleteOwned(CKelDeWindows* p) { OwnedDeleters().pfnDeleteDeWindows(p); }
