/*
 * Draws on whatever context AttachDC last set. Colour and width live in m_color and m_width.
 * Changing either puts the context's earlier pen and brush back, deletes the own ones, and makes
 * and selects new ones; AttachDC only prepares them unselected. Lines track the current position
 * in m_pos so that relative lines build on it. A hollow brush made once gives outlines, and the
 * SetFont font stays selected until replaced or destroyed.
 */
#include "SuperLibraries/KelDirectDraw/KelPigs.h"

#include <cmath>
#include <vector>

#include "WindowsMobileLibraries/KelMath/WM_KelMathConstants.h"

// The hollow brush lives as long as the object. Pen and brush are made only by AttachDC and the
// setters, and the font only by SetFont.
CKelPigs::CKelPigs()
    : m_hDC(nullptr),
      m_hOldPen(nullptr),
      m_hOldBrush(nullptr),
      m_hOldFont(nullptr),
      m_color(0),
      m_width(1),
      m_pos(0, 0),
      m_hPen(nullptr),
      m_hBrush(nullptr),
      m_hHollowBrush(nullptr),
      m_hFont(nullptr) {
    const LOGBRUSH hollow{BS_NULL, 0, 0};
    m_hHollowBrush = CreateBrushIndirect(&hollow);
}

// Puts the context's own objects back if a context is still attached, then deletes ours.
CKelPigs::~CKelPigs() {
    ReleasePenAndBrush();
    DeleteObject(m_hHollowBrush);
    if (m_hFont) {
        if (m_hDC) SelectObject(m_hDC, m_hOldFont);
        DeleteObject(m_hFont);
    }
}

void CKelPigs::AttachDC(HDC hdc) {
    m_hDC = hdc;
    // With own objects left from an earlier context, the remembered ones stay that context's.
    if (!m_hPen) m_hOldPen = static_cast<HPEN>(GetCurrentObject(hdc, OBJ_PEN));
    if (!m_hBrush) m_hOldBrush = static_cast<HBRUSH>(GetCurrentObject(hdc, OBJ_BRUSH));
    if (m_hPen) DeleteObject(m_hPen);
    if (m_hBrush) DeleteObject(m_hBrush);
    // Black and width 1 match the fresh pen and brush, so SetColor(0) right after attaching
    // changes nothing.
    m_color = 0;
    m_width = 1;
    // Made but not selected: the context keeps drawing with what it had until a change.
    m_hPen = CreatePen(PS_SOLID, 1, 0);
    m_hBrush = CreateSolidBrush(0);
}

void CKelPigs::ReleasePenAndBrush() {
    // Without a context (never attached, or its owner gave it back) there is nothing to restore.
    if (m_hPen) {
        if (m_hDC) SelectObject(m_hDC, m_hOldPen);
        DeleteObject(m_hPen);
        m_hPen = nullptr;
    }
    if (m_hBrush) {
        if (m_hDC) SelectObject(m_hDC, m_hOldBrush);
        DeleteObject(m_hBrush);
        m_hBrush = nullptr;
    }
}

void CKelPigs::SelectNewPenAndBrush() {
    m_hPen = CreatePen(PS_SOLID, m_width, m_color);
    m_hBrush = CreateSolidBrush(m_color);
    SelectObject(m_hDC, m_hPen);
    SelectObject(m_hDC, m_hBrush);
}

// Returns the previous colour, or the given one when it is unchanged, in which case nothing is
// remade. The text colour follows the pen colour.
COLORREF CKelPigs::SetColor(COLORREF color) {
    if (color == m_color) return color;
    ReleasePenAndBrush();
    const COLORREF previous = m_color;
    m_color = color;
    SelectNewPenAndBrush();
    ::SetTextColor(m_hDC, color);
    return previous;
}

// Both pen and brush are rebuilt, though only the pen uses the width.
int CKelPigs::SetWidth(int width) {
    if (width == m_width) return width;
    ReleasePenAndBrush();
    const int previous = m_width;
    m_width = width;
    SelectNewPenAndBrush();
    return previous;
}

void CKelPigs::SetBkColor(COLORREF color) { ::SetBkColor(m_hDC, color); }

