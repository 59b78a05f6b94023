// The pixels of one drawing call, and the one place where pixels are written. Internal.
//
// A Raster holds the canvas's lock for its lifetime, resolves a screen canvas to the screen's
// present pixels and size, and cuts the context's clip to that size. Every shape, glyph and
// blend writes through Span, which clips; nothing else touches a pixel for writing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "platform/gdi/dc.h"
#include "platform/gdi/screen.h"

namespace platform::gdi {

class Raster {
public:
    struct AlreadyLocked {};
    // Takes the canvas's lock.
    Raster(const Canvas& canvas, POINT origin, const RECT& clip);
    // The caller holds the canvas's lock for the Raster's lifetime.
    Raster(const Canvas& canvas, POINT origin, const RECT& clip, AlreadyLocked);
    ~Raster();
    Raster(const Raster&) = delete;
    Raster& operator=(const Raster&) = delete;

    // Narrows the clip to a rectangle in logical coordinates.
    void Restrict(const RECT& logical);
    // The clip in logical coordinates.
    RECT Clip() const;
    bool Empty() const { return m_clip.left >= m_clip.right || m_clip.top >= m_clip.bottom; }
    // Present size of the canvas, in canvas coordinates.
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    POINT Origin() const { return m_origin; }
    bool HasAlpha() const { return m_alpha; }
    const std::uint32_t* Pixels() const { return m_pixels; }
    // The pixel at a canvas point inside the canvas, as stored (top byte included).
    std::uint32_t At(int x, int y) const {
        const auto* row = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(m_pixels) +
                                                                 static_cast<std::ptrdiff_t>(y) * m_stride);
        return row[x];
    }

    // Row y, columns [x0, x1), logical coordinates, cut to the clip: each pixel becomes
    // f(x, old pixel) with the top byte cleared (x logical).
    template <class F>
    void Span(int y, int x0, int x1, F f) {
        const long cy = static_cast<long>(y) + m_origin.y;
        if (cy < m_clip.top || cy >= m_clip.bottom) return;
        const long a = std::max<long>(static_cast<long>(x0) + m_origin.x, m_clip.left);
        const long b = std::min<long>(static_cast<long>(x1) + m_origin.x, m_clip.right);
        if (a >= b) return;
        std::uint32_t* row = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(m_pixels) +
                                                              static_cast<std::ptrdiff_t>(cy) * m_stride);
        for (long cx = a; cx < b; ++cx) row[cx] = f(static_cast<int>(cx - m_origin.x), row[cx]) & 0x00FFFFFFu;
        m_wrote = true;
    }
    void Fill(int y, int x0, int x1, COLORREF color) {
        const std::uint32_t p = PixelFromColor(color);
        Span(y, x0, x1, [p](int, std::uint32_t) { return p; });
    }
    void Plot(int x, int y, COLORREF color) { Fill(y, x, x + 1, color); }
    // Column x, rows [y0, y1); only the rows inside the clip are visited.
    void FillColumn(int x, int y0, int y1, COLORREF color) {
        const RECT c = Clip();
        for (int y = std::max<int>(y0, c.top); y < std::min<int>(y1, c.bottom); ++y) Fill(y, x, x + 1, color);
    }
    bool Inside(int x, int y) const {
        const long cx = static_cast<long>(x) + m_origin.x, cy = static_cast<long>(y) + m_origin.y;
        return cx >= m_clip.left && cx < m_clip.right && cy >= m_clip.top && cy < m_clip.bottom;
    }

private:
    void Resolve(const Canvas& canvas, const RECT& clip);

    std::unique_lock<std::mutex> m_lock;
    std::uint32_t* m_pixels = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    bool m_alpha = false;
    POINT m_origin{0, 0};
    RECT m_clip{0, 0, 0, 0};  // canvas coordinates
    std::atomic<bool>* m_changed = nullptr;
    bool m_wrote = false;
};

}  // namespace platform::gdi
