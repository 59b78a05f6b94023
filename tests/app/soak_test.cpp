// A day of the whole program, headless, on the manual clock: taps at random places and times,
// with the timers and sounds they bring. What it holds after the first hour it still holds at
// the end: heap, timers, drawing objects, surfaces, threads and open files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <malloc.h>

#include <cstdint>
#include <random>
#include <string>

#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "platform/core/clock.h"
#include "platform/ddraw/ddraw.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/sound/sound.h"
#include "platform/win/win.h"
#include "tests/support/ModuleAppFixture.h"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator, which mallinfo does not see.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using testsupport::ContentFolder;
using testsupport::InOwnFolder;
using testsupport::RunningApp;

std::size_t Entries(const char* folder) {
    std::size_t n = 0;
    if (DIR* d = opendir(folder)) {
        while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

struct Holdings {
    std::size_t heap = 0;
    std::size_t timers = 0;
    std::size_t gdiObjects = 0;
    std::size_t surfaces = 0;
    std::size_t threads = 0;
    std::size_t files = 0;
};

Holdings Take() {
    // The sound player keeps the last 10,000 plays for tests; bounded, and not the program's.
    platform::sound::ClearRecord();
    Holdings h;
    h.heap = HeapInUse();
    h.timers = platform::ArmedTimerCount();
    h.gdiObjects = platform::gdi::LiveObjectCount();
    h.surfaces = platform::ddraw::LiveSurfaceCount();
    h.threads = Entries("/proc/self/task");
    h.files = Entries("/proc/self/fd");
    return h;
}

std::string Describe(const Holdings& h) {
    return "heap " + std::to_string(h.heap) + " B, timers " + std::to_string(h.timers) + ", GDI objects " +
           std::to_string(h.gdiObjects) + ", surfaces " + std::to_string(h.surfaces) + ", threads " +
           std::to_string(h.threads) + ", open files " + std::to_string(h.files);
}

TEST(Soak, ADayOfRandomTapsHoldsWhatTheFirstHourHeld) {
    if (!InOwnFolder([](const ContentFolder& c) {
            c.Photo("TitlePhoto.Jpg", 320, 240, 0x00FFD700);
            c.Bytes("TitlePhoto.txt", "Hej!");
            c.Sound("TitleSound.wav");
            c.Sound("NuGörViDet.wav");
            for (int n = 1; n <= 12; ++n) {
                const std::string b = "B" + IntText5(n).ToUtf8();
                c.Photo(b + ".jpg", 160, 120, static_cast<std::uint32_t>(0x00102030 * n));
                c.Bytes(b + ".txt", "Aktivitet " + std::to_string(n));
                if (n != 4) c.Sound(b + ".wav");  // one activity without a sound
            }
        }))
        return;
    RunningApp app;
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> x(0, 479);
    std::uniform_int_distribution<int> y(0, 639);
    // Mostly a few seconds apart, sometimes minutes: the gaps let every timer of the chain fire.
    std::exponential_distribution<double> gapSeconds(1.0 / 40.0);
    const std::uint64_t start = platform::GetClock().NowMs();
    const auto runUntilHour = [&](int hours) {
        const std::uint64_t end = start + static_cast<std::uint64_t>(hours) * 3600 * 1000;
        for (;;) {
            const std::uint64_t now = platform::GetClock().NowMs();
            const auto gap = static_cast<std::uint64_t>(gapSeconds(random) * 1000.0) + 1;
            if (now + gap >= end) {
                platform::RunFor(static_cast<DWORD>(end - now));
                return;
            }
            platform::RunFor(static_cast<DWORD>(gap));
            app.Tap(x(random), y(random));
        }
    };
    // Both counts are taken on the title screen just painted, with its sound chain armed.
    const auto titleScreen = [&] {
        if (app.module->m_nState != CKelVamoraModule::STATE_TITLE) app.Tap(240, 600);
        InvalidateRect(app.view->m_hWnd, nullptr, FALSE);
        app.Settle();
    };
    runUntilHour(1);
    titleScreen();
    const Holdings first = Take();
    const unsigned framesAfterFirstHour = platform::device::PresentedFrameCount();
    runUntilHour(24);
    titleScreen();
    const Holdings last = Take();
    RecordProperty("after_first_hour", Describe(first));
    RecordProperty("after_24_hours", Describe(last));
    std::printf("after the first hour: %s\nafter 24 hours:       %s\nframes presented: %u in the first hour, %u in all\n",
                Describe(first).c_str(), Describe(last).c_str(), framesAfterFirstHour,
                platform::device::PresentedFrameCount());

    EXPECT_GT(platform::device::PresentedFrameCount(), framesAfterFirstHour * 10) << "the day was not lived";
    EXPECT_EQ(last.timers, first.timers);
    EXPECT_EQ(last.gdiObjects, first.gdiObjects);
    EXPECT_EQ(last.surfaces, first.surfaces);
    EXPECT_EQ(last.threads, first.threads);
    EXPECT_EQ(last.files, first.files);
    // The heap may differ by what containers keep for reuse (2 to 11 KB in trials, flat after a
    // few hours), not by what 23 hours of screens and sounds would leave.
    EXPECT_LE(last.heap, first.heap + 32 * 1024) << Describe(first) << "\n" << Describe(last);
}

}  // namespace
