#include "platform/ddraw/surface.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/screen.h"

namespace platform::ddraw {
namespace {

// Every live surface, so that a released or foreign pointer handed back is refused instead of
// followed.
struct Registry {
    std::mutex mutex;
    std::unordered_set<IDirectDrawSurface*> live;
};

Registry& Live() {
    static Registry registry;
    return registry;
}

RECT Whole(const Pixels& p) { return RECT{0, 0, p.width, p.height}; }

bool Inside(const RECT& r, const Pixels& p) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= p.width && r.bottom <= p.height;
}

std::uint32_t* PixelAt(const Pixels& p, int x, int y) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(p.data) +
                                            static_cast<std::size_t>(y) * static_cast<std::size_t>(p.stride)) +
           x;
}

// Copies the source rectangle into the destination rectangle, stretched by nearest pixel. Both
// rectangles lie inside their pixels and the two areas do not share memory.
// Copies the source rectangle into the destination rectangle, stretched by nearest pixel. The
// destination may reach past its surface: only the part on it is written, each pixel from the
// source pixel it would have had in the whole rectangle.
void StretchCopy(const Pixels& d, const RECT& dr, const Pixels& s, const RECT& sr) {
    const int dw = dr.right - dr.left;
    const int dh = dr.bottom - dr.top;
    const int sw = sr.right - sr.left;
    const int sh = sr.bottom - sr.top;
    const int x0 = std::max<int>(dr.left, 0) - dr.left;
    const int x1 = std::min<int>(dr.right, d.width) - dr.left;
    const int y0 = std::max<int>(dr.top, 0) - dr.top;
    const int y1 = std::min<int>(dr.bottom, d.height) - dr.top;
    if (x0 >= x1 || y0 >= y1) return;
    if (dw == sw && dh == sh) {
        for (int y = y0; y < y1; ++y)
            std::memcpy(PixelAt(d, dr.left + x0, dr.top + y), PixelAt(s, sr.left + x0, sr.top + y),
                        static_cast<std::size_t>(x1 - x0) * 4);
        return;
    }
    std::vector<int> columns(static_cast<std::size_t>(x1 - x0));
    for (int x = x0; x < x1; ++x) columns[static_cast<std::size_t>(x - x0)] = sr.left + NearestSourceIndex(x, sw, dw);
    for (int y = y0; y < y1; ++y) {
        const std::uint32_t* from = PixelAt(s, 0, sr.top + NearestSourceIndex(y, sh, dh));
        std::uint32_t* to = PixelAt(d, dr.left + x0, dr.top + y);
        for (int x = 0; x < x1 - x0; ++x) to[x] = from[columns[static_cast<std::size_t>(x)]];
    }
}

// A rectangle that is well formed, whether or not it lies on a surface.
bool WellFormed(const RECT& r) { return r.left < r.right && r.top < r.bottom; }

void DescribeFormat(DDPIXELFORMAT* f, bool alpha) {
    *f = DDPIXELFORMAT{};
    f->dwSize = sizeof(DDPIXELFORMAT);
    f->dwFlags = DDPF_RGB | (alpha ? DDPF_ALPHAPIXELS : 0);
    f->dwRGBBitCount = 32;
    f->dwRBitMask = 0x00FF0000;
    f->dwGBitMask = 0x0000FF00;
    f->dwBBitMask = 0x000000FF;
    f->dwRGBAlphaBitMask = alpha ? 0xFF000000 : 0;
}

ScreenOverlay* OverlayEntryLocked(DeviceScreen& screen, const void* owner) {
    for (ScreenOverlay& o : screen.overlays) {
        if (o.owner == owner) return &o;
    }
    return nullptr;
}

}  // namespace

Surface* LiveSurface(IDirectDrawSurface* surface) {
    Registry& r = Live();
    std::lock_guard lock(r.mutex);
    return surface && r.live.count(surface) ? static_cast<Surface*>(surface) : nullptr;
}

Surface::Surface(Kind kind, bool alpha, int width, int height)
    : m_kind(kind), m_alpha(alpha), m_width(width), m_height(height) {}

Surface::~Surface() {
    {
        Registry& r = Live();
        std::lock_guard lock(r.mutex);
        r.live.erase(this);
    }
    if (m_dc) platform::gdi::DeleteCanvasDC(m_dc);
    if (m_kind == Kind::Overlay) {
        DeviceScreen& screen = GetDeviceScreen();
        std::lock_guard lock(screen.mutex);
        auto& list = screen.overlays;
        auto it = std::find_if(list.begin(), list.end(), [this](const ScreenOverlay& o) { return o.owner == this; });
        if (it != list.end()) {
            if (it->visible) screen.changed = true;
            list.erase(it);
        }
    }
    if (m_back) m_back->Release();
}

