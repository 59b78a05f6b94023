// A day of the whole program, headless, on the manual clock: taps at random places and times,
// with the timers and sounds they bring. What it holds after the first hour it still holds at
// the end: heap, timers, drawing objects, surfaces, threads and open files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <random>
#include <string>

#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "WindowsMobileLibraries/KelVersions/KelContentWatch.h"
#include "WindowsMobileLibraries/KelVersions/KelVersions.h"
#include "platform/core/clock.h"
#include "platform/ddraw/ddraw.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/sound/sound.h"
#include "platform/win/win.h"
#include "tests/support/ModuleAppFixture.h"
#include "tests/support/Pictures.h"
#include "tests/support/ScreenPixels.h"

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

// Colours far apart, so that a photo tells which version it came from.
constexpr std::uint32_t kPalette[] = {0x00E02020, 0x0020E020, 0x002020E0, 0x00E0E020,
                                      0x00E020E0, 0x0020E0E0, 0x00F0F0F0, 0x00101010};
constexpr int kColours = 8;

int PaletteIndex(std::uint32_t pixel) {
    for (int i = 0; i < kColours; ++i)
        if (testsupport::Near(pixel, kPalette[i], 24)) return i;
    return -1;
}

TEST(Soak, ANewVersionEveryMinuteForADayShowsEachWholeAndHoldsWhatTheFirstHourHeld) {
    // Version v: a title photo of colour v and every activity photo of colour v + 3, received as a
    // device receives a version (its files, then its manifest, then the link), without the
    // writer's syncs, which would make the day's real time the disk's.
    const auto publish = [](const std::filesystem::path& content, int v, std::filesystem::path& folder) {
        namespace fs = std::filesystem;
        std::string error;
        const auto layout = kelversions::FindLayout(content, error);
        ASSERT_TRUE(layout && layout->versioned) << error;
        folder = kelversions::VersionFolder(*layout, layout->number + 1);
        fs::create_directory(folder);
        for (const auto& e : fs::directory_iterator(layout->current))
            if (e.path().filename() != kelversions::kManifestName) fs::create_hard_link(e.path(), folder / e.path().filename());
        const testsupport::ContentFolder scratch;
        scratch.Photo("t.jpg", 64, 48, kPalette[v % kColours]);
        scratch.Photo("a.jpg", 64, 48, kPalette[(v + 3) % kColours]);
        for (const char* name : {"TitlePhoto.Jpg", "B00001.jpg", "B00002.jpg", "B00003.jpg"}) {
            fs::remove(folder / name);
            fs::copy_file(scratch.Path() / (name[0] == 'T' ? "t.jpg" : "a.jpg"), folder / name);
        }
        ASSERT_TRUE(kelversions::WriteManifest(folder, error)) << error;
        fs::create_symlink(fs::path(kelversions::kVersionsFolder) / folder.filename(), content.parent_path() / "next");
        fs::rename(content.parent_path() / "next", content);
        // The device keeps the last few, as the writer does.
        if (layout->number > kelversions::kKeep) fs::remove_all(kelversions::VersionFolder(*layout, layout->number - kelversions::kKeep));
    };
    if (!InOwnFolder([&](const ContentFolder& c) {
            c.Sound("TitleSound.wav");
            c.Sound("NuGörViDet.wav");
            for (int n = 1; n <= 3; ++n) c.Bytes("B" + IntText5(n).ToUtf8() + ".txt", "Aktivitet " + std::to_string(n));
            std::string error;
            c.Photo("TitlePhoto.Jpg", 64, 48, kPalette[0]);
            for (int n = 1; n <= 3; ++n) c.Photo("B" + IntText5(n).ToUtf8() + ".jpg", 64, 48, kPalette[3]);
            ASSERT_TRUE(kelversions::Init(c.Path(), error)) << error;
        }))
        return;
    const std::filesystem::path content =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "UserData";
    RunningApp app;
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> x(0, 479);
    std::uniform_int_distribution<int> y(0, 639);
    std::exponential_distribution<double> gapSeconds(1.0 / 30.0);
    int version = 0, switches = 0, mixes = 0, screensChecked = 0;
    // Whether the screen shown now comes from one version only: the title photo's colour, then
    // the activity photo's, three apart.
    const auto check = [&] {
        CKelVamoraModule* module = app.view->m_pModule;
        if (module->m_nState != CKelVamoraModule::STATE_TITLE) return;
        const int title = PaletteIndex(testsupport::ScreenPixel(240, 300));
        app.Tap(240, 300);
        const int activity = PaletteIndex(testsupport::ScreenPixel(240, 180));
        ++screensChecked;
        if (title < 0 || activity != (title + 3) % kColours) ++mixes;
        app.Tap(240, 600);
    };
    const auto minute = [&] {
        const std::uint64_t end = platform::GetClock().NowMs() + 60 * 1000;
        std::filesystem::path folder;
        publish(content, ++version, folder);
        // Made ready in the background, in real time; then the minute is lived on the manual clock.
        // A version made ready before and not yet shown is still ready until the watch sees this one.
        CKelVamoraModule* before = app.view->m_pModule;
        const auto readyOrShown = [&] {
            const CKelContentWatch& watch = *app.view->m_pContentWatch;
            return app.view->m_pModule != before || (watch.IsReady() && watch.Candidate() == folder);
        };
        for (int i = 0; i < 5000 && !readyOrShown(); ++i) {
            app.Settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (;;) {
            app.Settle();
            if (app.view->m_pModule != before) {
                ++switches;
                before = app.view->m_pModule;
                check();
            }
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
    const auto titleScreen = [&] {
        if (app.view->m_pModule->m_nState != CKelVamoraModule::STATE_TITLE) app.Tap(240, 600);
        InvalidateRect(app.view->m_hWnd, nullptr, FALSE);
        app.Settle();
    };
    for (int m = 0; m < 60; ++m) minute();
    titleScreen();
    const Holdings first = Take();
    const int switchesFirstHour = switches;
    for (int m = 60; m < 24 * 60; ++m) minute();
    titleScreen();
    const Holdings last = Take();
    std::printf("versions published %d, shown %d (%d in the first hour), screens checked %d, mixed %d\n"
                "after the first hour: %s\nafter 24 hours:       %s\n",
                version, switches, switchesFirstHour, screensChecked, mixes, Describe(first).c_str(),
                Describe(last).c_str());
    EXPECT_EQ(mixes, 0);
    // A version that arrives while an activity stays on screen the whole minute is passed over for
    // the next one: the user sees the newest at the next title screen.
    EXPECT_GT(switches, version / 2) << "the versions reach the screen";
    EXPECT_EQ(last.timers, first.timers);
    EXPECT_EQ(last.gdiObjects, first.gdiObjects);
    EXPECT_EQ(last.surfaces, first.surfaces);
    EXPECT_EQ(last.threads, first.threads);
    EXPECT_EQ(last.files, first.files);
    EXPECT_LE(last.heap, first.heap + 64 * 1024) << Describe(first) << "\n" << Describe(last);
}

}  // namespace
