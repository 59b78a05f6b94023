// The handheld's 2-D drawing calls: device contexts over the device screen or over any 32-bit
// pixel buffer (a window's client area, a display surface), each with its selected font, pen and
// brush, text and background colours, background mode and current position.
//
// Provided: window and screen contexts (GetDC/ReleaseDC; BeginPaint hands out the same kind);
// solid pens of any width, solid and null brushes, fonts from a LOGFONT, the stock objects;
// MoveToEx, LineTo, Rectangle, Polygon, Ellipse, FillRect, SetPixel, DrawText, AlphaBlend and
// 8-bit to UTF-16 conversion for the code pages the program uses. Shapes are pixel-exact and
// not antialiased. Handles of contexts and objects are never reused; a stale or foreign handle
// is refused and traced.
//
// Not provided: other pen styles, hatched and pattern brushes, regions, clipping calls, mapping
// modes, bitmaps as objects, palettes, text metrics, rotated or underlined text, DrawText
// alignment and word-break formats.
#pragma once

#include <cstddef>

#include "platform/core/wintypes.h"

using CHAR = char;
using LPSTR = CHAR*;
using LPCSTR = const CHAR*;

constexpr int LF_FACESIZE = 32;

// ---- objects ----
constexpr int PS_SOLID = 0;
constexpr int PS_NULL = 5;

constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    LONG_PTR lbHatch;
};

constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FF_MODERN = 0x30;

struct LOGFONTW {
    LONG lfHeight;  // > 0: cell height in pixels; < 0: character height; 0: a default size
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
using LOGFONT = LOGFONTW;

// Stock objects; never deleted (DeleteObject of one succeeds and does nothing).
constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SYSTEM_FONT = 13;

constexpr UINT OBJ_PEN = 1;
constexpr UINT OBJ_BRUSH = 2;
constexpr UINT OBJ_FONT = 6;

HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HFONT CreateFontIndirectW(const LOGFONTW* font);
inline HFONT CreateFontIndirect(const LOGFONT* font) { return CreateFontIndirectW(font); }
HGDIOBJ GetStockObject(int index);
// For a font made by CreateFontIndirectW: copies the LOGFONTW it was made from (the face as asked
// for, not as mapped) and returns its size; a null buffer asks for that size. 0 for a buffer too
// small, a stale handle, or any other kind of object (pens and brushes are not provided).
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
// Selects a pen, brush or font and returns the one of that kind it replaced; null for a stale
// handle or context.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
// Ends a pen, brush or font. An object still selected into a live context stays usable there
// until it is replaced or the context ends, and its handle is refused everywhere else at once
// (SelectObject included). Stock objects are never ended. FALSE for a stale or foreign handle.
BOOL DeleteObject(HGDIOBJ object);

// ---- contexts ----
// A context for drawing in the window's client area on the device screen, clipped to the part
// of the window that lies inside its parents and the screen. A null window gives the whole
// screen. Release it with ReleaseDC.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF SetBkColor(HDC hdc, COLORREF color);
int SetBkMode(HDC hdc, int mode);
// Copies the face name of the selected font as the font mapper chose it ("Tahoma" for the
// stock font and for faces the device lacks), at most count - 1 characters and a terminating
// zero, and returns the number of characters copied without the zero. A null buffer asks for
// the length the name needs, its terminator included. 0 for an invalid context.
int GetTextFaceW(HDC hdc, int count, LPWSTR face);

// ---- drawing ----
BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous);
// A line from the current position to (x, y) with the selected pen, (x, y) itself excluded;
// (x, y) becomes the current position.
BOOL LineTo(HDC hdc, int x, int y);
// Outline with the pen and inside with the brush; right and bottom are excluded.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
// Closed polygon, filled by the alternate (even-odd) rule.
BOOL Polygon(HDC hdc, const POINT* points, int count);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
// Fills the rectangle, right and bottom excluded, with the brush; the selected objects stay.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
// Returns the colour set, or (COLORREF)-1 when the pixel lies outside the context.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);

// Lines are always left- and top-aligned; other formats are not provided.
constexpr UINT DT_LEFT = 0x0;
constexpr UINT DT_TOP = 0x0;
constexpr UINT DT_NOCLIP = 0x100;
constexpr UINT DT_CALCRECT = 0x400;
// Draws the text (count -1: up to its terminator) in the rectangle with the selected font and
// text colour, each line's cell filled with the background colour in opaque mode, clipped to
// the rectangle unless DT_NOCLIP. CR, LF and CR LF start new lines at the rectangle's left.
// DT_CALCRECT draws nothing and sets the rectangle's right (left + widest line) and bottom
// (top + lines × cell height). Returns the height of the text; 0 for an invalid context.
int DrawTextW(HDC hdc, LPCWSTR text, int count, RECT* rect, UINT format);
inline int DrawText(HDC hdc, LPCWSTR text, int count, RECT* rect, UINT format) {
    return DrawTextW(hdc, text, count, rect, format);
}

constexpr BYTE AC_SRC_OVER = 0x00;
constexpr BYTE AC_SRC_ALPHA = 0x01;
struct BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
};
// Blends the source rectangle, scaled to the destination rectangle (nearest pixel), over the
// destination: with AC_SRC_ALPHA the source's per-pixel alpha (premultiplied, as the platform
// expects) counts together with the constant alpha.
BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int swidth, int sheight,
                BLENDFUNCTION blend);

// ---- text conversion ----
constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr UINT CP_1252 = 1252;  // the handheld's ANSI code page
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
// Code pages CP_ACP (Windows-1252 here), 1252 and CP_UTF8. count -1 converts up to and with the
// terminator. A null or zero-sized output asks for the length needed. 0 on failure (an unknown
// code page, or invalid UTF-8 with MB_ERR_INVALID_CHARS).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int count, LPWSTR out, int outCount);

namespace platform::gdi {
// For tests: how many device contexts, pens, brushes and fonts are alive, stock objects included.
std::size_t LiveObjectCount();
}  // namespace platform::gdi