void CKelPigs::SetBackgroundColor(COLORREF color) { ::SetBkColor(m_hDC, color); }

void CKelPigs::SetBkMode(int mode) { ::SetBkMode(m_hDC, mode); }

void CKelPigs::SetStart(int x, int y) {
    m_pos = CPoint(x, y);
    MoveToEx(m_hDC, x, y, nullptr);
}

void CKelPigs::Line(int x, int y) {
    LineTo(m_hDC, x, y);
    m_pos = CPoint(x, y);
}

void CKelPigs::LineX(int x) {
    LineTo(m_hDC, x, m_pos.y);
    m_pos.x = x;
}

void CKelPigs::LineY(int y) {
    LineTo(m_hDC, m_pos.x, y);
    m_pos.y = y;
}

// Relative lines start from m_pos, not the context's position, so they stay correct only while
// every move goes through these calls.
void CKelPigs::LineD(int dx, int dy) {
    m_pos.x += dx;
    m_pos.y += dy;
    LineTo(m_hDC, m_pos.x, m_pos.y);
}

void CKelPigs::LineDX(int dx) {
    m_pos.x += dx;
    LineTo(m_hDC, m_pos.x, m_pos.y);
}

void CKelPigs::LineDY(int dy) {
    m_pos.y += dy;
    LineTo(m_hDC, m_pos.x, m_pos.y);
}

void CKelPigs::LineDXY(int dx, int dy) { LineD(dx, dy); }

// A non-zero filled draws with the selected pen and brush. For example, width 4 gives half 2, so a
// 10-wide outline's top edge runs from x-2 to x+12.
void CKelPigs::Box(int x, int y, int width, int height, int filled) {
    if (filled) {
        ::Rectangle(m_hDC, x, y, x + width, y + height);
        return;
    }
    // The horizontal edges reach half a pen beyond the vertical ones, so wide corners close.
    const int half = m_width / 2;
    SetStart(x - half, y);
    LineDX(width + m_width);
    SetStart(x - half, y + height);
    LineDX(width + m_width);
    SetStart(x, y);
    LineDY(height);
    SetStart(x + width, y);
    LineDY(height);
}

void CKelPigs::Box(CRect& rect, int filled) { Box(rect.left, rect.top, rect.Width(), rect.Height(), filled); }

// Turns the second and third corners about the first by angle radians. Since y grows downwards, a
// positive angle turns clockwise: at pi/2, a corner 10 to the right ends up 10 below.
void CKelPigs::Triangle(int x1, int y1, int x2, int y2, int x3, int y3, double angle, bool filled) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    auto turn = [&](int x, int y) {
        const double dx = x - x1;
        const double dy = y - y1;
        return CPoint(RoundToInt(x1 + (c * dx - s * dy)), RoundToInt(y1 + (s * dx + c * dy)));
    };
    CPoint corners[3] = {CPoint(x1, y1), turn(x2, y2), turn(x3, y3)};
    Polygon(corners, 3, filled);
}

// Offsets every corner before turning, so the centre of rotation is the offset first corner.
void CKelPigs::Triangle(int ox, int oy, int x1, int y1, int x2, int y2, int x3, int y3, double angle, bool filled) {
    Triangle(x1 + ox, y1 + oy, x2 + ox, y2 + oy, x3 + ox, y3 + oy, angle, filled);
}

void CKelPigs::Polygon(CPoint* points, int count, bool filled) {
    if (filled) {
        ::Polygon(m_hDC, points, count);
        return;
    }
    // An outline swaps in the hollow brush and then puts the previous brush back.
    HGDIOBJ previous = SelectObject(m_hDC, m_hHollowBrush);
    ::Polygon(m_hDC, points, count);
    SelectObject(m_hDC, previous);
}

// Works on a copy, so the caller's points stay as they were; a count of zero or less draws
// nothing.
void CKelPigs::Polygon(CPoint origin, CPoint* points, int count, bool filled) {
    if (count <= 0) return;
    std::vector<CPoint> moved(points, points + count);
    for (CPoint& p : moved) p = p + origin;
    Polygon(moved.data(), count, filled);
}