HRESULT Surface::Make(Kind kind, bool alpha, int width, int height, bool flipping, Surface** out,
                      std::uint32_t* client) {
    *out = nullptr;
    Surface* back = nullptr;
    if (flipping) {
        int w = 0;
        int h = 0;
        {
            DeviceScreen& screen = GetDeviceScreen();
            std::lock_guard lock(screen.mutex);
            w = screen.width;
            h = screen.height;
        }
        if (w <= 0 || h <= 0) return DDERR_GENERIC;  // no screen to flip onto
        if (HRESULT hr = Make(Kind::BackBuffer, false, w, h, false, &back); hr != DD_OK) return hr;
    }
    Surface* s = new (std::nothrow) Surface(kind, alpha, width, height);
    if (!s) {
        if (back) back->Release();
        return DDERR_OUTOFMEMORY;
    }
    s->m_back = back;
    if (client) {
        s->m_client = client;
    } else if (kind != Kind::Primary) {
        s->m_memory.reset(new (std::nothrow) RawMemory(
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sizeof(std::uint32_t), true));
        if (!s->Buffer()) {
            delete s;
            return DDERR_OUTOFMEMORY;
        }
    }
    {
        Registry& r = Live();
        std::lock_guard lock(r.mutex);
        r.live.insert(s);
    }
    if (kind == Kind::Overlay) {
        ScreenOverlay entry;
        entry.owner = s;
        entry.pixels = s->Buffer();
        entry.width = width;
        entry.height = height;
        entry.stride = width * 4;
        entry.source = RECT{0, 0, width, height};
        DeviceScreen& screen = GetDeviceScreen();
        std::lock_guard lock(screen.mutex);
        screen.overlays.push_back(entry);
    }
    *out = s;
    return DD_OK;
}

HRESULT Surface::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IUnknown*>(this);
    return S_OK;
}

ULONG Surface::AddRef() { return ++m_refs; }

ULONG Surface::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

Pixels Surface::ViewLocked() const {
    if (m_kind == Kind::Primary) {
        DeviceScreen& screen = GetDeviceScreen();
        return Pixels{screen.pixels.data(), screen.width, screen.height, screen.stride};
    }
    return Pixels{Buffer(), m_width, m_height, m_width * 4};
}

DWORD Surface::Caps() const {
    switch (m_kind) {
    case Kind::Primary: return DDSCAPS_PRIMARYSURFACE | (m_back ? DDSCAPS_FLIP : 0);
    case Kind::BackBuffer: return DDSCAPS_BACKBUFFER | DDSCAPS_FLIP;
    case Kind::Overlay: return DDSCAPS_OVERLAY;
    case Kind::OffScreen: return DDSCAPS_SYSTEMMEMORY;
    }
    return 0;
}

void Surface::MarkShownChanged() const {
    if (m_kind == Kind::Primary || (m_kind == Kind::Overlay && m_overlayVisible)) GetDeviceScreen().changed = true;
}

HRESULT Surface::GetSurfaceDesc(LPDDSURFACEDESC desc) {
    if (!desc) return DDERR_INVALIDPARAMS;
    Pixels p;
    if (m_kind == Kind::Primary) {
        DeviceScreen& screen = GetDeviceScreen();
        std::lock_guard lock(screen.mutex);
        p = ViewLocked();
    } else {
        p = ViewLocked();
    }
    const DWORD size = desc->dwSize;
    *desc = DDSURFACEDESC{};
    desc->dwSize = size;
    desc->dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT | (m_back ? DDSD_BACKBUFFERCOUNT : 0);
    desc->dwWidth = static_cast<DWORD>(p.width);
    desc->dwHeight = static_cast<DWORD>(p.height);
    desc->lPitch = p.stride;
    desc->dwBackBufferCount = m_back ? 1 : 0;
    DescribeFormat(&desc->ddpfPixelFormat, m_alpha);
    desc->ddsCaps.dwCaps = Caps();
    return DD_OK;
}

HRESULT Surface::GetPixelFormat(LPDDPIXELFORMAT format) {
    if (!format) return DDERR_INVALIDPARAMS;
    DescribeFormat(format, m_alpha);
    return DD_OK;
}

