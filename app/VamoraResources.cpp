/*
 * Builds the program's resource module in code and registers it. Icons and the tool bar bitmap are
 * drawn pixel by pixel, with each icon colour first reduced to what its bit depth can hold. The
 * menu bar description is packed as little-endian words. VamoraResources keeps Build's result in a
 * function-local static made on first call.
 */
#include "app/VamoraResources.h"

#include <cmath>
#include <cstdint>

#include "app/resource.h"
#include "platform/win/win.h"

namespace {

using namespace platform::res;

constexpr WORD LANG_SWEDISH = 0x1D;
constexpr WORD SUBLANG_SWEDISH = 0x01;

// Tool bar and menu bar button values of the handheld's shell.
constexpr WORD I_IMAGENONE = static_cast<WORD>(-2);
constexpr WORD TBSTATE_ENABLED = 0x04;
constexpr WORD TBSTYLE_DROPDOWN = 0x08;
constexpr WORD TBSTYLE_AUTOSIZE = 0x10;
constexpr WORD NOMENU = 0xFFFF;

constexpr DWORD SS_NOPREFIX = 0x80;

// Reduces a colour to what an image of the given depth can hold: 24 bits keep it, 8 bits keep
// 3-3-2 levels, 4 bits keep the nearest of the 16 standard colours.
std::uint32_t Reduce(std::uint32_t rgb, int bitsPerPixel) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    if (bitsPerPixel >= 24) return rgb;
    if (bitsPerPixel == 8) {
        // Worked case: 0xFFD020 gives levels 7, 208*7/255 = 5 and 32*3/255 = 0. These scale back
        // to 255, 182 and 0, so 0xFFB600. Truncation means a channel reaches full brightness only
        // at 255.
        const int r3 = r * 7 / 255, g3 = g * 7 / 255, b2 = b * 3 / 255;
        return static_cast<std::uint32_t>((r3 * 255 / 7) << 16 | (g3 * 255 / 7) << 8 | (b2 * 255 / 3));
    }
    // Every depth below 24 other than 8 lands here. For 0xFFD020 the squared distance to 0xFFFF00
    // is 47² + 32² = 3233, the smallest, so the yellow becomes pure yellow. On a tie, the strict <
    // keeps the earlier entry.
    static constexpr std::uint32_t kPalette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                                   0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                                   0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    std::uint32_t best = 0;
    long bestDistance = -1;
    for (std::uint32_t p : kPalette) {
        const long dr = r - static_cast<long>((p >> 16) & 0xFF), dg = g - static_cast<long>((p >> 8) & 0xFF),
                   db = b - static_cast<long>(p & 0xFF);
        const long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = p;
        }
    }
    return best;
}

// The application icon: a sun-yellow disc with a dark-blue frame-shaped picture in it; the
// second icon is the same picture on green. Transparent outside the disc.
IconImage MakeIcon(int size, int bitsPerPixel, std::uint32_t discColour) {
    IconImage image{size, size, bitsPerPixel, {}};
    image.pixels.resize(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    const double c = (size - 1) / 2.0;
    // The radius equals c. At size 32 (both 15.5), column 0 already has dx² = 240.25 = radius²,
    // and any dy adds at least 0.25. So the outermost row and column on every side stay
    // transparent.
    const double radius = size / 2.0 - 0.5;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double dx = x - c, dy = y - c;
            std::uint32_t argb = 0;
            if (dx * dx + dy * dy <= radius * radius) {
                // The inner box is 2 pixels smaller on each side, so picture-but-not-inner pixels
                // form a dark-blue frame around white. At size 16 the picture spans 8 columns and
                // 6 rows, and the white centre spans 4 columns and 2 rows.
                const bool picture = std::abs(dx) <= size * 0.25 && std::abs(dy) <= size * 0.2;
                const bool inner = std::abs(dx) <= size * 0.25 - 2 && std::abs(dy) <= size * 0.2 - 2;
                const std::uint32_t rgb = picture && !inner ? 0x002060u : picture ? 0xFFFFFFu : discColour;
                argb = 0xFF000000u | Reduce(rgb, bitsPerPixel);
            }
            image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)] = argb;
        }
    }
    return image;
}

