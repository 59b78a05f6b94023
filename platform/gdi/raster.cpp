// Resolving a canvas for one drawing call.
#include "platform/gdi/raster.h"

#include "platform/gdi/screen.h"

namespace platform::gdi {

// Takes the canvas's lock before Resolve, so a screen canvas's size and pixel pointer are read
// under it; a canvas with no lock is drawn without one.
Raster::Raster(const Canvas& canvas, POINT origin, const RECT& clip) : m_origin(origin) {
    if (canvas.lock) m_lock = std::unique_lock(*canvas.lock);
    Resolve(canvas, clip);
}

Raster::Raster(const Canvas& canvas, POINT origin, const RECT& clip, AlreadyLocked) : m_origin(origin) {
    Resolve(canvas, clip);
}

void Raster::Resolve(const Canvas& canvas, const RECT& clip) {
    if (canvas.screen) {
        DeviceScreen& s = *canvas.screen;
        m_pixels = s.pixels.data();
        m_width = s.width;
        m_height = s.height;
        m_stride = s.stride;
        m_changed = &s.changed;
    } else {
        m_pixels = canvas.pixels;
        m_width = canvas.width;
        m_height = canvas.height;
        m_stride = canvas.stride;
        m_changed = canvas.changed;
    }
    // Without pixels the size is zero, so the clip below comes out empty and Span never writes.
    if (!m_pixels) m_width = m_height = 0;
    m_alpha = canvas.alpha;
    // The context's clip is cut to the canvas: {-5, 10, 900, 50} on a 640 by 480 canvas becomes
    // {0, 10, 640, 50}.
    m_clip = RECT{std::max<LONG>(clip.left, 0), std::max<LONG>(clip.top, 0), std::min<LONG>(clip.right, m_width),
                  std::min<LONG>(clip.bottom, m_height)};
}

// Only a Raster that wrote through Span marks the canvas changed; a call clipped away entirely
// leaves it unmarked.
Raster::~Raster() {
    if (m_wrote && m_changed) m_changed->store(true);
}

// Only narrows: with origin (10, 20), logical {0, 0, 100, 50} is canvas {10, 20, 110, 70}, then
// intersected with the current clip.
void Raster::Restrict(const RECT& logical) {
    const long l = static_cast<long>(logical.left) + m_origin.x, t = static_cast<long>(logical.top) + m_origin.y;
    const long r = static_cast<long>(logical.right) + m_origin.x, b = static_cast<long>(logical.bottom) + m_origin.y;
    m_clip.left = static_cast<LONG>(std::max<long>(m_clip.left, l));
    m_clip.top = static_cast<LONG>(std::max<long>(m_clip.top, t));
    m_clip.right = static_cast<LONG>(std::min<long>(m_clip.right, r));
    m_clip.bottom = static_cast<LONG>(std::min<long>(m_clip.bottom, b));
}

RECT Raster::Clip() const {
    if (Empty()) return RECT{0, 0, 0, 0};
    return RECT{m_clip.left - m_origin.x, m_clip.top - m_origin.y, m_clip.right - m_origin.x,
                m_clip.bottom - m_origin.y};
}

}  // namespace platform::gdi