HRESULT Surface::Lock(RECT* rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE) {
    constexpr DWORD known = DDLOCK_READONLY | DDLOCK_WRITEONLY | DDLOCK_DISCARD | DDLOCK_WAITNOTBUSY;
    if (!desc || (flags & ~known)) return DDERR_INVALIDPARAMS;
    if (m_locked || m_dc) return DDERR_SURFACEBUSY;
    Pixels p;
    {
        // The primary's pixels are taken for this call only; see the lock rule in screen.h.
        std::unique_lock<std::mutex> lock;
        if (m_kind == Kind::Primary) lock = std::unique_lock(GetDeviceScreen().mutex);
        p = ViewLocked();
    }
    const RECT r = rect ? *rect : Whole(p);
    if (!Inside(r, p)) return DDERR_INVALIDRECT;
    GetSurfaceDesc(desc);
    desc->dwFlags |= DDSD_LPSURFACE;
    desc->dwWidth = static_cast<DWORD>(r.right - r.left);
    desc->dwHeight = static_cast<DWORD>(r.bottom - r.top);
    desc->lpSurface = PixelAt(p, r.left, r.top);
    m_locked = true;
    m_lockedReadOnly = (flags & DDLOCK_READONLY) != 0;
    m_lockRect = r;
    return DD_OK;
}

HRESULT Surface::Unlock(RECT* rect) {
    if (!m_locked) return DDERR_NOTLOCKED;
    if (rect && (rect->left != m_lockRect.left || rect->top != m_lockRect.top || rect->right != m_lockRect.right ||
                 rect->bottom != m_lockRect.bottom))
        return DDERR_INVALIDRECT;
    m_locked = false;
    if (!m_lockedReadOnly) MarkShownChanged();
    return DD_OK;
}

HRESULT Surface::GetDC(HDC* hdc) {
    if (!hdc) return DDERR_INVALIDPARAMS;
    *hdc = nullptr;
    if (m_locked || m_dc) return DDERR_SURFACEBUSY;
    platform::gdi::Canvas canvas;
    if (m_kind == Kind::Primary) {
        canvas = platform::gdi::ScreenCanvas();
    } else {
        canvas.pixels = Buffer();
        canvas.width = m_width;
        canvas.height = m_height;
        canvas.stride = m_width * 4;
        canvas.alpha = m_alpha;  // an ARGB surface's own alpha counts when it is blended
    }
    m_dc = platform::gdi::CreateCanvasDC(canvas, POINT{0, 0}, RECT{0, 0, canvas.width, canvas.height}, nullptr);
    if (!m_dc) return DDERR_GENERIC;
    *hdc = m_dc;
    return DD_OK;
}

HRESULT Surface::ReleaseDC(HDC hdc) {
    if (!hdc || hdc != m_dc) return DDERR_GENERIC;
    platform::gdi::DeleteCanvasDC(m_dc);
    m_dc = nullptr;
    MarkShownChanged();
    return DD_OK;
}

HRESULT Surface::Blt(RECT* destRect, LPDIRECTDRAWSURFACE source, RECT* sourceRect, DWORD flags, LPDDBLTFX fx) {
    if (flags & ~(DDBLT_ROP | DDBLT_WAITNOTBUSY)) return DDERR_INVALIDPARAMS;
    if ((flags & DDBLT_ROP) && (!fx || fx->dwROP != SRCCOPY)) return DDERR_INVALIDPARAMS;
    Surface* src = LiveSurface(source);
    if (!src) return DDERR_INVALIDPARAMS;
    DeviceScreen& screen = GetDeviceScreen();
    std::unique_lock<std::mutex> lock(screen.mutex, std::defer_lock);
    if (m_kind == Kind::Primary || src->m_kind == Kind::Primary) lock.lock();
    const Pixels d = ViewLocked();
    const Pixels s = src->ViewLocked();
    const RECT dr = destRect ? *destRect : Whole(d);
    const RECT sr = sourceRect ? *sourceRect : Whole(s);
    // The destination is cut to its surface, as a clipper would cut it; the source must lie on its.
    if (!WellFormed(dr) || !Inside(sr, s)) return DDERR_INVALIDRECT;
    if (d.data == s.data) {
        // Onto itself: the source rectangle is read whole before any pixel of it is written.
        const int sw = sr.right - sr.left;
        const int sh = sr.bottom - sr.top;
        std::vector<std::uint32_t> copy(static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh));
        const Pixels c{copy.data(), sw, sh, sw * 4};
        StretchCopy(c, Whole(c), s, sr);
        StretchCopy(d, dr, c, Whole(c));
    } else {
        StretchCopy(d, dr, s, sr);
    }
    MarkShownChanged();
    return DD_OK;
}

HRESULT Surface::EnumAttachedSurfaces(LPVOID context, LPDDENUMSURFACESCALLBACK callback) {
    if (!callback) return DDERR_INVALIDPARAMS;
    if (!m_back) return DD_OK;
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    m_back->GetSurfaceDesc(&desc);
    // The callee owns the reference it is handed, as each enumerated surface carries one.
    m_back->AddRef();
    callback(m_back, &desc, context);  // one attached surface: DDENUMRET_OK and _CANCEL both end here
    return DD_OK;
}