void CKelPigs::Circle(int x, int y, int radius, bool filled) {
    // The brush stays selected: after an outline circle, filled shapes draw hollow too.
    SelectObject(m_hDC, filled ? m_hBrush : m_hHollowBrush);
    ::Ellipse(m_hDC, x - radius, y - radius, x + radius, y + radius);
}

// Only mode 1 draws, using whatever brush is selected.
void CKelPigs::Ellipse(int x, int y, int rx, int ry, int mode) {
    if (mode == 1) ::Ellipse(m_hDC, x - rx, y - ry, x + rx, y + ry);
}

void CKelPigs::EllipseRect(int left, int top, int right, int bottom) { ::Ellipse(m_hDC, left, top, right, bottom); }

// A zero-sized rectangle with DT_NOCLIP draws the text unclipped, starting at x,y.
void CKelPigs::Text(int x, int y, CString text) {
    CRect rect(x, y, 0, 0);
    DrawText(m_hDC, text, -1, &rect, DT_NOCLIP);
}

void CKelPigs::Text(CRect& rect, CString text, unsigned format) { DrawText(m_hDC, text, -1, &rect, format); }

// Restoring the earlier font first makes the next selection return it again, so m_hOldFont keeps
// the context's original font across repeated calls.
void CKelPigs::SetFont(CString face, int height, int weight) {
    if (m_hFont) {
        SelectObject(m_hDC, m_hOldFont);
        DeleteObject(m_hFont);
    }
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWidth = 0;
    lf.lfEscapement = 0;
    lf.lfOrientation = 0;
    lf.lfWeight = weight;
    lf.lfItalic = 0;
    lf.lfUnderline = 0;
    lf.lfStrikeOut = 0;
    lf.lfCharSet = ANSI_CHARSET;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = FF_MODERN | DEFAULT_PITCH;
    // The face field holds 31 characters and a terminator.
    const int n = face.GetLength() < LF_FACESIZE - 1 ? face.GetLength() : LF_FACESIZE - 1;
    for (int i = 0; i < n; ++i) lf.lfFaceName[i] = face[i];
    lf.lfFaceName[n] = 0;
    m_hFont = CreateFontIndirect(&lf);
    m_hOldFont = static_cast<HFONT>(SelectObject(m_hDC, m_hFont));
}

void CKelPigs::Arrow(CPoint start, int width, int length, double angle) {
    // 0 degrees points straight up; angles grow clockwise.
    const double r = angle * g_dDegToRad;
    const double s = std::sin(r);
    const double c = -std::cos(r);
    SetWidth(width);
    SetStart(start.x, start.y);
    // For example, angle 90 and length 100 put the tip 100 to the right of the start.
    LineDXY(RoundToInt(length * s), RoundToInt(length * c));
    const CPoint tip = m_pos;
    SetWidth(1);
    // The head scales with the shaft width and points back along it. Width 15 gives a base 74 wide
    // set 50 back; width 3 gives 14 and 10. The pen is left at width 1 afterwards.
    const int a = RoundToInt(width / 15.0 * 37.0);
    const int b = RoundToInt(width / 15.0 * 50.0);
    Triangle(tip.x, tip.y, 0, 0, -a, b, a, b, r, true);
}

// Draws the two diagonals of a square 2·radius wide centred on x,y, then puts the previous width
// back.
void CKelPigs::Cross(int x, int y, int radius, int width) {
    const int previous = SetWidth(width);
    SetStart(x - radius, y - radius);
    LineDXY(2 * radius, 2 * radius);
    SetStart(x + radius, y - radius);
    LineDXY(-2 * radius, 2 * radius);
    SetWidth(previous);
}

void CKelPigs::SetPixel(int x, int y) { ::SetPixel(m_hDC, x, y, m_color); }

// Rounds halves away from zero, because the cast truncates toward zero: 2.5 gives 3 and -2.5 gives
// -3.
int CKelPigs::RoundToInt(double v) {
    return v < 0 ? static_cast<int>(v - 0.5) : static_cast<int>(v + 0.5);
}
