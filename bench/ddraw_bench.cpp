// One frame onto the screen, next to its bare limit: a Blt of a 480 x 640 off-screen surface
// onto the primary surface (the program's present) against a memcpy of the same 1.2 MB, and the
// device's compositing copy of the screen into a presented frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/gdi/screen.h"

namespace {

constexpr int kW = 480;
constexpr int kH = 640;

void BM_BareCopy(benchmark::State& state) {
    std::vector<std::uint32_t> from(kW * kH, 0x00336699);
    std::vector<std::uint32_t> to(kW * kH);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_BareCopy);

void BM_Blt480x640(benchmark::State& state) {
    platform::ResizeDeviceScreen(kW, kH);
    IDirectDraw* dd = nullptr;
    DirectDrawCreate(nullptr, &dd, nullptr);
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface* primary = nullptr;
    dd->CreateSurface(&d, &primary, nullptr);
    d = DDSURFACEDESC{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
    d.dwWidth = kW;
    d.dwHeight = kH;
    IDirectDrawSurface* back = nullptr;
    dd->CreateSurface(&d, &back, nullptr);
    if (!primary || !back) {
        state.SkipWithError("no surfaces");
        return;
    }
    for (auto _ : state) {
        if (primary->Blt(nullptr, back, nullptr, DDBLT_WAITNOTBUSY, nullptr) != DD_OK) state.SkipWithError("Blt failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH * 4);
    back->Release();
    primary->Release();
    dd->Release();
}
BENCHMARK(BM_Blt480x640);

void BM_ComposeFrame480x640(benchmark::State& state) {
    platform::ResizeDeviceScreen(kW, kH);
    platform::DeviceScreen& screen = platform::GetDeviceScreen();
    std::vector<std::uint32_t> frame;
    for (auto _ : state) {
        std::lock_guard lock(screen.mutex);
        platform::ComposeScreenLocked(screen, frame);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_ComposeFrame480x640);

}  // namespace
