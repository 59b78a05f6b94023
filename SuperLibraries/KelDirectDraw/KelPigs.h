// Drawing primitives over a device context: lines from a current position, boxes, rotated
// triangles, polygons, circles, arrows, crosses, pixels and text, with a current colour, pen
// width and font made into the context's own pen, brush and font objects.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/wintypes.h"
#include "platform/gdi/gdi.h"

class CKelPigs {
public:
    CKelPigs();
    ~CKelPigs();
    CKelPigs(const CKelPigs&) = delete;
    CKelPigs& operator=(const CKelPigs&) = delete;

    COLORREF SetColor(COLORREF color);
    int SetWidth(int width);
    void SetBkColor(COLORREF color);
    void SetBackgroundColor(COLORREF color);
    void SetBkMode(int mode);
    void SetStart(int x, int y);
    void Line(int x, int y);
    void LineX(int x);
    void LineY(int y);
    void LineD(int dx, int dy);
    void LineDX(int dx);
    void LineDY(int dy);
    void LineDXY(int dx, int dy);
    void Box(int x, int y, int width, int height, int filled);
    void Box(CRect& rect, int filled);
    void Triangle(int x1, int y1, int x2, int y2, int x3, int y3, double angle, bool filled);
    void Triangle(int ox, int oy, int x1, int y1, int x2, int y2, int x3, int y3, double angle, bool filled);
    void Polygon(CPoint* points, int count, bool filled);
    void Polygon(CPoint origin, CPoint* points, int count, bool filled);
    void Circle(int x, int y, int radius, bool filled);
    void Ellipse(int x, int y, int rx, int ry, int mode);
    void Text(int x, int y, CString text);
    void Text(CRect& rect, CString text, unsigned format);
    void SetFont(CString face, int height, int weight);
    void Arrow(CPoint start, int width, int length, double angle);
    void Cross(int x, int y, int radius, int width);
    void SetPixel(int x, int y);

    void AttachDC(HDC hdc);
    void ReleasePenAndBrush();
    static int RoundToInt(double v);
    void EllipseRect(int left, int top, int right, int bottom);

    HDC m_hDC;
    HPEN m_hOldPen;
    HBRUSH m_hOldBrush;
    HFONT m_hOldFont;
    COLORREF m_color;
    int m_width;
    CPoint m_pos;
    HPEN m_hPen;
    HBRUSH m_hBrush;
    HBRUSH m_hHollowBrush;
    HFONT m_hFont;

private:
    // Remakes the own pen and brush from m_width and m_color and selects them, pen first.
    void SelectNewPenAndBrush();
};
