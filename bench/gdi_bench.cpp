// A caption as the suggestion module draws it each paint (a new font, then the text) next to a
// plain fill of the same cell, and a measurement as the image button makes it. The font and
// glyph caches should keep the caption within a small multiple of the fill.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <vector>

#include "WindowsMobileLibraries/KelContent/KelContent.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi.h"

namespace {

constexpr char16_t kCaption[] = u"En Solvagn fr\u00E5n Orrelab.";
// The caption's text cell under an activity photo.
constexpr int kCellLeft = kelcontent::kActivityLeft;
constexpr int kCellTop = kelcontent::kActivityBaseY - kelcontent::kActivityRise;

struct Surface {
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(480 * 640, 0x0078FF78);
    std::mutex lock;
    HDC dc;
    Surface() {
        platform::gdi::Canvas c;
        c.pixels = pixels.data();
        c.width = 480;
        c.height = 640;
        c.stride = 480 * 4;
        c.lock = &lock;
        dc = platform::gdi::CreateCanvasDC(c, POINT{0, 0}, RECT{0, 0, 480, 640}, nullptr);
    }
    ~Surface() { platform::gdi::DeleteCanvasDC(dc); }
};

HFONT Font(LONG height) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = kelcontent::kWeight;
    const std::u16string_view face = kelcontent::kActivityFace;
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    return CreateFontIndirectW(&lf);
}

void BM_SetFontAndDrawCaption(benchmark::State& state) {
    Surface s;
    for (auto _ : state) {
        HFONT f = Font(kelcontent::kActivityHeight);
        const HGDIOBJ old = SelectObject(s.dc, f);
        RECT r{kCellLeft, kCellTop, 0, 0};
        benchmark::DoNotOptimize(DrawTextW(s.dc, kCaption, -1, &r, DT_NOCLIP));
        SelectObject(s.dc, old);
        DeleteObject(f);
    }
}
BENCHMARK(BM_SetFontAndDrawCaption);

void BM_MeasureCaption(benchmark::State& state) {
    Surface s;
    HFONT f = Font(kelcontent::kButtonHeight);
    SelectObject(s.dc, f);
    for (auto _ : state) {
        RECT r{0, 0, 480, 360};
        benchmark::DoNotOptimize(DrawTextW(s.dc, kCaption, -1, &r, DT_CALCRECT));
    }
    SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}
BENCHMARK(BM_MeasureCaption);

// Baseline: the caption's cell (about its width by 35 rows) filled with one colour.
void BM_FillCaptionCell(benchmark::State& state) {
    Surface s;
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    const RECT r{kCellLeft, kCellTop, kCellLeft + 400, kCellTop + kelcontent::kActivityHeight};
    for (auto _ : state) benchmark::DoNotOptimize(FillRect(s.dc, &r, b));
    DeleteObject(b);
}
BENCHMARK(BM_FillCaptionCell);

}  // namespace