// Four 16 x 16 buttons side by side: cut, copy, paste and about, each a simple mark.
Bitmap MakeToolBarBitmap() {
    // Button b covers columns 16b to 16b+15 of one strip, so set(2, 12, 12) writes index 12*64 +
    // 32 + 12 = 812.
    Bitmap bitmap{IDR_MAINFRAME, 64, 16, std::vector<std::uint32_t>(64 * 16, 0xC0C0C0u)};
    auto set = [&](int button, int x, int y) {
        bitmap.pixels[static_cast<std::size_t>(y * 64 + button * 16 + x)] = 0x000000u;
    };
    for (int i = 3; i < 13; ++i) {
        set(0, i, i);       // cut: a cross
        set(0, 15 - i, i);
        set(1, 3, i);       // copy: two sheets
        set(1, 8, i);
        set(2, i, 12);      // paste: a tray
        set(2, 3, i);
        set(2, 12, i);
    }
    for (int y = 6; y < 14; ++y) set(3, 7, y);  // about: an i
    set(3, 7, 3);
    return bitmap;
}

// Low byte first: 0x0102 gives 0x02, 0x01, and I_IMAGENONE, -2 as a WORD, gives 0xFE, 0xFF.
std::vector<BYTE> Words(std::initializer_list<WORD> words) {
    std::vector<BYTE> bytes;
    for (WORD w : words) {
        bytes.push_back(static_cast<BYTE>(w & 0xFF));
        bytes.push_back(static_cast<BYTE>(w >> 8));
    }
    return bytes;
}

// The icon control always comes first, then the given texts in order; both templates share height
// 129.
DialogTemplate AboutDialog(UINT id, short width, std::vector<DialogItem> textItems) {
    DialogTemplate t{id, 0x80c00048u, 0, 0, width, 129, u"About Vamora", 8, u"MS Shell Dlg", {}};
    t.items.push_back({IDC_STATIC_ICON, u"STATIC", u"", IDR_MAINFRAME, WS_CHILD | WS_VISIBLE | SS_ICON, 12, 12, 21, 20});
    for (DialogItem& item : textItems) t.items.push_back(std::move(item));
    return t;
}

