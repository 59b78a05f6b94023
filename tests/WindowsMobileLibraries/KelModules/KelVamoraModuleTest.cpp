/*
 * Tests the module that shows a title screen, a shuffled series of activities and a red bar. A
 * fixture fills a content folder with photos, captions and sounds, builds the module over the test
 * windows and display, and then drives it with taps, paints and a manual clock. Taps change the
 * state and post redraw messages, which TakeRedraws drains from the view's queue. Paints arm one
 * timer whose chain plays sounds; TakeSounds collects them with their offset from MarkTime. A
 * watched application records each wait cursor call, and a second fixture gathers the notice lines
 * the module writes while it loads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "WindowsMobileLibraries/KelGraphics/KelButtonPanel.h"
#include "WindowsMobileLibraries/KelMath/WM_KelRandomGenerators.h"
#include "WindowsMobileLibraries/KelModules/KelVamoraModule.h"
#include "app/VamoraMessages.h"
#include "platform/core/notice.h"
#include "platform/fs/fs.h"
#include "platform/sound/sound.h"
#include "platform/win/win.h"
#include "tests/support/GraphicsFixture.h"
#include "tests/support/ModuleRuns.h"

using testsupport::ContentFolder;
using testsupport::GraphicsTest;

namespace {

// The application object, watched where the module turns its wait cursor on and off.
struct WaitCursorCall {
    // The argument DoWaitCursor received; the construction test expects 1 when the cursor turns on
    // and -1 when it turns off.
    int code;
    bool panelsMade;  // the title panel existed at the call
    // The module's m_nLowerY at the call, or -1 while no module is registered in g_pModule.
    int lowerY;
};
// Filled by CWatchedApp and cleared in each SetUp, so a test sees only the calls made during its
// own construction.
std::vector<WaitCursorCall> g_waitCursor;

class CWatchedApp : public CWinApp {
public:
    // Records what g_pModule holds at the moment of the call, then passes the code on to the base
    // class so its count still rises and falls.
    void DoWaitCursor(int nCode) override {
        g_waitCursor.push_back({nCode, g_pModule && g_pModule->m_pTitlePanel, g_pModule ? g_pModule->m_nLowerY : -1});
        CWinApp::DoWaitCursor(nCode);
    }
};
// Declared at namespace scope; WaitCursorCount on it must be back at 0 once construction ends.
CWatchedApp g_app;

using testsupport::ReferenceOrder;
using testsupport::Sounds;

// A start second whose order of three is (2, 0, 1).
std::int64_t SecondGiving201() { return testsupport::SecondGiving({2, 0, 1}); }

// Builds names such as B00003.jpg from a prefix, a number and an extension, with the number
// written as five digits.
std::string Name(const char* prefix, int n, const char* extension) {
    return prefix + IntText5(n).ToUtf8() + extension;
}

class ModuleTest : public GraphicsTest {
protected:
    void SetUp() override {
        // Set before the base fixture's SetUp runs, so whatever that SetUp starts already sees
        // sound turned off; requested sounds are still checked through TakeSounds.
        setenv("VAMORA_SOUND", "off", 1);
        GraphicsTest::SetUp();
        // Time moves only through RunFor, Advance and SetUnixSeconds, so timer offsets and the
        // start second are exact.
        m_clock = &platform::UseManualClock();
        // Drops sounds recorded by earlier tests so the first TakeSounds of this test starts
        // empty.
        platform::sound::ClearRecord();
        g_waitCursor.clear();
    }
    void TearDown() override {
        // The module goes first, while the windows and display it was handed still exist.
        m_module.reset();
        GraphicsTest::TearDown();
    }

    // n activities with photos, captions and "B" sounds, a title photo and the title sounds.
    void MakeContent(int n) {
        m_content.Photo("TitlePhoto.Jpg", 64, 48, 0x00FFD700);
        m_content.Bytes("TitlePhoto.txt", "Hej");
        m_content.Sound("TitleSound.wav");
        // The confirmation sound, which a tap on the activity photo plays.
        m_content.Sound("NuGörViDet.wav");
        for (int i = 1; i <= n; ++i) {
            // Activity photos differ only in their blue channel, 40 steps per number, so activity
            // 3 has blue 120.
            m_content.Photo(Name("B", i, ".jpg"), 64, 48, RGB(0, 0, 40 * i));
            m_content.Bytes(Name("B", i, ".txt"), "Aktivitet " + std::to_string(i));
            m_content.Sound(Name("B", i, ".wav"));
        }
    }

    void Construct() {
        // The new module is made before any earlier one is released, so tests that build in a loop
        // reset m_module themselves.
        m_module = std::make_unique<CKelVamoraModule>(&m_windows->viewWnd, m_display.get(), m_content.Folder());
    }

    // The redraw requests posted to the view since the last call.
    int TakeRedraws() {
        int count = 0;
        MSG msg{};
        // Removes only WM_REDRAW messages for the view and leaves every other message in the
        // queue.
        while (PeekMessageW(&msg, m_windows->view, WM_REDRAW, WM_REDRAW, PM_REMOVE)) {
            // Every redraw request must carry zero in both parameters.
            EXPECT_EQ(msg.wParam, 0u);
            EXPECT_EQ(msg.lParam, 0);
            ++count;
        }
        return count;
    }

    // The sounds asked for since the last call: file name and time after start.
    Sounds TakeSounds() { return testsupport::TakeSounds(m_start); }
    // Sound times reported by TakeSounds are counted from this instant.
    void MarkTime() { m_start = platform::GetClock().NowMs(); }

    platform::ManualClock* m_clock = nullptr;
    std::unique_ptr<CKelVamoraModule> m_module;
    // Clock milliseconds at the last MarkTime; 0 until a test calls it.
    std::uint64_t m_start = 0;
};

TEST_F(ModuleTest, ConstructionLoadsTheContentIntoThreePanels) {
    MakeContent(3);
    Construct();
    CKelVamoraModule& m = *m_module;
    EXPECT_EQ(g_pModule, &m);
    EXPECT_EQ(m.m_pView, &m_windows->viewWnd);
    EXPECT_EQ(m.m_pDirectDraw, m_display.get());
    EXPECT_EQ(m.m_strFolder, m_content.Folder());
    // No timer exists before the first paint.
    EXPECT_EQ(m.m_nTimerID, 0u);
    EXPECT_EQ(m.m_nState, CKelVamoraModule::STATE_TITLE);
    EXPECT_EQ(m.m_nCount, 3);
    EXPECT_EQ(m.m_nCurrent, 0);
    EXPECT_TRUE(m.m_bSound);
    // Row 420 is both where the bar panel starts and where taps stop counting as upper ones.
    EXPECT_EQ(m.m_nLowerY, 420);
    EXPECT_EQ(m.m_nCaptionBaseY, 400);

    struct Row {
        const char* what;
        CKelButtonPanel* panel;
        int count;
        bool showCaptions;
        CPoint position;
        CSize size;
    };
    // Title at y 135 and series at the top, both 480 by 360; the bar starts at row 420 and is 220
    // high, reaching row 640. Only the series panel has captions off.
    const Row rows[] = {{"title", m.m_pTitlePanel, 1, true, CPoint(0, 135), CSize(480, 360)},
                        {"series", m.m_pSeriesPanel, 3, false, CPoint(0, 0), CSize(480, 360)},
                        {"bar", m.m_pBarPanel, 1, true, CPoint(0, 420), CSize(480, 220)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NE(row.panel, nullptr);
        EXPECT_EQ(row.panel->m_frameColor, 0x005A5A5Au);
        EXPECT_TRUE(row.panel->m_framed);
        EXPECT_EQ(row.panel->m_showCaptions, row.showCaptions);
        ASSERT_EQ(row.panel->GetCount(), row.count);
        // Each button carries the same frame colour and framing as its panel.
        for (int i = 0; i < row.count; ++i) {
            CKelImageButton* b = row.panel->GetButton(i);
            EXPECT_EQ(b->m_position, row.position);
            EXPECT_EQ(b->m_displaySize, row.size);
            EXPECT_EQ(b->m_frameColor, 0x005A5A5Au);
            EXPECT_TRUE(b->m_framed);
        }
    }
    EXPECT_EQ(m.m_pTitlePanel->GetImagePath(0), m_content.File("TitlePhoto.jpg"));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(m.m_pSeriesPanel->GetImagePath(k), m_content.File(Name("B", k + 1, ".jpg")));
        EXPECT_EQ(m.m_pSeriesPanel->GetButton(k)->m_caption, CString::FromUtf8("Aktivitet " + std::to_string(k + 1)));
    }
    // The bar is painted red once; the series photos carry no caption ink.
    EXPECT_EQ(testsupport::SurfacePixels(m.m_pBarPanel->GetButton(0)),
              std::vector<std::uint32_t>(480 * 220, 0x00FF0000));
    for (std::uint32_t p : testsupport::SurfacePixels(m.m_pSeriesPanel->GetButton(0))) ASSERT_NE(p, 0x00010101u);

    // The wait cursor is on from before the panels are made until the end.
    ASSERT_EQ(g_waitCursor.size(), 2u);
    EXPECT_EQ(g_waitCursor[0].code, 1);
    EXPECT_FALSE(g_waitCursor[0].panelsMade);
    // Taken before the module lays itself out, so the lower row is not yet 420.
    EXPECT_NE(g_waitCursor[0].lowerY, 420);
    EXPECT_EQ(g_waitCursor[1].code, -1);
    EXPECT_TRUE(g_waitCursor[1].panelsMade);
    // The on and off calls balance, so the application's count is back to zero.
    EXPECT_EQ(g_app.WaitCursorCount(), 0);

    // Nothing is drawn and no timer runs until the first paint.
    EXPECT_EQ(TakeRedraws(), 0);
    // Thirty seconds pass without a paint, and no sound plays, because the timer chain only starts
    // from Paint.
    platform::RunFor(30000);
    EXPECT_TRUE(TakeSounds().empty());
}

TEST_F(ModuleTest, OrderIsTheGeneratorsDrawsFromTheStartSecond) {
    struct Row {
        int n;
        std::int64_t seconds;
    };
    std::vector<Row> rows;
    // Each n is tried with seconds whose seeds wrap to negative and to positive values, and with
    // the epoch itself.
    for (int n : {0, 1, 2, 3, 7, 25}) {
        // Seconds whose seeds wrap to negative and positive values, and the epoch itself.
        for (std::int64_t t : {std::int64_t{0}, std::int64_t{1}, std::int64_t{214748}, std::int64_t{1'700'000'000},
                               std::int64_t{1'700'000'001}, std::int64_t{4'294'967'295}, std::int64_t{4'294'967'296 + 5}})
            rows.push_back({n, t});
    }
    int made = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.n << " activities at " << row.seconds);
        // n only grows along the rows, so made carries over; for n 25 only photos 8 to 25 are
        // added after the seven made for n 7.
        for (; made < row.n; ++made) m_content.Photo(Name("B", made + 1, ".jpg"), 4, 3, 0);
        m_clock->SetUnixSeconds(row.seconds);
        // Built after the clock is set, because the order is drawn from the second the module
        // starts in.
        Construct();
        std::vector<int> order;
        for (int i = 0; i < m_module->m_arrOrder.GetSize(); ++i) order.push_back(m_module->m_arrOrder[i]);
        EXPECT_EQ(order, ReferenceOrder(row.seconds, row.n));
        // Besides matching the reference, the order must be a permutation of 0 to n-1: after
        // sorting, position i holds i.
        std::vector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < row.n; ++i) EXPECT_EQ(sorted[static_cast<std::size_t>(i)], i);
        // Released in the loop, so the next row builds a fresh module.
        m_module.reset();
    }
}

TEST_F(ModuleTest, OrderDependsOnlyOnTheStartSecond) {
    for (int i = 1; i <= 12; ++i) m_content.Photo(Name("B", i, ".jpg"), 4, 3, 0);
    m_clock->SetUnixSeconds(1'712'345'678);
    Construct();
    const std::vector<int> first = [&] {
        std::vector<int> v;
        for (int i = 0; i < 12; ++i) v.push_back(m_module->m_arrOrder[i]);
        return v;
    }();
    m_module.reset();
    m_clock->Advance(999);  // still the same second
    Construct();
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m_module->m_arrOrder[i], first[static_cast<std::size_t>(i)]);
    // Pinned by value, so that a change of the generator or of the draw shows up.
    EXPECT_EQ(first, (std::vector<int>{7, 0, 8, 10, 2, 9, 4, 11, 6, 3, 5, 1}));
    // The reference helper must give the same pinned values, so the helper is checked along with
    // the module.
    EXPECT_EQ(first, ReferenceOrder(1'712'345'678, 12));
}

TEST_F(ModuleTest, TapsWalkTheOrderAndWrapAround) {
    MakeContent(3);
    // This second gives the order (2, 0, 1), so the first activity shown is index 2.
    m_clock->SetUnixSeconds(SecondGiving201());
    Construct();
    CKelVamoraModule& m = *m_module;
    ASSERT_EQ(m.m_arrOrder.GetSize(), 3);
    ASSERT_EQ(m.m_arrOrder[0], 2);
    struct Step {
        int y;
        int state;
        int current;
        int redraws;
        int shown;  // index of the activity on screen, -1 for the title screen
    };
    const int T = CKelVamoraModule::STATE_TITLE;
    const int S = CKelVamoraModule::STATE_SUGGESTION;
    // An upper tap on the title shows the current activity and asks for one redraw; on a
    // suggestion it only confirms. A lower tap returns to the title and advances m_nCurrent,
    // wrapping at the count: from 2, the tap at 639 gives 0.
    const Step steps[] = {
        {100, S, 0, 1, 2},   // shows index 2, whose files carry number 3
        {300, S, 0, 0, 2},   // the photo: confirmation only
        {500, T, 1, 1, -1},  // the bar: back to the title, on to the next
        {500, T, 1, 0, -1},  // the lower region of the title screen: nothing
        {100, S, 1, 1, 0},
        {600, T, 2, 1, -1},
        {0, S, 2, 1, 1},
        {639, T, 0, 1, -1},  // wraps to the first again
        {419, S, 0, 1, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "tap at y " << step.y);
        // x stays at the middle of the screen, so only y decides each step.
        m.OnTap(0, 240, step.y);
        EXPECT_EQ(m.m_nState, step.state);
        EXPECT_EQ(m.m_nCurrent, step.current);
        EXPECT_EQ(TakeRedraws(), step.redraws);
        if (step.shown >= 0) {
            // The activity on screen is found through the order, not from m_nCurrent itself.
            EXPECT_EQ(m.m_arrOrder[m.m_nCurrent], step.shown);
        }
    }
}

TEST_F(ModuleTest, TheLowerRegionStartsAtRow420) {
    MakeContent(2);
    Construct();
    struct Row {
        int state;
        int y;
        int nextState;
        int redraws;
        bool confirmation;
    };
    const int T = CKelVamoraModule::STATE_TITLE;
    const int S = CKelVamoraModule::STATE_SUGGESTION;
    // 419 is the last upper row and 420 the first lower one; -5 and 5000 show that rows off the
    // screen still fall on their side.
    const Row rows[] = {{T, 419, S, 1, false}, {T, 420, T, 0, false}, {S, 419, S, 0, true}, {S, 420, T, 1, false},
                        {T, -5, S, 1, false},  {S, 5000, T, 1, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "state " << row.state << ", y " << row.y);
        // The state is set directly rather than reached by tapping, so each row starts from the
        // state it names.
        m_module->m_nState = row.state;
        m_module->m_nCurrent = 0;
        m_module->OnTap(MK_LBUTTON, -100, row.y);  // x and the flags play no part
        EXPECT_EQ(m_module->m_nState, row.nextState);
        EXPECT_EQ(TakeRedraws(), row.redraws);
        // Waits until the sound side is idle, so a confirmation asked for by the tap is recorded
        // before it is counted.
        platform::sound::WaitIdle();
        EXPECT_EQ(TakeSounds().size(), row.confirmation ? 1u : 0u);
    }
}

TEST_F(ModuleTest, WithoutActivitiesAnUpperTapKeepsTheTitleScreen) {
    m_content.Photo("TitlePhoto.Jpg", 64, 48, 0x00FFD700);
    m_content.Sound("TitleSound.wav");
    Construct();
    EXPECT_EQ(m_module->m_nCount, 0);
    EXPECT_EQ(m_module->m_arrOrder.GetSize(), 0);
    // The paint starts the title sound's chain.
    m_module->Paint();
    MarkTime();
    platform::RunFor(1000);
    // The first title sound comes 1000 ms after the paint.
    EXPECT_EQ(TakeSounds(), (Sounds{{"TitleSound.wav", 1000}}));
    m_module->OnTap(0, 100, 100);
    EXPECT_EQ(m_module->m_nState, CKelVamoraModule::STATE_TITLE);
    EXPECT_EQ(TakeRedraws(), 0);
    // The upper tap left the title sound's chain as it was; a tap on the lower region still stops it.
    platform::RunFor(16000);
    // 16000 ms more bring the clock to 17000 after MarkTime; the title sound repeats every 8000
    // ms, at 9000 and then 17000.
    EXPECT_EQ(TakeSounds(), (Sounds{{"TitleSound.wav", 9000}, {"TitleSound.wav", 17000}}));
    // y 500 lies in the lower region.
    m_module->OnTap(0, 100, 500);
    platform::RunFor(30000);
    EXPECT_TRUE(TakeSounds().empty());
}

TEST_F(ModuleTest, SoundsFollowEachPaintOnTheirTimers) {
    MakeContent(3);
    m_clock->SetUnixSeconds(SecondGiving201());
    Construct();

    m_module->Paint();  // the title screen
    MarkTime();
    platform::RunFor(17500);
    // Running 17500 ms includes the play at 17000 but not the next one, which would come at 25000.
    EXPECT_EQ(TakeSounds(), (Sounds{{"TitleSound.wav", 1000}, {"TitleSound.wav", 9000}, {"TitleSound.wav", 17000}}));

    // An upper tap stops the chain; the redraw it asks for starts the activity's.
    m_module->OnTap(0, 10, 10);
    platform::RunFor(10000);
    EXPECT_TRUE(TakeSounds().empty());
    m_module->Paint();
    MarkTime();
    platform::RunFor(40300);
    // The activity sound comes 200 ms after its paint and then every 20000 ms.
    EXPECT_EQ(TakeSounds(), (Sounds{{"B00003.wav", 200}, {"B00003.wav", 20200}, {"B00003.wav", 40200}}));

    // A tap on the photo confirms at once, and the activity sound stays away until a repaint.
    MarkTime();
    m_module->OnTap(0, 10, 10);
    platform::RunFor(60000);
    // The confirmation plays at the tap's own instant, offset 0, and nothing else plays for a
    // whole minute.
    EXPECT_EQ(TakeSounds(), (Sounds{{"NuGörViDet.wav", 0}}));
    m_module->Paint();
    MarkTime();
    platform::RunFor(200);
    EXPECT_EQ(TakeSounds(), (Sounds{{"B00003.wav", 200}}));

    // The bar: the title again, then the next activity of the order, index 0.
    m_module->OnTap(0, 10, 500);
    m_module->Paint();
    m_module->OnTap(0, 10, 10);
    m_module->Paint();
    MarkTime();
    platform::RunFor(200);
    EXPECT_EQ(m_module->m_arrOrder[m_module->m_nCurrent], 0);
    EXPECT_EQ(TakeSounds(), (Sounds{{"B00001.wav", 200}}));
}

TEST_F(ModuleTest, ActivitySoundFallsBackToTheLSound) {
    struct Row {
        const char* what;
        bool b;
        bool l;
        const char* played;
    };
    // The B sound is preferred; without it the L name is used, even when no file by that name
    // exists.
    const Row rows[] = {{"both", true, true, "B00001.wav"},
                        {"only L", false, true, "L00001.wav"},
                        {"neither: the L name is asked for all the same", false, false, "L00001.wav"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ContentFolder folder;
        folder.Photo("B00001.jpg", 4, 3, 0);
        if (row.b) folder.Sound("B00001.wav");
        if (row.l) folder.Sound("L00001.wav");
        m_module = std::make_unique<CKelVamoraModule>(&m_windows->viewWnd, m_display.get(), folder.Folder());
        // An upper tap first, so the paint that follows starts the activity's chain and not the
        // title's.
        m_module->OnTap(0, 0, 0);
        m_module->Paint();
        MarkTime();
        // 20200 ms catch the first play at 200 and the second at 20200.
        platform::RunFor(20200);
        EXPECT_EQ(TakeSounds(), (Sounds{{row.played, 200}, {row.played, 20200}}));
        m_module.reset();
    }
}

TEST_F(ModuleTest, TheActivitySoundIsChosenAtEachPlay) {
    // Only the L sound at start; the B sound appears while the activity is shown.
    m_content.Photo("B00001.jpg", 4, 3, 0);
    m_content.Sound("L00001.wav");
    Construct();
    m_module->OnTap(0, 0, 0);
    m_module->Paint();
    MarkTime();
    platform::RunFor(200);
    EXPECT_EQ(TakeSounds(), (Sounds{{"L00001.wav", 200}}));
    // Added after construction and after the first play; the next play picks it up, so the file is
    // chosen at each play and not once at the start.
    m_content.Sound("B00001.wav");
    platform::RunFor(20000);
    EXPECT_EQ(TakeSounds(), (Sounds{{"B00001.wav", 20200}}));
}

TEST_F(ModuleTest, ATimerNoLongerRecordedFiresWithoutEffect) {
    MakeContent(1);
    Construct();
    m_module->Paint();
    const UINT recorded = m_module->m_nTimerID;
    ASSERT_NE(recorded, 0u);
    // A timer of the chain's kind that the module does not know about.
    const UINT_PTR stray = SetTimer(nullptr, 0, 100, TimerProc);
    MarkTime();
    platform::RunFor(900);
    EXPECT_TRUE(TakeSounds().empty());
    EXPECT_EQ(m_module->m_nTimerID, recorded);
    EXPECT_TRUE(KillTimer(nullptr, stray));  // it was neither killed nor replaced
    platform::RunFor(100);
    // The recorded chain still plays on time, at 1000.
    EXPECT_EQ(TakeSounds(), (Sounds{{"TitleSound.wav", 1000}}));

    // Without a module the callback does nothing at all.
    const UINT current = m_module->m_nTimerID;
    m_module.reset();
    EXPECT_EQ(g_pModule, nullptr);
    // The callback is called by hand with the id that was current before the reset.
    TimerProc(nullptr, WM_TIMER, current, 0);
    EXPECT_TRUE(TakeSounds().empty());
}

TEST_F(ModuleTest, ARepaintReplacesThePendingTimer) {
    MakeContent(1);
    Construct();
    m_module->Paint();
    const UINT first = m_module->m_nTimerID;
    platform::RunFor(500);
    // A paint 500 ms into the chain kills the pending timer and arms a new one.
    m_module->Paint();
    EXPECT_NE(m_module->m_nTimerID, first);
    EXPECT_FALSE(KillTimer(nullptr, first));  // already gone
    MarkTime();
    platform::RunFor(1000);
    // Measured from the second paint: the title sound comes 1000 ms after it, not 500 ms as the
    // first timer would have given.
    EXPECT_EQ(TakeSounds(), (Sounds{{"TitleSound.wav", 1000}}));
}

TEST_F(ModuleTest, APaintWhileTheViewIsCoveredChangesNoScreenPixelButStillArmsTheSound) {
    MakeContent(1);
    Construct();
    m_module->Paint();
    // Another window in front: the drawing phases are refused and the present does nothing. The
    // screen is compared away from that window, which paints itself.
    const CRect away(0, 300, 480, 640);
    const std::vector<std::uint32_t> shown = testsupport::ScreenRegion(away).pixels;
    // The covering window lies between rows 100 and 200, above the compared region that starts at
    // row 300.
    m_windows->MakeOther(CRect(100, 100, 200, 200));
    // The upper tap switches to a suggestion, so this paint would draw the activity if the view
    // were not covered.
    m_module->OnTap(0, 240, 100);
    m_module->Paint();
    EXPECT_EQ(testsupport::ScreenRegion(away).pixels, shown);
    EXPECT_NE(m_module->m_nTimerID, 0u);
    MarkTime();
    platform::RunFor(200);
    EXPECT_EQ(TakeSounds().size(), 1u);  // the activity's sound, on time all the same
}

TEST_F(ModuleTest, DestructionKillsTheTimerAndDeletesThePanels) {
    MakeContent(2);
    const int before = CKelDirectDraw::s_instanceCount;
    Construct();
    // One instance more per button: 1 for the title, 2 for the series of two photos, 1 for the
    // bar.
    EXPECT_EQ(CKelDirectDraw::s_instanceCount, before + 1 + 2 + 1);
    m_module->Paint();
    const UINT timer = m_module->m_nTimerID;
    m_module.reset();
    EXPECT_EQ(CKelDirectDraw::s_instanceCount, before);
    EXPECT_EQ(g_pModule, nullptr);
    // Killing the recorded id fails, because the destructor already killed that timer.
    EXPECT_FALSE(KillTimer(nullptr, timer));
    platform::RunFor(10000);
    EXPECT_TRUE(TakeSounds().empty());
}

TEST_F(ModuleTest, TheCallbackFollowsTheModuleConstructedLast) {
    MakeContent(1);
    // Constructed first; Construct then makes a second module, and g_pModule moves to it.
    auto older = std::make_unique<CKelVamoraModule>(&m_windows->viewWnd, m_display.get(), m_content.Folder());
    Construct();
    EXPECT_EQ(g_pModule, m_module.get());
    older.reset();  // not the one g_pModule points to: it stays
    EXPECT_EQ(g_pModule, m_module.get());
    m_module->Paint();
    MarkTime();
    platform::RunFor(1000);
    EXPECT_EQ(TakeSounds(), (Sounds{{"TitleSound.wav", 1000}}));
}

}  // namespace

namespace {

// The plain lines the module's start leaves for the caregiver.
class ContentLines : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        // Every notice line the module writes is kept, in the order it was written.
        platform::notice::SetSink([this](const std::string& line) { m_lines.push_back(line); });
    }
    void TearDown() override {
        // Cleared before ModuleTest::TearDown destroys the module, so nothing written during
        // destruction reaches m_lines.
        platform::notice::SetSink({});
        ModuleTest::TearDown();
    }
    std::string Lines() const {
        std::string all;
        for (const std::string& l : m_lines) all += l;
        return all;
    }
    std::vector<std::string> m_lines;
};

TEST_F(ContentLines, ABadPhotoAGapAndAMissingSoundAreNamedAndSummedUp) {
    MakeContent(4);
    // B00003 cut short, B00004 without a sound, B00005 missing, B00006 and B00007 after the gap.
    const auto whole = platform::fs::ReadFile(m_content.File("B00001.jpg"), 1 << 20);
    ASSERT_TRUE(whole);
    // Half of a valid photo's bytes, so the JPEG stops partway through.
    m_content.Bytes("B00003.jpg", std::string(whole->begin(), whole->begin() + static_cast<long>(whole->size() / 2)));
    std::filesystem::remove(m_content.Path() / "B00004.wav");
    m_content.Photo("B00006.jpg", 64, 48, 0);
    m_content.Photo("B00007.jpg", 64, 48, 0);
    Construct();

    const std::string lines = Lines();
    EXPECT_NE(lines.find("Vamora: B00003.jpg: not shown: the file ends too early\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Vamora: B00006.jpg and 1 more after it: not shown: the series ends at B00005.jpg, "
                         "which is missing\n"),
              std::string::npos)
        << lines;
    // Four numbers before the gap, minus the skipped B00003, leave 3 activities; only B00004 has
    // no sound.
    EXPECT_NE(lines.find("Vamora: title photo TitlePhoto.Jpg, 3 activities (B00001-B00004, B00003 skipped), "
                         "sounds: 2 of 3 (none for B00004)\n"),
              std::string::npos)
        << lines;
    // Said once: a paint and the timers add nothing.
    const std::size_t said = m_lines.size();
    m_module->Paint();
    platform::RunFor(60000);
    // The count of lines is unchanged after a paint and a minute of timers.
    EXPECT_EQ(m_lines.size(), said) << Lines();
}

// A photo skipped after the last button is not where the series ends: the end is the number
// whose file is missing, and the skipped one is named in the summary.
TEST_F(ContentLines, APhotoSkippedAfterTheLastButtonIsNotTheEndOfTheSeries) {
    struct Row {
        const char* name;
        std::vector<int> bad;  // the numbers whose photo cannot be shown
        const char* after;
        const char* summary;
    };
    const Row rows[] = {
        {"the last photo", {3}, "Vamora: B00005.jpg: not shown: the series ends at B00004.jpg, which is missing\n",
         "Vamora: title photo TitlePhoto.Jpg, 2 activities (B00001-B00003, B00003 skipped), sounds: 2 of 2\n"},
        {"every photo", {1, 2, 3}, "Vamora: B00005.jpg: not shown: the series ends at B00004.jpg, which is missing\n",
         "Vamora: title photo TitlePhoto.Jpg, 0 activities (B00001, B00002 and B00003 skipped), sounds: 0 of 0\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MakeContent(3);
        for (int n : row.bad) m_content.Bytes(Name("B", n, ".jpg"), "not a photo");
        // B00005 exists while B00004 does not, so in both rows the series ends at B00004.
        m_content.Photo("B00005.jpg", 64, 48, 0);
        m_lines.clear();
        platform::notice::SetSink([this](const std::string& line) { m_lines.push_back(line); });
        Construct();
        const std::string lines = Lines();
        EXPECT_NE(lines.find(row.after), std::string::npos) << lines;
        EXPECT_NE(lines.find(row.summary), std::string::npos) << lines;
        m_module.reset();
        // MakeContent in the next row rewrites photos 1 to 3 and so undoes this row's bad ones,
        // but B00005 has to be removed here.
        std::filesystem::remove(m_content.Path() / "B00005.jpg");
    }
}

// The series is decoded on other threads while the title photo is, yet the lines come in the
// order the photos are loaded: the title photo first, then the series by number.
TEST_F(ContentLines, PhotosThatCannotBeShownAreNamedInTheOrderTheyAreLoaded) {
    MakeContent(4);
    // A large title photo cut short fails long after a text file among the series would.
    m_content.Photo("TitlePhoto.Jpg", 2000, 1500, 0x00FFD700);
    const auto whole = platform::fs::ReadFile(m_content.File("TitlePhoto.Jpg"), 1 << 24);
    ASSERT_TRUE(whole);
    // Half the bytes of a 2000 by 1500 photo, so it fails only late in decoding.
    m_content.Bytes("TitlePhoto.Jpg", std::string(whole->begin(), whole->begin() + static_cast<long>(whole->size() / 2)));
    m_content.Bytes("B00002.jpg", "hello");
    // An empty file gets its own wording, apart from the text files around it.
    m_content.Bytes("B00003.jpg", "");
    m_content.Bytes("B00004.jpg", "hello");
    Construct();

    std::vector<std::string> notShown;
    for (const std::string& line : m_lines) {
        // Only the not-shown lines are kept, so summary lines do not disturb the order being
        // checked.
        if (line.find(": not shown: ") != std::string::npos) notShown.push_back(line);
    }
    const std::vector<std::string> expected = {
        "Vamora: TitlePhoto.Jpg: not shown: the file ends too early\n",
        "Vamora: B00002.jpg: not shown: it is not a JPEG or PNG photo\n",
        "Vamora: B00003.jpg: not shown: the file is empty\n",
        "Vamora: B00004.jpg: not shown: it is not a JPEG or PNG photo\n",
    };
    EXPECT_EQ(notShown, expected) << Lines();
}

TEST_F(ContentLines, EachKindOfUnusableFileHasItsOwnWords) {
    struct Row {
        const char* name;
        std::function<void(const ContentFolder&)> make;
        const char* line;
    };
    const Row rows[] = {
        {"a text file as a photo", [](const ContentFolder& c) { c.Bytes("B00002.jpg", "hello"); },
         "Vamora: B00002.jpg: not shown: it is not a JPEG or PNG photo\n"},
        {"an empty photo", [](const ContentFolder& c) { c.Bytes("B00002.jpg", ""); },
         "Vamora: B00002.jpg: not shown: the file is empty\n"},
        {"a folder as a photo",
         [](const ContentFolder& c) {
             std::filesystem::remove(c.Path() / "TitlePhoto.Jpg");
             std::filesystem::create_directory(c.Path() / "TitlePhoto.Jpg");
         },
         "Vamora: TitlePhoto.Jpg: not shown: it is a folder, not a photo\n"},
        {"a caption over 100 bytes", [](const ContentFolder& c) { c.Bytes("B00001.txt", std::string(101, 'a')); },
         "Vamora: B00001.txt: cut short: only its first 100 bytes are shown\n"},
        {"a caption with a zero byte", [](const ContentFolder& c) { c.Bytes("B00001.txt", std::string("ab\0cd", 5)); },
         "Vamora: B00001.txt: cut short: the text stops at a zero byte\n"},
        {"a text file as a sound", [](const ContentFolder& c) { c.Bytes("B00001.wav", "RIFF"); },
         "Vamora: B00001.wav: not played: it is not a WAV file\n"},
        {"a WAV whose size is a lie",
         [](const ContentFolder& c) {
             std::string wav = "RIFF\xF0\xFF\xFF\x7FWAVE";  // claims 2 GB
             c.Bytes("TitleSound.wav", wav);
         },
         "Vamora: TitleSound.wav: not played: the WAV file is damaged"},
        {"no sounds at all",
         [](const ContentFolder& c) {
             // All four sounds go, leaving both activities without a sound and no title or
             // confirmation sound.
             for (const char* n : {"B00001.wav", "B00002.wav", "TitleSound.wav", "NuGörViDet.wav"})
                 std::filesystem::remove(c.Path() / n);
         },
         "sounds: 0 of 2 (none for B00001 and B00002), no title sound, no confirmation sound\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ContentFolder folder;
        folder.Photo("TitlePhoto.Jpg", 64, 48, 0x00FFD700);
        folder.Sound("TitleSound.wav");
        folder.Sound("NuGörViDet.wav");
        folder.Photo("B00001.jpg", 64, 48, 0);
        folder.Sound("B00001.wav");
        folder.Photo("B00002.jpg", 64, 48, 0);
        folder.Sound("B00002.wav");
        // Each row changes the otherwise complete folder in exactly one way.
        row.make(folder);
        m_lines.clear();
        platform::notice::SetSink([this](const std::string& line) { m_lines.push_back(line); });
        m_module = std::make_unique<CKelVamoraModule>(&m_windows->viewWnd, m_display.get(), folder.Folder());
        EXPECT_NE(Lines().find(row.line), std::string::npos) << Lines();
        m_module.reset();
    }
}

TEST_F(ContentLines, AFolderThatCannotBeUsedIsSaidBeforeTheSummary) {
    const std::filesystem::path root = m_content.Path();
    struct Row {
        const char* name;
        std::function<void()> make;
        const char* line;
    };
    const Row rows[] = {
        {"missing", [&] { std::filesystem::remove_all(root); }, "is missing: there is nothing to show\n"},
        {"a file", [&] {
             std::filesystem::remove_all(root);
             // The content folder's path now names a plain file holding one byte.
             std::ofstream(root) << "x";
         }, "is a file, not the content folder: there is nothing to show\n"},
        {"empty", [&] { std::filesystem::remove_all(root); std::filesystem::create_directory(root); }, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.make();
        m_lines.clear();
        platform::notice::SetSink([this](const std::string& line) { m_lines.push_back(line); });
        Construct();
        // A folder problem gives one line before the summary; an empty folder gives only the
        // summary.
        ASSERT_EQ(m_lines.size(), row.line ? 2u : 1u) << Lines();
        if (row.line) {
            EXPECT_NE(m_lines[0].find(row.line), std::string::npos) << m_lines[0];
        }
        EXPECT_EQ(m_lines.back(),
                  "Vamora: no title photo (TitlePhoto.Jpg), 0 activities (no B00001.jpg that can be shown), "
                  "sounds: 0 of 0, no title sound, no confirmation sound\n");
        m_module.reset();
        // Each row removes root again, so the next row's make starts from nothing.
        std::filesystem::remove_all(root);
    }
    // Recreated after the loop, so the content folder exists again as an empty folder.
    std::filesystem::create_directory(root);
}

}  // namespace
