// The DirectDraw object: capabilities, the cooperative level, surface creation from a
// description, and the wait for the device's next frame. Surfaces live on their own once made:
// releasing the object does not end them.
#include <atomic>
#include <new>

#include "platform/core/picture_size.h"
#include "platform/ddraw/ddraw.h"
#include "platform/ddraw/surface.h"
#include "platform/device/device.h"
#include "platform/gdi/screen.h"

namespace platform::ddraw {
namespace {

bool IsFormat(const DDPIXELFORMAT& f, bool alpha) {
    return f.dwFlags == (DDPF_RGB | (alpha ? DDPF_ALPHAPIXELS : 0)) && f.dwRGBBitCount == 32 && f.dwRBitMask == 0x00FF0000 &&
           f.dwGBitMask == 0x0000FF00 && f.dwBBitMask == 0x000000FF && f.dwRGBAlphaBitMask == (alpha ? 0xFF000000 : 0);
}

class DirectDraw final : public IDirectDraw {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IUnknown*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    HRESULT CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface, IUnknown* outer) override {
        if (!surface) return DDERR_INVALIDPARAMS;
        *surface = nullptr;
        if (!desc || outer) return DDERR_INVALIDPARAMS;
        constexpr DWORD known = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT |
                                DDSD_LPSURFACE | DDSD_PITCH;
        const DWORD flags = desc->dwFlags;
        if (flags & ~known) return DDERR_INVALIDPARAMS;
        // Client memory: an off-screen surface over the caller's pixels, rows without gaps, which
        // the caller keeps until the surface is released.
        const bool client = (flags & DDSD_LPSURFACE) != 0;
        if (client != ((flags & DDSD_PITCH) != 0)) return DDERR_INVALIDPARAMS;
        const DWORD caps = (flags & DDSD_CAPS) ? desc->ddsCaps.dwCaps : 0;
        Surface* made = nullptr;
        HRESULT hr;
        if (caps & DDSCAPS_PRIMARYSURFACE) {
            // The primary is the screen: it takes neither a size nor a format.
            if ((caps & ~(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP)) || client ||
                (flags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)))
                return DDERR_INVALIDPARAMS;
            const bool flipping = (caps & DDSCAPS_FLIP) != 0;
            if (flipping != ((flags & DDSD_BACKBUFFERCOUNT) != 0)) return DDERR_INVALIDPARAMS;
            if (flipping && desc->dwBackBufferCount != 1) return DDERR_INVALIDPARAMS;
            hr = Surface::Make(Kind::Primary, false, 0, 0, flipping, &made);
        } else {
            if ((flags & DDSD_BACKBUFFERCOUNT) || (caps & ~(DDSCAPS_OVERLAY | DDSCAPS_SYSTEMMEMORY)))
                return DDERR_INVALIDPARAMS;
            if (client && ((caps & DDSCAPS_OVERLAY) || !desc->lpSurface ||
                           desc->lPitch != static_cast<LONG>(desc->dwWidth * 4)))
                return DDERR_INVALIDPARAMS;
            if ((flags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
            const DWORD w = desc->dwWidth;
            const DWORD h = desc->dwHeight;
            // Checked before anything is allocated: a wrong size must not exhaust memory.
            if (!PictureSizeAllowed(w, h)) return DDERR_INVALIDPARAMS;
            bool alpha = false;
            if (flags & DDSD_PIXELFORMAT) {
                // 32-bit ARGB, or the display format itself as GetPixelFormat reports it.
                alpha = IsFormat(desc->ddpfPixelFormat, true);
                if (!alpha && !IsFormat(desc->ddpfPixelFormat, false)) return DDERR_INVALIDPARAMS;
            }
            const Kind kind = (caps & DDSCAPS_OVERLAY) ? Kind::Overlay : Kind::OffScreen;
            hr = Surface::Make(kind, alpha, static_cast<int>(w), static_cast<int>(h), false, &made,
                               client ? static_cast<std::uint32_t*>(desc->lpSurface) : nullptr);
        }
        *surface = made;
        return hr;
    }

    HRESULT GetCaps(LPDDCAPS driverCaps, LPDDCAPS emulationCaps) override {
        if (!driverCaps && !emulationCaps) return DDERR_INVALIDPARAMS;
        if (driverCaps) {
            const DWORD size = driverCaps->dwSize;
            *driverCaps = DDCAPS{};
            driverCaps->dwSize = size;
            driverCaps->ddsCaps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_OVERLAY;
            driverCaps->dwMaxVisibleOverlays = 0xFFFFFFFF;  // no limit but memory
            DeviceScreen& screen = GetDeviceScreen();
            std::lock_guard lock(screen.mutex);
            for (const ScreenOverlay& o : screen.overlays) driverCaps->dwCurrVisibleOverlays += o.visible ? 1 : 0;
        }
        if (emulationCaps) {
            // Everything is done by the one software "driver"; nothing is emulated besides it.
            const DWORD size = emulationCaps->dwSize;
            *emulationCaps = DDCAPS{};
            emulationCaps->dwSize = size;
        }
        return DD_OK;
    }

    HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override {
        if (flags != DDSCL_NORMAL && flags != DDSCL_FULLSCREEN) return DDERR_INVALIDPARAMS;
        if (flags == DDSCL_FULLSCREEN && !hwnd) return DDERR_INVALIDPARAMS;
        // Nothing else follows from the level: the device screen is the program's in both.
        return DD_OK;
    }

    HRESULT WaitForVerticalBlank(DWORD flags, HANDLE) override {
        if (flags != DDWAITVB_BLOCKBEGIN) return DDERR_INVALIDPARAMS;
        platform::device::WaitForNextFrame();
        return DD_OK;
    }

private:
    ~DirectDraw() = default;

    std::atomic<ULONG> m_refs{1};
};

}  // namespace
}  // namespace platform::ddraw

HRESULT DirectDrawCreate(GUID* guid, LPDIRECTDRAW* directDraw, IUnknown* outer) {
    if (!directDraw) return DDERR_INVALIDPARAMS;
    *directDraw = nullptr;
    if (guid || outer) return DDERR_INVALIDPARAMS;  // the default driver only
    auto* object = new (std::nothrow) platform::ddraw::DirectDraw();
    if (!object) return DDERR_OUTOFMEMORY;
    *directDraw = object;
    return DD_OK;
}
