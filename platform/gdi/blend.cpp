// AlphaBlend: a source rectangle, scaled to the destination rectangle, blended over it.
//
// Scaling takes the nearest source pixel: destination column i of w reads source column
// sx + (2i + 1)·sw / (2w) (integer division), rows likewise, so a 1:1 blend is a plain copy.
// With a constant alpha ca only: channel = (src·ca + dst·(255 − ca) + 127) / 255.
// With AC_SRC_ALPHA the source is premultiplied with alpha A in its top byte (a canvas without
// alpha counts as A = 255): a = (A·ca + 127) / 255, then
// channel = min(255, (src·ca + 127) / 255 + (dst·(255 − a) + 127) / 255).
// The written top byte is 0, as for every drawing call. The source rectangle must lie inside
// the source canvas; the destination is clipped to its context.
//
// Not provided: blend operations other than AC_SRC_OVER, mirroring by negative sizes.
#include <mutex>
#include <vector>

#include "platform/core/trace.h"
#include "platform/gdi/handles.h"
#include "platform/gdi/raster.h"

namespace platform::gdi {
namespace {

std::uint32_t BlendPixel(std::uint32_t src, std::uint32_t dst, unsigned ca, bool perPixel, bool sourceAlpha) {
    std::uint32_t out = 0;
    if (!perPixel) {
        for (int shift = 0; shift <= 16; shift += 8) {
            const unsigned s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
            out |= ((s * ca + d * (255 - ca) + 127) / 255) << shift;
        }
        return out;
    }
    const unsigned alpha = sourceAlpha ? src >> 24 : 255;
    const unsigned a = (alpha * ca + 127) / 255;
    for (int shift = 0; shift <= 16; shift += 8) {
        const unsigned s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        out |= std::min(255u, (s * ca + 127) / 255 + (d * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

}  // namespace
}  // namespace platform::gdi

using namespace platform::gdi;

BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int swidth, int sheight,
                BLENDFUNCTION blend) {
    std::optional<Drawing> d = TakeDrawing(dest, "AlphaBlend");
    if (!d) return FALSE;
    std::optional<Drawing> s = TakeDrawing(source, "AlphaBlend");
    if (!s) return FALSE;
    if (width <= 0 || height <= 0 || swidth <= 0 || sheight <= 0 || blend.BlendOp != AC_SRC_OVER ||
        (blend.AlphaFormat & ~AC_SRC_ALPHA) != 0) {
        TRACE("AlphaBlend: invalid sizes or blend\n");
        return FALSE;
    }
    // Both canvases locked at once; a context on the same canvas shares its lock.
    std::unique_lock<std::mutex> lockD, lockS;
    std::mutex* md = d->canvas.lock;
    std::mutex* ms = s->canvas.lock;
    if (md && ms && md != ms) {
        lockD = std::unique_lock(*md, std::defer_lock);
        lockS = std::unique_lock(*ms, std::defer_lock);
        std::lock(lockD, lockS);
    } else if (md || ms) {
        lockD = std::unique_lock(md ? *md : *ms);
    }
    Raster dst(d->canvas, d->origin, d->clip, Raster::AlreadyLocked{});
    const Raster src(s->canvas, s->origin, s->clip, Raster::AlreadyLocked{});
    const long left = static_cast<long>(sx) + s->origin.x, top = static_cast<long>(sy) + s->origin.y;
    if (left < 0 || top < 0 || left + swidth > src.Width() || top + sheight > src.Height()) {
        TRACE("AlphaBlend: source rectangle outside the source\n");
        return FALSE;
    }
    // Reading and writing the same pixels: read from a copy of the source rectangle.
    std::vector<std::uint32_t> copy;
    if (src.Pixels() == dst.Pixels()) {
        copy.reserve(static_cast<std::size_t>(swidth) * static_cast<std::size_t>(sheight));
        for (int j = 0; j < sheight; ++j) {
            for (int i = 0; i < swidth; ++i) copy.push_back(src.At(static_cast<int>(left) + i, static_cast<int>(top) + j));
        }
    }
    auto read = [&](int i, int j) {
        return copy.empty() ? src.At(static_cast<int>(left) + i, static_cast<int>(top) + j)
                            : copy[static_cast<std::size_t>(j) * static_cast<std::size_t>(swidth) + static_cast<std::size_t>(i)];
    };
    const unsigned ca = blend.SourceConstantAlpha;
    const bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
    const bool sourceAlpha = src.HasAlpha();
    const RECT clip = dst.Clip();
    for (long row = std::max<long>(0, static_cast<long>(clip.top) - y);
         row < height && static_cast<long>(y) + row < clip.bottom; ++row) {
        const int j = static_cast<int>((2 * static_cast<std::int64_t>(row) + 1) * sheight / (2 * static_cast<std::int64_t>(height)));
        dst.Span(static_cast<int>(y + row), x, static_cast<int>(std::min<long>(static_cast<long>(x) + width, clip.right)),
                 [&](int px, std::uint32_t below) {
                     const std::int64_t col = static_cast<std::int64_t>(px) - x;
                     const int i = static_cast<int>((2 * col + 1) * swidth / (2 * static_cast<std::int64_t>(width)));
                     return BlendPixel(read(i, j), below, ca, perPixel, sourceAlpha);
                 });
    }
    return TRUE;
}
