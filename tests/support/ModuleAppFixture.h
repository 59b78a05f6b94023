// The whole program on a content folder of a test's own: the program finds its content beside
// its executable, so the test runs again in a process of its own, started from a hard link of the
// test executable in a folder that holds the test's UserData. There the program is started as
// its entry starts it, tapped through the device, and its screen and sounds are read back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "WindowsMobileLibraries/KelModules/KelVamoraModule.h"
#include "app/VamoraView.h"
#include "platform/core/wintypes.h"
#include "tests/support/ContentFiles.h"
#include "tests/support/ModuleRuns.h"
#include "tests/support/Pictures.h"
#include "tests/support/ScreenPixels.h"

namespace testsupport {

// In the test's own process: makes a folder beside this executable with a hard link of it and a
// UserData made by `make`, runs the current test there, reports its result and returns false.
// In the process so started: returns true, and the test body goes on.
bool InOwnFolder(const std::function<void(const ContentFolder&)>& make);

// The device screen, 0x00RRGGBB with the top byte masked.
using Screen = Pixels;
inline Screen ReadScreen() { return ScreenImage(); }

inline bool AllIn(const Screen& s, CRect area, std::uint32_t pixel) { return InkBox(s, area, pixel).Empty(); }

// The program, started as its entry starts it, on the device's headless or window back end.
class RunningApp {
public:
    explicit RunningApp(std::int64_t startSecond = 1'700'000'000, const char* screen = "480x640",
                        const char* backend = "headless");
    ~RunningApp();
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    // Dispatches what is ready, with the paint a redraw request brings about.
    void Settle();
    // A tap through the device, settled; the sound times count from here.
    void Tap(int x, int y);
    void MarkTime();
    // The sounds asked for since the last call: file name, milliseconds after the last mark.
    Sounds TakeSounds() { return testsupport::TakeSounds(m_start); }

    CVamoraView* view = nullptr;
    CKelVamoraModule* module = nullptr;
    // Off: no debug assertion may fail from the start to the close. A test of a screen the
    // program cannot lay out whole sets it.
    bool assertionsExpected = false;

private:
    CWnd* m_frame = nullptr;
    int m_assertionsAtStart = 0;
    std::uint64_t m_start = 0;
};

}  // namespace testsupport