HRESULT Surface::Flip(LPDIRECTDRAWSURFACE target, DWORD flags) {
    if (m_kind != Kind::Primary || !m_back) return DDERR_NOTFLIPPABLE;
    if (flags & ~DDFLIP_WAITNOTBUSY) return DDERR_INVALIDPARAMS;
    if (target && LiveSurface(target) != m_back) return DDERR_INVALIDPARAMS;
    if (m_locked || m_back->m_locked || m_back->m_dc) return DDERR_SURFACEBUSY;
    // The back buffer is copied, not swapped: it keeps the frame just shown.
    DeviceScreen& screen = GetDeviceScreen();
    std::lock_guard lock(screen.mutex);
    const Pixels d = ViewLocked();
    const Pixels s = m_back->ViewLocked();
    if (d.width <= 0 || d.height <= 0) return DDERR_GENERIC;
    StretchCopy(d, Whole(d), s, Whole(s));
    screen.changed = true;
    return DD_OK;
}

HRESULT Surface::UpdateOverlay(RECT* sourceRect, LPDIRECTDRAWSURFACE dest, RECT* destRect, DWORD flags,
                               LPDDOVERLAYFX fx) {
    if (m_kind != Kind::Overlay) return DDERR_NOTAOVERLAYSURFACE;
    Surface* target = LiveSurface(dest);
    if (!target || target->m_kind != Kind::Primary) return DDERR_NOOVERLAYDEST;
    if (flags & ~(DDOVER_SHOW | DDOVER_HIDE | DDOVER_KEYSRCOVERRIDE)) return DDERR_INVALIDPARAMS;
    if ((flags & DDOVER_SHOW) && (flags & DDOVER_HIDE)) return DDERR_INVALIDPARAMS;
    if ((flags & DDOVER_KEYSRCOVERRIDE) && !fx) return DDERR_INVALIDPARAMS;
    DeviceScreen& screen = GetDeviceScreen();
    std::lock_guard lock(screen.mutex);
    ScreenOverlay* entry = OverlayEntryLocked(screen, this);
    if (!entry) return DDERR_GENERIC;
    if (flags & DDOVER_HIDE) {
        // Hiding keeps where the overlay was, for a later SetOverlayPosition or show.
        if (entry->visible) screen.changed = true;
        entry->visible = m_overlayVisible = false;
        return DD_OK;
    }
    const Pixels own = ViewLocked();
    const Pixels onScreen{screen.pixels.data(), screen.width, screen.height, screen.stride};
    const RECT sr = sourceRect ? *sourceRect : Whole(own);
    // Without a destination rectangle an overlay that was placed before (shown, or moved while
    // hidden) stays where it is; one never placed covers the screen.
    const bool placed = entry->dest.right > entry->dest.left && entry->dest.bottom > entry->dest.top;
    const RECT dr = destRect ? *destRect : placed ? entry->dest : Whole(onScreen);
    if (!Inside(sr, own) || !Inside(dr, onScreen)) return DDERR_INVALIDRECT;
    entry->source = sr;
    entry->dest = dr;
    entry->keyed = (flags & DDOVER_KEYSRCOVERRIDE) != 0;
    if (entry->keyed) {
        entry->keyLow = PixelColor(fx->dckSrcColorkey.dwColorSpaceLowValue);
        entry->keyHigh = PixelColor(fx->dckSrcColorkey.dwColorSpaceHighValue);
    }
    if (flags & DDOVER_SHOW) entry->visible = m_overlayVisible = true;
    if (entry->visible) screen.changed = true;
    return DD_OK;
}

HRESULT Surface::SetOverlayPosition(LONG x, LONG y) {
    if (m_kind != Kind::Overlay) return DDERR_NOTAOVERLAYSURFACE;
    DeviceScreen& screen = GetDeviceScreen();
    std::lock_guard lock(screen.mutex);
    ScreenOverlay* entry = OverlayEntryLocked(screen, this);
    if (!entry) return DDERR_GENERIC;
    const RECT moved{x, y, x + (entry->dest.right - entry->dest.left), y + (entry->dest.bottom - entry->dest.top)};
    if (!entry->visible) {
        entry->dest = moved;  // kept for when it is shown again
        return DDERR_OVERLAYNOTVISIBLE;
    }
    const Pixels onScreen{screen.pixels.data(), screen.width, screen.height, screen.stride};
    if (!Inside(moved, onScreen)) return DDERR_INVALIDPOSITION;
    entry->dest = moved;
    screen.changed = true;
    return DD_OK;
}

std::size_t LiveSurfaceCount() {
    Registry& r = Live();
    std::lock_guard lock(r.mutex);
    return r.live.size();
}

}  // namespace platform::ddraw
