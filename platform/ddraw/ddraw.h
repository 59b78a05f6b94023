// The handheld's display interface: one DirectDraw object and its surfaces over plain 32-bit
// pixel buffers.
//
// Provided: DirectDrawCreate; GetCaps, SetCooperativeLevel, CreateSurface, WaitForVerticalBlank;
// surfaces of four kinds: the primary surface (the device screen itself; in full-screen mode
// with one attached back buffer that Flip copies onto the screen), plain off-screen surfaces in
// the display format (X8R8G8B8: bytes B, G, R, X; the X byte is ignored on read), off-screen
// surfaces with an explicit 32-bit ARGB format (bytes B, G, R, A), and overlays. On a surface:
// GetSurfaceDesc, GetPixelFormat, Lock/Unlock, GetDC/ReleaseDC (a device context of the 2-D
// drawing calls), Blt (whole or rectangle, stretched by nearest pixel, SRCCOPY), Flip,
// EnumAttachedSurfaces, UpdateOverlay, SetOverlayPosition. Overlays shown with UpdateOverlay
// are laid over the screen when a frame is presented, never written into the primary surface.
// A Blt onto the primary surface is shown by the device at the end of that message round.
//
// Sizes: a side of 1 to 16384 pixels and at most 64 megapixels; others are refused before
// anything is allocated. Surfaces are used on the user-interface thread.
//
// Not provided: palettes, clippers, colour-key blits, other pixel formats, hardware rotation,
// more than one back buffer, surface loss.
#pragma once

#include <cstddef>

#include "platform/com/com.h"
#include "platform/core/wintypes.h"

// ---- result codes ----
constexpr HRESULT MAKE_DDHRESULT(int code) { return static_cast<HRESULT>(0x88760000u + static_cast<unsigned>(code)); }
constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_GENERIC = E_FAIL;
constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
constexpr HRESULT DDERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DDERR_HEIGHTALIGN = MAKE_DDHRESULT(90);
constexpr HRESULT DDERR_INVALIDOBJECT = MAKE_DDHRESULT(130);
constexpr HRESULT DDERR_INVALIDRECT = MAKE_DDHRESULT(150);
constexpr HRESULT DDERR_SURFACEBUSY = MAKE_DDHRESULT(430);
constexpr HRESULT DDERR_NOTLOCKED = MAKE_DDHRESULT(584);
constexpr HRESULT DDERR_OVERLAYNOTVISIBLE = MAKE_DDHRESULT(577);
constexpr HRESULT DDERR_NOOVERLAYDEST = MAKE_DDHRESULT(578);
constexpr HRESULT DDERR_INVALIDPOSITION = MAKE_DDHRESULT(579);
constexpr HRESULT DDERR_NOTAOVERLAYSURFACE = MAKE_DDHRESULT(580);
constexpr HRESULT DDERR_NOTFLIPPABLE = MAKE_DDHRESULT(582);
constexpr HRESULT DDERR_DEVICEDOESNTOWNSURFACE = MAKE_DDHRESULT(699);

// ---- capability and description records ----
constexpr DWORD DDSCAPS_BACKBUFFER = 0x00000002;
constexpr DWORD DDSCAPS_FLIP = 0x00000004;
constexpr DWORD DDSCAPS_OVERLAY = 0x00000010;
constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x00000040;
constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x00000800;

struct DDSCAPS {
    DWORD dwCaps;
};

struct DDCAPS {
    DWORD dwSize;
    DWORD dwCaps;
    DWORD dwCaps2;
    DDSCAPS ddsCaps;
    DWORD dwVidMemTotal;
    DWORD dwVidMemFree;
    DWORD dwMaxVisibleOverlays;
    DWORD dwCurrVisibleOverlays;
};
using LPDDCAPS = DDCAPS*;

constexpr DWORD DDPF_ALPHAPIXELS = 0x00000001;
constexpr DWORD DDPF_RGB = 0x00000040;

struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    DWORD dwRGBBitCount;
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
};
using LPDDPIXELFORMAT = DDPIXELFORMAT*;

constexpr DWORD DDSD_CAPS = 0x00000001;
constexpr DWORD DDSD_HEIGHT = 0x00000002;
constexpr DWORD DDSD_WIDTH = 0x00000004;
constexpr DWORD DDSD_PITCH = 0x00000008;
constexpr DWORD DDSD_BACKBUFFERCOUNT = 0x00000020;
constexpr DWORD DDSD_LPSURFACE = 0x00000800;
constexpr DWORD DDSD_PIXELFORMAT = 0x00001000;

struct DDSURFACEDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    DWORD dwBackBufferCount;
    DWORD dwRefreshRate;
    DWORD dwAlphaBitDepth;
    LPVOID lpSurface;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};
using LPDDSURFACEDESC = DDSURFACEDESC*;

constexpr DWORD SRCCOPY = 0x00CC0020;

struct DDBLTFX {
    DWORD dwSize;
    DWORD dwDDFX;
    DWORD dwROP;
    DWORD dwFillColor;
};
using LPDDBLTFX = DDBLTFX*;

struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};

