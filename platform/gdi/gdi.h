// The handheld's 2-D drawing calls: device contexts over the device screen or over any 32-bit
// pixel buffer, each with its selected font, pen and brush, colours and current position.
//
// Provided so far: window and screen contexts (GetDC/ReleaseDC; BeginPaint hands out the same
// kind), and the face name of the selected font. Not provided yet: the drawing primitives, pens,
// brushes and fonts of one's own; a fresh context has the system font "Tahoma" selected.
#pragma once

#include "platform/core/wintypes.h"

constexpr int LF_FACESIZE = 32;

// A context for drawing in the window's client area on the device screen, clipped to the part
// of the window that lies inside its parents and the screen. A null window gives the whole
// screen. Release it with ReleaseDC.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
// Copies the face name of the selected font, at most count - 1 characters and a terminating
// zero, and returns the number of characters copied without the zero. A null buffer asks for
// the length the name needs, its terminator included. 0 for an invalid context.
int GetTextFaceW(HDC hdc, int count, LPWSTR face);
