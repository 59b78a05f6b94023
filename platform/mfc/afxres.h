// The program's resources as compiled-in data in the framework's own format: string table,
// accelerator tables, menus, raw data (the menu bar description), tool bars, bitmaps, dialog
// templates, icon groups, the version record and the CEUX HI_RES_AWARE flag, all found by id.
// The program registers one ResourceModule at static construction time. Leaves out resource
// languages other than the module's one and the framework's own dialogs and strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/wintypes.h"

// Command ids and string ids the framework knows.
constexpr UINT ID_FILE_NEW = 0xE100;       // 57600
constexpr UINT ID_FILE_OPEN = 0xE101;      // 57601
constexpr UINT ID_FILE_SAVE = 0xE103;      // 57603
constexpr UINT ID_EDIT_COPY = 0xE122;      // 57634
constexpr UINT ID_EDIT_CUT = 0xE123;       // 57635
constexpr UINT ID_EDIT_PASTE = 0xE125;     // 57637
constexpr UINT ID_EDIT_UNDO = 0xE12B;      // 57643
constexpr UINT ID_APP_ABOUT = 0xE140;      // 57664
constexpr UINT AFX_IDS_APP_TITLE = 0xE000; // 57344
constexpr UINT AFX_IDS_IDLEMESSAGE = 0xE001;
constexpr UINT ID_INDICATOR_EXT = 0xE700;  // 59136
constexpr UINT ID_INDICATOR_CAPS = 0xE701;
constexpr UINT ID_INDICATOR_NUM = 0xE702;
constexpr UINT ID_INDICATOR_SCRL = 0xE703;
constexpr UINT ID_INDICATOR_OVR = 0xE704;
constexpr UINT ID_INDICATOR_REC = 0xE705;  // 59141
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
constexpr WORD IDC_STATIC = 0xFFFF;        // a control without an id of its own

// Accelerator flags.
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FCONTROL = 0x08;

// Styles the dialog code looks at.
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_ICON = 0x3;
constexpr DWORD SS_BITMAP = 0xE;
constexpr DWORD SS_TYPEMASK = 0x1F;

namespace platform::res {

struct Accelerator {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};
struct AcceleratorTable {
    UINT id;
    std::vector<Accelerator> entries;
};

// A menu item: a command (id != 0), a separator (id 0, no text, no children) or a popup.
struct MenuItem {
    UINT id;
    std::u16string text;
    std::vector<MenuItem> children;
};
struct Menu {
    UINT id;
    std::vector<MenuItem> items;
};

struct RawData {
    UINT type;
    UINT id;
    std::vector<BYTE> bytes;
};

struct ToolBar {
    UINT id;
    int buttonWidth;
    int buttonHeight;
    std::vector<UINT> commands;  // 0 is a separator
};

// Pixels are 0x00RRGGBB, rows top to bottom.
struct Bitmap {
    UINT id;
    int width;
    int height;
    std::vector<std::uint32_t> pixels;
};

struct IconImage {
    int width;
    int height;
    int bitsPerPixel;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, already reduced to the image's colour depth
};
struct IconGroup {
    UINT id;
    std::vector<IconImage> images;
};

// A dialog item's title is a text or, when titleResource is non-zero, a resource number.
struct DialogItem {
    WORD id;
    std::u16string className;  // "STATIC", "BUTTON", "EDIT", "LISTBOX", "COMBOBOX"
    std::u16string title;
    UINT titleResource;
    DWORD style;
    short x, y, cx, cy;  // dialog units
};
struct DialogTemplate {
    UINT id;
    DWORD style;
    short x, y, cx, cy;  // dialog units
    std::u16string caption;
    WORD pointSize;
    std::u16string faceName;
    std::vector<DialogItem> items;
};

struct StringEntry {
    UINT id;
    std::u16string text;
};

struct Version {
    WORD fileVersion[4];
    WORD productVersion[4];
    std::u16string internalName;
    std::u16string originalFilename;
};

struct CeuxFlag {
    std::u16string name;
    WORD value;
};

struct ResourceModule {
    WORD language;     // primary language id, e.g. 0x1D (Swedish)
    WORD sublanguage;
    std::vector<StringEntry> strings;
    std::vector<AcceleratorTable> accelerators;
    std::vector<Menu> menus;
    std::vector<RawData> rawData;
    std::vector<ToolBar> toolBars;
    std::vector<Bitmap> bitmaps;
    std::vector<IconGroup> icons;
    std::vector<DialogTemplate> dialogs;
    Version version;
    std::vector<CeuxFlag> ceux;
};

// The program's module; the last registration wins. Returns its argument.
const ResourceModule* RegisterModule(const ResourceModule* module);
// The registered module, or an empty one.
const ResourceModule& Module();

const std::u16string* FindString(UINT id);
const AcceleratorTable* FindAccelerators(UINT id);
const RawData* FindRawData(UINT type, UINT id);
const Bitmap* FindBitmap(UINT id);
const IconGroup* FindIconGroup(UINT id);
const DialogTemplate* FindDialog(UINT id);
// The value of a CEUX resource, or -1 when the module has none of that name.
int CeuxValue(const std::u16string& name);

constexpr UINT RT_RCDATA = 10;

}  // namespace platform::res

// The string with that id; FALSE (and an empty string) when there is none.
BOOL AfxLoadString(UINT nID, CString& out);
