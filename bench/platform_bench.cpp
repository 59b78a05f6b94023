// What one tap's road through the message loop costs, next to the same work done bare: a posted
// message dispatched to a window procedure against a push and pop of a std::deque, and a timer
// tick against a plain function call. The random generator's step is measured beside a bare
// multiply-and-modulo of the same width.
#include <benchmark/benchmark.h>

#include <deque>

#include "WindowsMobileLibraries/KelMath/WM_KelRandomGenerators.h"
#include "platform/core/clock.h"
#include "platform/win/win.h"

namespace {

LRESULT CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) {
        benchmark::DoNotOptimize(wParam);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MakeWindow() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = CountingProc;
        wc.lpszClassName = u"BenchWindow";
        wc.noBackground = TRUE;
        RegisterClassW(&wc);
        registered = true;
    }
    platform::ResetDesktop(480, 640);
    return CreateWindowExW(0, u"BenchWindow", u"bench", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

void BM_PostAndDispatch(benchmark::State& state) {
    HWND hwnd = MakeWindow();
    MSG msg{};
    for (auto _ : state) {
        PostMessageW(hwnd, WM_USER, 1, 2);
        PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
        DispatchMessageW(&msg);
    }
}
BENCHMARK(BM_PostAndDispatch);

void BM_BareDequePushPop(benchmark::State& state) {
    std::deque<MSG> queue;
    for (auto _ : state) {
        queue.push_back(MSG{nullptr, WM_USER, 1, 2, 0, {}});
        MSG m = queue.front();
        queue.pop_front();
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_BareDequePushPop);

int g_ticks = 0;
void Tick(HWND, UINT, UINT_PTR, DWORD) { ++g_ticks; }

void BM_TimerTickOnManualClock(benchmark::State& state) {
    platform::UseManualClock();
    MakeWindow();
    UINT_PTR id = SetTimer(nullptr, 0, 1000, Tick);
    for (auto _ : state) platform::RunFor(1000);
    KillTimer(nullptr, id);
    benchmark::DoNotOptimize(g_ticks);
}
BENCHMARK(BM_TimerTickOnManualClock);

void BM_RandomUniform(benchmark::State& state) {
    CKelRandomGenerator generator;
    generator.SetSeed(1);
    for (auto _ : state) benchmark::DoNotOptimize(generator.Uniform());
}
BENCHMARK(BM_RandomUniform);

void BM_BareMultiplyModulo(benchmark::State& state) {
    std::int64_t s = 1;
    for (auto _ : state) {
        s = (s * 16807) % 2147483647;
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_BareMultiplyModulo);

}  // namespace
