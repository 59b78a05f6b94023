// DrawText: lines of text in the selected font, text colour, background colour and mode.
//
// Lines break at CR, LF and CR LF and are laid out left-aligned from the rectangle's left edge,
// the first line's top at the rectangle's top, one cell height apart; long lines are not
// wrapped. Each glyph's grayscale coverage c blends the text colour over the pixel below it:
// channel = (text·c + below·(255 − c) + 127) / 255. In opaque mode each line's cell (its width
// by the cell height) is first filled with the background colour. Without DT_NOCLIP the text is
// clipped to the rectangle as well as to the context. DT_CALCRECT sets only the rectangle's
// right (left + widest line) and bottom (top + lines × cell height) and draws nothing.
// An empty text has no lines.
//
// Not provided: DT_CENTER, DT_RIGHT, DT_VCENTER, DT_BOTTOM, DT_WORDBREAK, DT_SINGLELINE and the
// other formats (ignored), tabs expanded, prefix characters.
#include <string_view>
#include <vector>

#include "platform/core/trace.h"
#include "platform/gdi/font.h"
#include "platform/gdi/raster.h"

namespace platform::gdi {
namespace {

std::vector<std::u16string_view> SplitLines(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    if (text.empty()) return lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

std::uint32_t Mix(std::uint32_t text, std::uint32_t below, unsigned c) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const unsigned t = (text >> shift) & 0xFF, b = (below >> shift) & 0xFF;
        out |= ((t * c + b * (255 - c) + 127) / 255) << shift;
    }
    return out;
}

}  // namespace
}  // namespace platform::gdi

using namespace platform::gdi;

int DrawTextW(HDC hdc, LPCWSTR text, int count, RECT* rect, UINT format) {
    std::optional<Drawing> d = TakeDrawing(hdc, "DrawTextW");
    if (!d || !text || !rect || count < -1) return 0;
    const std::u16string_view all =
        count == -1 ? std::u16string_view(text) : std::u16string_view(text, static_cast<std::size_t>(count));
    const std::shared_ptr<FontInstance> font = OpenFont(d->font);
    if (!font) {
        TRACE("DrawTextW: no font for face %s\n", d->font.hostFamily.c_str());
        return 0;
    }
    const std::vector<std::u16string_view> lines = SplitLines(all);
    std::vector<std::vector<PlacedGlyph>> placed(lines.size());
    std::vector<int> widths(lines.size());
    int widest = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        widths[i] = LayoutLine(*font, lines[i], &placed[i]);
        widest = std::max(widest, widths[i]);
    }
    const int height = static_cast<int>(lines.size()) * font->cellHeight;
    if (format & DT_CALCRECT) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + height;
        return height;
    }
    Raster r(d->canvas, d->origin, d->clip);
    if (!(format & DT_NOCLIP)) r.Restrict(*rect);
    const std::uint32_t ink = platform::PixelFromColor(d->state.textColor);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int top = rect->top + static_cast<int>(i) * font->cellHeight;
        const int left = rect->left;
        if (d->state.bkMode == OPAQUE) {
            for (int y = top; y < top + font->cellHeight; ++y) r.Fill(y, left, left + widths[i], d->state.bkColor);
        }
        const int baseline = top + font->ascent;
        for (const PlacedGlyph& p : placed[i]) {
            const Glyph& g = *p.glyph;
            const int gx = left + p.x + g.left;
            for (int row = 0; row < g.rows; ++row) {
                const std::uint8_t* cov = g.coverage.data() + static_cast<std::ptrdiff_t>(row) * g.width;
                // Runs of covered pixels only: a pixel the glyph leaves uncovered is not written.
                for (int a = 0; a < g.width;) {
                    if (cov[a] == 0) {
                        ++a;
                        continue;
                    }
                    int b = a;
                    while (b < g.width && cov[b] != 0) ++b;
                    r.Span(baseline - g.top + row, gx + a, gx + b, [&](int x, std::uint32_t below) {
                        const unsigned c = cov[x - gx];
                        return c == 255 ? ink : Mix(ink, below, c);
                    });
                    a = b;
                }
            }
        }
    }
    return height;
}
