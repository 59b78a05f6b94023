// The display engine's costs beside their floors (BM_BareCopy, BM_BareDecode12MP): presenting a
// composed 480 x 640 frame, a picture copied and scaled onto the back surface, a 480 x 640
// software blend, and a 12-megapixel photo loaded into a surface of its own.
#include <benchmark/benchmark.h>

#include <memory>

#include "SuperLibraries/KelDirectDraw/KelDirectDrawGraphics.h"
#include "bench/bench_photo.h"
#include "platform/com/classes.h"
#include "platform/win/win.h"
#include "tests/support/DisplayFixture.h"

namespace {

using testsupport::Display;

// Platform classes are registered on every call, and before the static is built on the first one,
// so the display is only ever constructed after registration; every benchmark here shares this one
// display.
Display& TheDisplay() {
    platform::com::RegisterPlatformClasses();
    static Display display;
    return display;
}

void BM_Present(benchmark::State& state) {
    Display& d = TheDisplay();
    if (!d.made) {
        state.SkipWithError("no display");
        return;
    }
    // The pattern is drawn once outside the loop, so only Present itself is timed, showing the
    // same back surface each round.
    testsupport::FillPattern(d.graphics->GetBackSurface()->m_pSurface);
    for (auto _ : state) benchmark::DoNotOptimize(d.graphics->Present());
    // Each present counts as one full 480 x 640 frame at 4 bytes per pixel, which is 1,228,800
    // bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 480 * 640 * 4);
}
BENCHMARK(BM_Present);

void BM_CopyFrom(benchmark::State& state) {
    Display& d = TheDisplay();
    bool ok = false;
    CKelSurface picture(Standard, CSize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))), &ok,
                        nullptr);
    if (!d.made || !ok) {
        state.SkipWithError("no surfaces");
        return;
    }
    testsupport::FillPattern(picture.m_pSurface);
    CKelSurface* back = d.graphics->GetBackSurface();
    // The target is always a 480 x 360 region at the back surface's origin, so a 4000 x 3000
    // source is shrunk about 8.3 times on each side, while 640 x 480 shrinks by 4/3.
    for (auto _ : state) back->CopyFrom(&picture, CPoint(0, 0), CSize(480, 360));
}
BENCHMARK(BM_CopyFrom)->Args({640, 480})->Args({4000, 3000})->ArgNames({"", ""});

void BM_BlendFrom(benchmark::State& state) {
    Display& d = TheDisplay();
    bool sourceMade = false;
    bool destMade = false;
    CKelSurface source(Standard, CSize(480, 640), &sourceMade, nullptr);
    CKelSurface dest(Standard, CSize(480, 640), &destMade, nullptr);
    if (!d.made || !sourceMade || !destMade) {
        state.SkipWithError("no surfaces");
        return;
    }
    testsupport::FillPattern(source.m_pSurface);
    // A uniform destination gives every pixel the same mix of pattern and background at the fixed
    // weight of 128.
    testsupport::FillSurface(dest.m_pSurface, 0xFF204060);
    for (auto _ : state) benchmark::DoNotOptimize(dest.BlendFrom(&source, CPoint(0, 0), 128));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 480 * 640 * 4);
}
BENCHMARK(BM_BlendFrom);

void BM_LoadJpeg12MP(benchmark::State& state) {
    Display& d = TheDisplay();
    const benchphoto::Photo& photo = benchphoto::ThePhoto();
    if (!d.made || !photo.ok()) {
        state.SkipWithError("no display or no photo");
        return;
    }
    const CString path = CString::FromUtf8(photo.path());
    for (auto _ : state) {
        bool ok = false;
        // The surface is built and destroyed inside each round, so both the load and the release
        // of its memory are timed.
        CKelSurface loaded(path, &ok);
        if (!ok) {
            state.SkipWithError("the photo did not load");
            // Stopping here keeps the run from timing later rounds that fail the same way.
            break;
        }
        benchmark::DoNotOptimize(loaded.m_pSurface);
    }
}
BENCHMARK(BM_LoadJpeg12MP)->Unit(benchmark::kMillisecond);

}  // namespace