ResourceModule Build() {
    ResourceModule m;
    m.language = LANG_SWEDISH;
    m.sublanguage = SUBLANG_SWEDISH;

    // Nine images: sizes 48, 32, 16, each at 4, 8 and 24 bits, in that order.
    for (UINT id : {IDR_MAINFRAME}) {
        IconGroup group{id, {}};
        for (int size : {48, 32, 16}) {
            for (int bpp : {4, 8, 24}) group.images.push_back(MakeIcon(size, bpp, 0xFFD020u));
        }
        m.icons.push_back(std::move(group));
    }
    m.icons.push_back({IDI_ICON2, {MakeIcon(32, 4, 0x40C040u), MakeIcon(16, 4, 0x40C040u)}});

    const BYTE ctrlKey = FVIRTKEY | FCONTROL;
    m.accelerators.push_back({IDR_MAINFRAME,
                              {{ctrlKey, 'N', ID_FILE_NEW},
                               {ctrlKey, 'Z', ID_EDIT_UNDO},
                               {ctrlKey, 'X', ID_EDIT_CUT},
                               {ctrlKey, 'C', ID_EDIT_COPY},
                               {ctrlKey, 'V', ID_EDIT_PASTE}}});

    // Popups and the separator carry id 0; the separator is the entry with empty text.
    m.menus.push_back({IDR_MAINFRAME,
                       {{0,
                         u"Menu",
                         {{0, u"File", {{ID_FILE_SAVE, u"Save", {}}}},
                          {0,
                           u"Edit",
                           {{ID_EDIT_UNDO, u"Undo", {}},
                            {0, u"", {}},
                            {ID_EDIT_CUT, u"Cut", {}},
                            {ID_EDIT_COPY, u"Copy", {}},
                            {ID_EDIT_PASTE, u"Paste", {}}}},
                          {0, u"Tools", {{ID_APP_ABOUT, u"About Vamora...", {}}}}}}}});

    // The menu bar description: menu, button count, then per button image, command, state,
    // style, label string, reserved, sub-menu.
    m.rawData.push_back({RT_RCDATA, IDR_MAINFRAME,
                         Words({IDR_MAINFRAME, 2,
                                I_IMAGENONE, ID_FILE_NEW, TBSTATE_ENABLED, TBSTYLE_AUTOSIZE, IDS_NEW, 0, NOMENU,
                                I_IMAGENONE, IDM_MENU, TBSTATE_ENABLED, TBSTYLE_DROPDOWN | TBSTYLE_AUTOSIZE, IDS_MENU,
                                0, 0})});

    m.toolBars.push_back({IDR_MAINFRAME, 16, 16, {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_APP_ABOUT}});
    m.bitmaps.push_back(MakeToolBarBitmap());

    const DWORD text = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
    // The narrow template stacks the texts below the icon at x 12, and the wide one sets them
    // beside it at x 48. Both give the same three control ids.
    m.dialogs.push_back(AboutDialog(IDD_ABOUTBOX, 156,
                                    {{IDC_STATIC_VERSION, u"STATIC", u"Vamora Version 1.0", 0, text, 12, 36, 70, 8},
                                     {IDC_STATIC_TEXT, u"STATIC", u"Picture suggestions", 0, text, 12, 48, 66, 8}}));
    m.dialogs.push_back(AboutDialog(IDD_ABOUTBOX_WIDE, 210,
                                    {{IDC_STATIC_VERSION, u"STATIC", u"Vamora Version 1.0", 0, text, 48, 12, 66, 8},
                                     {IDC_STATIC_TEXT, u"STATIC", u"Picture suggestions", 0, text, 48, 24, 66, 8}}));

    // The IDR_MAINFRAME string uses MFC's newline-separated document template fields, with several
    // left empty. In command strings, the text after the newline is the tooltip.
    m.strings = {
        {IDR_MAINFRAME, u"Vamora\n\nVamora\n\n\nVamora.Document\nVamora.Document"},
        {IDS_NEW, u"New"},
        {IDS_MENU, u"Menu"},
        {AFX_IDS_APP_TITLE, u"Vamora"},
        {AFX_IDS_IDLEMESSAGE, u"Ready"},
        {ID_FILE_SAVE, u"Save the active document\nSave"},
        {ID_EDIT_COPY, u"Copy the selection and put it on the Clipboard\nCopy"},
        {ID_EDIT_CUT, u"Cut the selection and put it on the Clipboard\nCut"},
        {ID_EDIT_PASTE, u"Insert Clipboard contents\nPaste"},
        {ID_EDIT_UNDO, u"Undo the last action\nUndo"},
        {ID_INDICATOR_EXT, u"EXT"},
        {ID_INDICATOR_CAPS, u"CAP"},
        {ID_INDICATOR_NUM, u"NUM"},
        {ID_INDICATOR_SCRL, u"SCRL"},
        {ID_INDICATOR_OVR, u"OVR"},
        {ID_INDICATOR_REC, u"REC"},
    };

    m.version = {{1, 0, 0, 1}, {1, 0, 0, 1}, u"Vamora.exe", u"Vamora.exe"};
    m.ceux.push_back({u"HI_RES_AWARE", 1});
    return m;
}

// Exists only so that RegisterModule runs during static initialization, which also builds the
// module.
const ResourceModule* const s_registered = RegisterModule(&VamoraResources());

}  // namespace

const ResourceModule& VamoraResources() {
    static const ResourceModule module = Build();
    return module;
}