struct DDOVERLAYFX {
    DWORD dwSize;
    DWORD dwAlphaConstBitDepth;
    DWORD dwAlphaConst;
    DDCOLORKEY dckDestColorkey;
    DDCOLORKEY dckSrcColorkey;
};
using LPDDOVERLAYFX = DDOVERLAYFX*;

// ---- flags ----
constexpr DWORD DDSCL_NORMAL = 0x00000000;
constexpr DWORD DDSCL_FULLSCREEN = 0x00000001;

constexpr DWORD DDLOCK_READONLY = 0x00000001;
constexpr DWORD DDLOCK_WRITEONLY = 0x00000002;
constexpr DWORD DDLOCK_DISCARD = 0x00000004;
constexpr DWORD DDLOCK_WAITNOTBUSY = 0x00000008;

constexpr DWORD DDBLT_ROP = 0x00020000;
constexpr DWORD DDBLT_WAITNOTBUSY = 0x01000000;

constexpr DWORD DDFLIP_WAITNOTBUSY = 0x00000008;

constexpr DWORD DDOVER_HIDE = 0x00000020;
constexpr DWORD DDOVER_SHOW = 0x00000400;
constexpr DWORD DDOVER_KEYSRCOVERRIDE = 0x00000200;

constexpr DWORD DDWAITVB_BLOCKBEGIN = 0x00000001;

constexpr HRESULT DDENUMRET_CANCEL = 0;
constexpr HRESULT DDENUMRET_OK = 1;

// ---- interfaces ----
struct IDirectDrawSurface;
using LPDIRECTDRAWSURFACE = IDirectDrawSurface*;
using LPDDENUMSURFACESCALLBACK = HRESULT (*)(LPDIRECTDRAWSURFACE surface, LPDDSURFACEDESC desc, LPVOID context);

struct IDirectDrawSurface : IUnknown {
    // Copies the source rectangle (null: the whole source) into the destination rectangle (null:
    // the whole surface), stretched by nearest pixel when the sizes differ. DDBLT_ROP takes the
    // raster operation from fx; only SRCCOPY is known. A source null with DDBLT_COLORFILL is not
    // provided. Rectangles must lie inside their surfaces.
    virtual HRESULT Blt(RECT* destRect, LPDIRECTDRAWSURFACE source, RECT* sourceRect, DWORD flags, LPDDBLTFX fx) = 0;
    // The callback is given the full-screen primary's back buffer with a reference that the
    // callee releases.
    virtual HRESULT EnumAttachedSurfaces(LPVOID context, LPDDENUMSURFACESCALLBACK callback) = 0;
    // Copies the back buffer onto the screen; the back buffer keeps its pixels.
    virtual HRESULT Flip(LPDIRECTDRAWSURFACE target, DWORD flags) = 0;
    // A device context over the surface's pixels; one at a time, and not while it is locked.
    virtual HRESULT GetDC(HDC* hdc) = 0;
    virtual HRESULT ReleaseDC(HDC hdc) = 0;
    virtual HRESULT GetSurfaceDesc(LPDDSURFACEDESC desc) = 0;
    virtual HRESULT GetPixelFormat(LPDDPIXELFORMAT format) = 0;
    // Locks the rectangle (null: the whole surface); desc receives the size of the rectangle,
    // the pitch and lpSurface pointing at its first pixel. A surface is locked once at a time,
    // and not while it has a device context out. The primary surface's lock points into the
    // device screen without holding the screen's mutex: lock it on the user-interface thread
    // only, and unlock it before that thread dispatches messages again.
    virtual HRESULT Lock(RECT* rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) = 0;
    virtual HRESULT Unlock(RECT* rect) = 0;
    // Shows (DDOVER_SHOW) the source rectangle (null: the whole overlay) in the destination
    // rectangle of the primary surface (null: where the overlay was last placed, else all of
    // the primary), stretched by nearest pixel; with
    // DDOVER_KEYSRCOVERRIDE the pixels whose red, green and blue each lie within those of
    // fx->dckSrcColorkey's low and high values are transparent. DDOVER_HIDE hides it.
    virtual HRESULT UpdateOverlay(RECT* sourceRect, LPDIRECTDRAWSURFACE dest, RECT* destRect, DWORD flags,
                                  LPDDOVERLAYFX fx) = 0;
    // Moves the destination rectangle's top-left corner; a hidden overlay keeps the position and
    // answers DDERR_OVERLAYNOTVISIBLE.
    virtual HRESULT SetOverlayPosition(LONG x, LONG y) = 0;

protected:
    ~IDirectDrawSurface() = default;
};

struct IDirectDraw : IUnknown {
    virtual HRESULT CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface, IUnknown* outer) = 0;
    virtual HRESULT GetCaps(LPDDCAPS driverCaps, LPDDCAPS emulationCaps) = 0;
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) = 0;
    // Returns when the device's next frame begins: the window back end's next refresh, or a
    // 60 Hz tick of the platform clock headless.
    virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;

protected:
    ~IDirectDraw() = default;
};
using LPDIRECTDRAW = IDirectDraw*;

// guid null: the default display driver.
HRESULT DirectDrawCreate(GUID* guid, LPDIRECTDRAW* directDraw, IUnknown* outer);

namespace platform::ddraw {
// For tests: how many surfaces are alive.
std::size_t LiveSurfaceCount();
}  // namespace platform::ddraw
