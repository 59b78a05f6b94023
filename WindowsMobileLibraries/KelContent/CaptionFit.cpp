#include <algorithm>

#include "SuperLibraries/KelDirectDraw/KelPigs.h"
#include "WindowsMobileLibraries/KelContent/KelContent.h"
#include "WindowsMobileLibraries/KelDeWindows/KelDeWindows.h"
#include "platform/gdi/gdi.h"

namespace kelcontent {

CaptionFit FitCaption(const CString& text, bool onTitlePhoto, int photoWidth, int screenWidth, int screenHeight) {
    CaptionFit fit;
    std::u16string drawn = text.str();
    while (!drawn.empty() && (drawn.back() == u'\n' || drawn.back() == u'\r' || drawn.back() == u' ' ||
                              drawn.back() == u'\t'))
        drawn.pop_back();
    if (drawn.empty()) return fit;
    fit.lines = 1 + static_cast<int>(std::count(drawn.begin(), drawn.end(), u'\n'));

    HDC dc = GetDC(nullptr);
    if (!dc) return fit;
    // The title caption is drawn in the face the kiosk guard records from the view, which is the
    // screen's own; without a guard that face is asked of the screen here.
    CString face = onTitlePhoto ? CKelDeWindows::GetDefaultFontName() : CString(kActivityFace);
    if (face.IsEmpty()) {
        TCHAR own[64] = {};
        GetTextFaceW(dc, 64, own);
        face = own;
    }
    CRect r(0, 0, 0, 0);
    {
        // The primitives give their objects back to the context before it goes.
        CKelPigs pigs;
        pigs.AttachDC(dc);
        pigs.SetFont(face, onTitlePhoto ? kButtonHeight : kActivityHeight, kWeight);
        pigs.Text(r, CString(drawn), DT_CALCRECT);
    }
    ReleaseDC(nullptr, dc);
    fit.width = r.right - r.left;
    fit.height = r.bottom - r.top;

    if (onTitlePhoto) {
        fit.overWidth = std::max(0, fit.width - photoWidth);
        return fit;
    }
    fit.overWidth = std::max(0, kActivityLeft + fit.width - screenWidth);
    const int top = kActivityBaseY - kActivityRise;
    fit.underBar = screenHeight > kLowerY && top + fit.height > kLowerY;
    return fit;
}

}  // namespace kelcontent
