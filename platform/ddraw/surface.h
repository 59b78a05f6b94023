// The display surfaces behind IDirectDrawSurface; private to platform/ddraw.
//
// A surface is one of four kinds. The primary surface owns no pixels: it is the device screen,
// taken under the screen's mutex for each operation. Off-screen surfaces (plain ones in the
// display format, X8R8G8B8, or 32-bit ARGB), overlays and the back buffer of a full-screen
// primary own a zeroed buffer of width * height 32-bit pixels, pitch width * 4; an off-screen
// surface made over client memory uses the caller's pixels instead, of the same layout. An overlay is
// listed with the screen from its creation to its release; UpdateOverlay and SetOverlayPosition
// change its entry there. Surfaces are used on the user-interface thread; their reference count
// alone may be touched anywhere.
#pragma once

#include "platform/core/pixels.h"
#include "platform/core/raw_memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/ddraw/ddraw.h"

namespace platform::ddraw {

enum class Kind { Primary, OffScreen, Overlay, BackBuffer };

// A non-owning view of a surface's pixels for the length of one operation.
using platform::Pixels;

class Surface final : public IDirectDrawSurface {
public:
    // Makes a surface from a checked description. Primary: flipping makes the attached back
    // buffer of the screen's present size. Other kinds: width and height were checked.
    // client: an off-screen surface's pixels, the caller's (null: a buffer of its own).
    static HRESULT Make(Kind kind, bool alpha, int width, int height, bool flipping, Surface** out,
                        std::uint32_t* client = nullptr);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Blt(RECT* destRect, LPDIRECTDRAWSURFACE source, RECT* sourceRect, DWORD flags, LPDDBLTFX fx) override;
    HRESULT EnumAttachedSurfaces(LPVOID context, LPDDENUMSURFACESCALLBACK callback) override;
    HRESULT Flip(LPDIRECTDRAWSURFACE target, DWORD flags) override;
    HRESULT GetDC(HDC* hdc) override;
    HRESULT ReleaseDC(HDC hdc) override;
    HRESULT GetSurfaceDesc(LPDDSURFACEDESC desc) override;
    HRESULT GetPixelFormat(LPDDPIXELFORMAT format) override;
    HRESULT Lock(RECT* rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) override;
    HRESULT Unlock(RECT* rect) override;
    HRESULT UpdateOverlay(RECT* sourceRect, LPDIRECTDRAWSURFACE dest, RECT* destRect, DWORD flags,
                          LPDDOVERLAYFX fx) override;
    HRESULT SetOverlayPosition(LONG x, LONG y) override;

    Kind GetKind() const { return m_kind; }

private:
    Surface(Kind kind, bool alpha, int width, int height);
    ~Surface();

    // The pixels: the screen's (the caller holds the screen's mutex) or the own buffer.
    Pixels ViewLocked() const;
    DWORD Caps() const;
    // Something a presented frame shows was written.
    void MarkShownChanged() const;

    std::atomic<ULONG> m_refs{1};
    const Kind m_kind;
    const bool m_alpha;  // 32-bit ARGB rather than the display format
    const int m_width;   // own buffer; the primary's size is the screen's
    const int m_height;
    // Large buffers get pages that fault in fast, as a decoded photo's do.
    std::unique_ptr<RawMemory> m_memory;
    std::uint32_t* m_client = nullptr;
    std::uint32_t* Buffer() const {
        return m_memory ? reinterpret_cast<std::uint32_t*>(m_memory->data()) : m_client;
    }
    Surface* m_back = nullptr;  // a flipping primary's back buffer; one reference held

    bool m_locked = false;
    bool m_lockedReadOnly = false;
    RECT m_lockRect{0, 0, 0, 0};
    HDC m_dc = nullptr;
    bool m_overlayVisible = false;  // mirrors the screen's entry, for this thread's checks
};

// The live surface behind an interface pointer, or null for a released or foreign one.
Surface* LiveSurface(IDirectDrawSurface* surface);

}  // namespace platform::ddraw
