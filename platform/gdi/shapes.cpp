// Lines and filled shapes: LineTo, Rectangle, Polygon, Ellipse, FillRect, SetPixel.
// Pixel-exact and not antialiased; all pixels go through Raster::Span, which clips.
//
// Lines. Bresenham from the start to the end point, the end point excluded: step i along the
// major axis puts the minor coordinate at start + i·d/D rounded to nearest, a half rounding
// towards the end. A pen of width w paints, at each step, a span across the major axis of
// round(w·length/D) pixels (exactly w for horizontal and vertical lines), so the band is w wide
// across the line; its ends are flat. An even span puts the extra pixel on the top or left side
// (offsets -w/2 … w/2 - 1), which is what makes a box of four such lines close at its corners.
//
// Rectangle and Ellipse take a box with right and bottom excluded; their outline of pen width w
// lies inside the box (for width 1 exactly the box's border pixels) and the brush fills what is
// inside the outline; with the null pen the brush fills the whole box. An ellipse holds the
// pixels whose centres lie inside the ellipse inscribed in the box. Polygon fills the pixels
// (x, y) that lie inside by the alternate (even-odd) rule, left and top edges in, right and
// bottom edges out, then draws its closed outline through the points with the pen.
//
// Not provided: coordinates beyond ±2^27 (refused), boxes of an ellipse wider or taller than
// 2^15, other fill modes, arcs, round rectangles.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/core/trace.h"
#include "platform/gdi/handles.h"
#include "platform/gdi/raster.h"

namespace platform::gdi {
namespace {

constexpr long kMaxCoord = 1L << 27;

bool CoordOk(long v) { return v >= -kMaxCoord && v <= kMaxCoord; }

bool PointsOk(std::initializer_list<long> values, const char* call) {
    for (long v : values) {
        if (!CoordOk(v)) {
            TRACE("%s: coordinate %ld out of range\n", call, v);
            return false;
        }
    }
    return true;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return -FloorDiv(-a, b); }

// Paints the line from a to b, b excluded; only the steps whose column (or row) lies in the
// clip are visited.
void DrawLine(Raster& r, const PenData& pen, POINT a, POINT b) {
    if (pen.style == PS_NULL) return;
    const long dx = static_cast<long>(b.x) - a.x, dy = static_cast<long>(b.y) - a.y;
    const long adx = std::labs(dx), ady = std::labs(dy);
    if (adx == 0 && ady == 0) return;
    const bool xMajor = adx >= ady;
    const long major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    const int sMajor = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int sMinor = (xMajor ? dy : dx) < 0 ? -1 : 1;
    long span = 1;
    if (pen.width > 1) {
        span = std::lround(pen.width * std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy) /
                           static_cast<double>(major));
    }
    const long before = span / 2;  // pixels on the top or left side of the path
    const RECT c = r.Clip();
    const long start = xMajor ? a.x : a.y, minorStart = xMajor ? a.y : a.x;
    const long clipLo = xMajor ? c.left : c.top, clipHi = xMajor ? c.right : c.bottom;
    // Steps i in [0, major) whose major coordinate start + sMajor·i lies in [clipLo, clipHi).
    long first = 0, last = major;
    if (sMajor > 0) {
        first = std::max(first, clipLo - start);
        last = std::min(last, clipHi - start);
    } else {
        first = std::max(first, start - clipHi + 1);
        last = std::min(last, start - clipLo + 1);
    }
    for (long i = first; i < last; ++i) {
        const long m = start + sMajor * i;
        const long n = minorStart + sMinor * FloorDiv(2 * static_cast<std::int64_t>(i) * minor + major, 2 * major);
        const long lo = n - before;
        if (xMajor) {
            r.FillColumn(static_cast<int>(m), static_cast<int>(lo), static_cast<int>(lo + span), pen.color);
        } else {
            r.Fill(static_cast<int>(m), static_cast<int>(lo), static_cast<int>(lo + span), pen.color);
        }
    }
}

RECT Normalised(int left, int top, int right, int bottom) {
    return RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

// Rows of [top, bottom) that lie in the clip.
std::pair<long, long> RowsIn(const Raster& r, long top, long bottom) {
    const RECT c = r.Clip();
    return {std::max<long>(top, c.top), std::min<long>(bottom, c.bottom)};
}

// Pixels of row y whose centres lie inside the ellipse inscribed in the box: [lo, hi], or
// lo > hi. Exact integer test: (2x+1-(l+r))²·H² + (2y+1-(t+b))²·W² <= W²·H².
struct EllipseRows {
    std::int64_t l, t, r, b, W2, H2;
    std::pair<long, long> Row(long y) const {
        if (y < t || y >= b) return {1, 0};
        const std::int64_t Y = 2 * y + 1 - (t + b);
        const std::int64_t bound = (W2 * H2 - Y * Y * W2) / H2;  // X² <= bound
        if (bound < 0) return {1, 0};
        std::int64_t X = static_cast<std::int64_t>(std::sqrt(static_cast<double>(bound)));
        while (X * X > bound) --X;
        while ((X + 1) * (X + 1) <= bound) ++X;
        return {static_cast<long>(CeilDiv(l + r - 1 - X, 2)), static_cast<long>(FloorDiv(l + r - 1 + X, 2))};
    }
};

template <class F>
bool WithContext(HDC hdc, const char* call, F f) {
    std::optional<Drawing> d = TakeDrawing(hdc, call);
    if (!d) return false;
    Raster r(d->canvas, d->origin, d->clip);
    return f(*d, r);
}

}  // namespace
}  // namespace platform::gdi

using namespace platform::gdi;

BOOL LineTo(HDC hdc, int x, int y) {
    const POINT end{x, y};
    std::optional<Drawing> d = TakeDrawing(hdc, "LineTo", &end);
    if (!d) return FALSE;
    if (!PointsOk({d->state.position.x, d->state.position.y, x, y}, "LineTo")) return FALSE;
    Raster r(d->canvas, d->origin, d->clip);
    DrawLine(r, d->pen, d->state.position, end);
    return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    return WithContext(hdc, "Rectangle", [&](const Drawing& d, Raster& r) {
        if (!PointsOk({left, top, right, bottom}, "Rectangle")) return false;
        const RECT box = Normalised(left, top, right, bottom);
        const long w = d.pen.style == PS_NULL ? 0 : d.pen.width;
        const RECT inner{static_cast<LONG>(box.left + w), static_cast<LONG>(box.top + w),
                         static_cast<LONG>(box.right - w), static_cast<LONG>(box.bottom - w)};
        const bool hollow = inner.left >= inner.right || inner.top >= inner.bottom;
        const auto [y0, y1] = RowsIn(r, box.top, box.bottom);
        for (long y = y0; y < y1; ++y) {
            const int iy = static_cast<int>(y);
            if (hollow || y < inner.top || y >= inner.bottom) {
                r.Fill(iy, box.left, box.right, d.pen.color);
                continue;
            }
            if (w > 0) {
                r.Fill(iy, box.left, inner.left, d.pen.color);
                r.Fill(iy, inner.right, box.right, d.pen.color);
            }
            if (d.brush.style != BS_NULL) r.Fill(iy, inner.left, inner.right, d.brush.color);
        }
        return true;
    });
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    return WithContext(hdc, "Ellipse", [&](const Drawing& d, Raster& r) {
        if (!PointsOk({left, top, right, bottom}, "Ellipse")) return false;
        const RECT box = Normalised(left, top, right, bottom);
        const std::int64_t W = static_cast<std::int64_t>(box.right) - box.left;
        const std::int64_t H = static_cast<std::int64_t>(box.bottom) - box.top;
        if (W > (1 << 15) || H > (1 << 15)) {
            TRACE("Ellipse: box %lldx%lld too large\n", static_cast<long long>(W), static_cast<long long>(H));
            return false;
        }
        if (W == 0 || H == 0) return true;
        const EllipseRows outer{box.left, box.top, box.right, box.bottom, W * W, H * H};
        const long w = d.pen.style == PS_NULL ? 0 : d.pen.width;
        // Inside the outline: for width 1 the pixels whose four neighbours are all in the
        // ellipse (a thin, closed outline); wider pens also leave out the ellipse of the box
        // shrunk by w, so the outline is about w thick all round.
        const std::int64_t iw = W - 2 * w, ih = H - 2 * w;
        const bool innerEllipse = w > 1 && iw > 0 && ih > 0;
        const EllipseRows inner{box.left + w, box.top + w, box.right - w, box.bottom - w, iw * iw, ih * ih};
        const auto [y0, y1] = RowsIn(r, box.top, box.bottom);
        for (long y = y0; y < y1; ++y) {
            const auto [lo, hi] = outer.Row(y);
            if (lo > hi) continue;
            long ilo = lo, ihi = hi;
            if (w > 0) {
                const auto up = outer.Row(y - w), down = outer.Row(y + w);
                ilo = std::max({lo + w, up.first, down.first});
                ihi = std::min({hi - w, up.second, down.second});
                if (innerEllipse) {
                    const auto in = inner.Row(y);
                    ilo = std::max(ilo, in.first);
                    ihi = std::min(ihi, in.second);
                } else if (w > 1) {
                    ihi = ilo - 1;
                }
            }
            const int iy = static_cast<int>(y);
            if (ilo > ihi) {
                r.Fill(iy, static_cast<int>(lo), static_cast<int>(hi + 1), d.pen.color);
                continue;
            }
            r.Fill(iy, static_cast<int>(lo), static_cast<int>(ilo), d.pen.color);
            r.Fill(iy, static_cast<int>(ihi + 1), static_cast<int>(hi + 1), d.pen.color);
            if (d.brush.style != BS_NULL) r.Fill(iy, static_cast<int>(ilo), static_cast<int>(ihi + 1), d.brush.color);
        }
        return true;
    });
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
    return WithContext(hdc, "Polygon", [&](const Drawing& d, Raster& r) {
        if (!points || count < 2) return false;
        long top = points[0].y, bottom = points[0].y;
        for (int i = 0; i < count; ++i) {
            if (!PointsOk({points[i].x, points[i].y}, "Polygon")) return false;
            top = std::min<long>(top, points[i].y);
            bottom = std::max<long>(bottom, points[i].y);
        }
        if (d.brush.style != BS_NULL) {
            std::vector<std::int64_t> xs;
            const auto [y0, y1] = RowsIn(r, top, bottom);
            for (long y = y0; y < y1; ++y) {
                xs.clear();
                for (int i = 0; i < count; ++i) {
                    POINT p = points[i], q = points[(i + 1) % count];
                    if (p.y == q.y) continue;
                    if (p.y > q.y) std::swap(p, q);
                    if (y < p.y || y >= q.y) continue;
                    const std::int64_t dy = q.y - p.y;
                    xs.push_back(CeilDiv(static_cast<std::int64_t>(p.x) * dy + (y - p.y) * (q.x - p.x), dy));
                }
                std::sort(xs.begin(), xs.end());
                for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
                    r.Fill(static_cast<int>(y), static_cast<int>(xs[k]), static_cast<int>(xs[k + 1]), d.brush.color);
                }
            }
        }
        for (int i = 0; i < count; ++i) DrawLine(r, d.pen, points[i], points[(i + 1) % count]);
        return true;
    });
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    std::optional<Drawing> d = TakeDrawing(hdc, "FillRect");
    if (!d) return 0;
    BrushData b;
    {
        Table& t = GetTable();
        std::lock_guard lock(t.mutex);
        Entry* e = FindLocked(t, brush, Kind::Brush, "FillRect");
        if (!e) return 0;
        b = std::get<BrushData>(e->data);
    }
    if (!rect) return 0;
    if (b.style == BS_NULL) return 1;
    Raster r(d->canvas, d->origin, d->clip);
    const auto [y0, y1] = RowsIn(r, rect->top, rect->bottom);
    for (long y = y0; y < y1; ++y) r.Fill(static_cast<int>(y), rect->left, rect->right, b.color);
    return 1;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    constexpr COLORREF kInvalid = 0xFFFFFFFF;
    std::optional<Drawing> d = TakeDrawing(hdc, "SetPixel");
    if (!d) return kInvalid;
    Raster r(d->canvas, d->origin, d->clip);
    if (!r.Inside(x, y)) return kInvalid;
    r.Plot(x, y, color);
    return color & 0x00FFFFFF;
}
