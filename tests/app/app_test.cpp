/*
 * Tests the program's document, frame and view on the platform layer. A fixture opens the single
 * document with a view subclass that records every message passed to default processing. It waits
 * for the kiosk guard's watch thread, then captures traced lines, so each test can check what a
 * message drew, invalidated, traced or handed on. Other tests start the whole application headless
 * to check start-up, the kiosk hold that closes it, commands routed through the frame and the
 * About box layout. The last ones check the resource tables and creating classes by name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/AboutDlg.h"
#include "app/MainFrm.h"
#include "app/Vamora.h"
#include "app/VamoraDoc.h"
#include "app/VamoraResources.h"
#include "app/VamoraView.h"
#include "app/resource.h"
#include "WindowsMobileLibraries/KelModules/KelVamoraModule.h"
#include "SuperLibraries/KelDirectDraw/KelDirectDrawGraphics.h"
#include "WindowsMobileLibraries/KelModules/KelVamoraModule.h"
#include "tests/support/DisplayFixture.h"
#include "platform/com/com.h"
#include "platform/core/clock.h"
#include "platform/core/trace.h"
#include "platform/device/device.h"
#include "platform/gdi/screen.h"
#include "platform/mfc/afxwin.h"
#include "platform/shell/shell.h"

namespace {

// This is global because the view's override cannot reach the fixture; SetUp clears it once
// start-up is done.
std::vector<UINT> g_defaults;  // messages that reached default processing

// The program's view, watched where it hands a message to default processing.
class CWatchedView : public CVamoraView {
    DECLARE_DYNCREATE(CWatchedView)
public:
    // Records the message and then hands it on unchanged, so the view behaves as it would
    // unwatched.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        g_defaults.push_back(message);
        return CVamoraView::DefWindowProc(message, wParam, lParam);
    }
};
// Lets the document template create the watched view through its runtime class in place of
// CVamoraView.
IMPLEMENT_DYNCREATE(CWatchedView, CVamoraView)

std::vector<std::uint32_t> ScreenPixels() {
    // Returns a copy taken under the screen's mutex, so a "before" snapshot stays as it was while
    // the screen goes on changing.
    platform::DeviceScreen& screen = platform::GetDeviceScreen();
    std::lock_guard lock(screen.mutex);
    return screen.pixels;
}

class ViewTest : public ::testing::Test {
protected:
    // Order matters here: the manual clock and the 480x640 desktop come first. Only then is the
    // document opened, which builds the frame, the view, its display and the kiosk guard.
    void SetUp() override {
        platform::UseManualClock();
        platform::ResetDesktop(480, 640);
        m_template = new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CVamoraDoc), RUNTIME_CLASS(CMainFrame),
                                            RUNTIME_CLASS(CWatchedView));
        theApp.AddDocTemplate(m_template);
        // The view's kiosk guard starts a watch thread that traces once as it starts; wait for
        // that line so that it cannot land among the lines a test looks at.
        std::atomic<bool> watchStarted{false};
        platform::SetTraceSink([&](const std::string& line) {
            if (line == "CKelDeWindows::TimingThread starting...\n") watchStarted = true;
        });
        ASSERT_NE(m_template->OpenDocumentFile(nullptr), nullptr);
        // Waits up to 5000 sleeps of 1 ms, about five seconds, for the watch thread's starting
        // line.
        for (int i = 0; i < 5000 && !watchStarted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(watchStarted);
        m_frame = dynamic_cast<CMainFrame*>(theApp.m_pMainWnd);
        ASSERT_NE(m_frame, nullptr);
        m_frame->ShowWindow(SW_SHOW);
        m_view = dynamic_cast<CWatchedView*>(m_frame->GetActiveView());
        ASSERT_NE(m_view, nullptr);
        // Pumps until the first paint is done, so no pending paint runs inside a test.
        while (platform::PumpMessages() && GetUpdateRect(m_view->m_hWnd, nullptr, FALSE)) {
        }
        // Messages from opening and the first paint are not the tests' to count.
        g_defaults.clear();
        // From here on, every traced line is kept for the test to compare.
        platform::SetTraceSink([this](const std::string& line) { m_trace.push_back(line); });
    }
    // An empty sink, so no later trace reaches a lambda that holds this fixture.
    void TearDown() override { platform::SetTraceSink({}); }

    CSingleDocTemplate* m_template = nullptr;
    CMainFrame* m_frame = nullptr;
    CWatchedView* m_view = nullptr;
    std::vector<std::string> m_trace;
};

// The view before its module exists: the module of the initial update taken away again.
void WithoutModule(CVamoraView* view) {
    delete view->m_pModule;
    view->m_pModule = nullptr;
}

// WM_REDRAW is posted, then taken and dispatched by hand, so its result can be read and the update
// region seen before any paint runs.
TEST_F(ViewTest, RedrawBeforeTheModuleInvalidatesAndThePaintDrawsNothing) {
    WithoutModule(m_view);
    const auto before = ScreenPixels();
    ASSERT_TRUE(m_view->PostMessage(WM_REDRAW, 0, 0));
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, m_view->m_hWnd, 0, 0, PM_REMOVE));
    ASSERT_EQ(msg.message, WM_REDRAW);
    EXPECT_EQ(DispatchMessageW(&msg), 0);
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(m_view->m_hWnd, &update, FALSE));
    CRect client;
    m_view->GetClientRect(&client);
    // The whole client area has been invalidated.
    EXPECT_EQ(CRect(update), client);

    // This pump runs the paint, which validates the area and, with no module, draws nothing.
    platform::PumpMessages();
    EXPECT_FALSE(GetUpdateRect(m_view->m_hWnd, nullptr, FALSE));  // the paint validated it
    EXPECT_EQ(ScreenPixels(), before);
    EXPECT_TRUE(g_defaults.empty());
}

TEST_F(ViewTest, TapWithoutModuleIsIgnoredWithoutDefaultProcessing) {
    WithoutModule(m_view);
    const auto before = ScreenPixels();
    // The tap handler returns 0 without invalidating, drawing or passing the message to default
    // processing.
    EXPECT_EQ(m_view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 200)), 0);
    platform::PumpMessages();
    EXPECT_TRUE(g_defaults.empty());
    EXPECT_FALSE(GetUpdateRect(m_view->m_hWnd, nullptr, FALSE));
    EXPECT_EQ(ScreenPixels(), before);
}

TEST_F(ViewTest, HotKeyIsConsumed) {
    // The hot key handler returns 0 and DefWindowProc never sees the message.
    EXPECT_EQ(m_view->SendMessage(WM_HOTKEY, 3, MAKELPARAM(0, 0x75)), 0);
    EXPECT_TRUE(g_defaults.empty());
}

TEST_F(ViewTest, HardButtonOnlyTraces) {
    struct Row {
        WPARAM vk;
        LPARAM down;
        const char* line;
    };
    // The trace shows the key and the down flag as decimal numbers, so 0x26 appears as 38.
    const Row rows[] = {{13, 1, "OnMessageHardButton = 13 1\n"},
                        {13, 0, "OnMessageHardButton = 13 0\n"},
                        {0x26, 1, "OnMessageHardButton = 38 1\n"},
                        {0x26, 0, "OnMessageHardButton = 38 0\n"}};
    const auto before = ScreenPixels();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        // Cleared for each row, so only this message's line is compared.
        m_trace.clear();
        ASSERT_TRUE(m_view->PostMessage(WM_HARDBUTTON, row.vk, row.down));
        platform::PumpMessages();
        EXPECT_EQ(m_trace, std::vector<std::string>{row.line});
        EXPECT_FALSE(GetUpdateRect(m_view->m_hWnd, nullptr, FALSE));
        EXPECT_EQ(ScreenPixels(), before);
    }
    EXPECT_TRUE(g_defaults.empty());
}

TEST_F(ViewTest, KeyDownTracesThenDefaultProcessing) {
    // Key down is traced with its virtual key, 65, and is then still handed to default processing.
    m_view->SendMessage(WM_KEYDOWN, 65, MAKELPARAM(1, 0));
    EXPECT_EQ(m_trace, std::vector<std::string>{"CVamoraView::OnKeyDown: 65\n"});
    EXPECT_EQ(g_defaults, std::vector<UINT>{WM_KEYDOWN});
}

TEST_F(ViewTest, MouseMoveSysCharAndKeyHeldGetDefaultProcessingOnly) {
    // These three go straight to default processing and trace nothing.
    for (UINT message : {WM_MOUSEMOVE, WM_SYSCHAR, WM_KEYHELD}) {
        SCOPED_TRACE(message);
        g_defaults.clear();
        m_view->SendMessage(message, 0, 0);
        EXPECT_EQ(g_defaults, std::vector<UINT>{message});
    }
    EXPECT_TRUE(m_trace.empty());
}

TEST_F(ViewTest, InitialUpdateMakesTheDisplayObjectOverTheClientArea) {
    // The initial update makes a front display object whose window is the view. Its size is the
    // whole 480x640 screen, its back surface is the size of the client area, and the back size is
    // fixed.
    ASSERT_NE(m_view->m_pDirectDraw, nullptr);
    CRect client;
    m_view->GetClientRect(&client);
    EXPECT_EQ(CKelDirectDraw::s_pWnd, m_view);
    EXPECT_EQ(m_view->m_pDirectDraw->m_type, Front);
    EXPECT_EQ(m_view->m_pDirectDraw->GetSize(), CSize(480, 640));  // the screen
    ASSERT_NE(m_view->m_pDirectDraw->GetBackSurface(), nullptr);
    EXPECT_EQ(m_view->m_pDirectDraw->GetBackSurface()->GetSize(), client.Size());
    EXPECT_TRUE(CKelDirectDraw::s_fixedBackSize);
}

TEST_F(ViewTest, DestroyDeletesTheModuleThenTheDisplayThenTheGuardThenUninitialisesCom) {
    ASSERT_NE(m_view->m_pDirectDraw, nullptr);
    ASSERT_NE(m_view->m_pDeWindows, nullptr);
    ASSERT_EQ(CKelSurface::GetFrontSurface(), static_cast<CKelSurface*>(m_view->m_pDirectDraw));
    ASSERT_EQ(platform::com::InitializationCount(), 1);  // the initial update's

    // The back surface is given back after the module is gone.
    std::vector<std::string> released;
    // The spy takes the place of the back surface. released gets its name joined with the lambda's
    // answer at release time, so "back after the module" means g_pModule was already null by then.
    testsupport::ReleaseSpy back(CKelDirectDraw::s_pBack, "back", released,
                                 [] { return g_pModule ? "with the module" : "after the module"; });
    m_view->m_pDirectDraw->GetBackSurface()->m_pSurface = CKelDirectDraw::s_pBack = &back;
    // When the guard's watch thread says it is leaving, the display must already be gone.
    std::atomic<int> displayGoneAtGuardExit{-1};
    platform::SetTraceSink([&](const std::string& line) {
        if (line == "CKelDeWindows::TimingThread exiting...\n")
            displayGoneAtGuardExit = CKelSurface::GetFrontSurface() == nullptr && CKelSurface::GetBackSurface() == nullptr;
    });
    m_frame->PostMessage(WM_CLOSE);
    platform::PumpMessages();
    platform::SetTraceSink({});
    // The back surface went after the module, the display before the guard's thread left, COM
    // ended uninitialised and the frame is gone.
    EXPECT_EQ(released, std::vector<std::string>{"back after the module"});
    EXPECT_EQ(displayGoneAtGuardExit.load(), 1);
    EXPECT_EQ(platform::com::InitializationCount(), 0);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
}

// Calling the initial update again neither initialises COM a second time nor changes the program
// folder.
TEST_F(ViewTest, SecondInitialUpdateMakesNothingTwice) {
    const CString folder = m_view->m_strProgramFolder;
    m_view->OnInitialUpdate();
    EXPECT_EQ(platform::com::InitializationCount(), 1);
    EXPECT_EQ(m_view->m_strProgramFolder, folder);
}

// ---- start-up -------------------------------------------------------------------------------
TEST(VamoraApp, InitInstanceBringsUpTheFrameWithItsViewHeadless) {
    // Headless start: the manual clock first, then the device, then InitInstance. InitInstance
    // must build a visible frame titled Vamora with a view, its document and a program folder, and
    // initialise COM once.
    platform::UseManualClock();
    platform::device::Start(platform::device::Headless());
    ASSERT_TRUE(theApp.InitInstance());

    EXPECT_EQ(theApp.m_pszRegistryKey, CString(u"Local AppWizard-Generated Applications"));
    auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsWindowVisible());
    CString title;
    frame->GetWindowText(title);
    EXPECT_EQ(title, CString(u"Vamora"));
    auto* view = dynamic_cast<CVamoraView*>(frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->GetDocument(), nullptr);
    EXPECT_EQ(view->GetParentFrame(), frame);
    EXPECT_FALSE(view->m_strProgramFolder.IsEmpty());
    EXPECT_EQ(platform::com::InitializationCount(), 1);

    // WM_CLOSE to the main window (as the kiosk guard posts it after a long hold) ends the loop.
    frame->PostMessage(WM_CLOSE);
    // Run returns 0 once the close has torn the frame down, leaving no main window and COM
    // uninitialised.
    EXPECT_EQ(theApp.Run(), 0);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    EXPECT_EQ(platform::com::InitializationCount(), 0);
    platform::device::Shutdown();
}

TEST(VamoraApp, RunsInTheKioskStateAndHoldingEnterClosesIt) {
    platform::UseManualClock();
    platform::device::Start(platform::device::Headless());
    ASSERT_TRUE(theApp.InitInstance());
    CWnd* frame = AfxGetMainWnd();
    const HWND hFrame = frame->m_hWnd;  // the frame object is gone once the window is
    auto* view = static_cast<CVamoraView*>(static_cast<CFrameWnd*>(frame)->GetActiveView());
    ASSERT_NE(view->m_pDeWindows, nullptr);

    CRect rect;
    frame->GetWindowRect(&rect);
    // The kiosk state: the frame covers the 480x640 screen, the task bar is hidden and the frame
    // is in front.
    EXPECT_EQ(rect, CRect(0, 0, 480, 640));
    EXPECT_FALSE(IsWindowVisible(platform::shell::TaskBarWindow()));
    EXPECT_EQ(GetForegroundWindow(), hFrame);

    std::vector<std::string> trace;
    platform::SetTraceSink([&](const std::string& line) { trace.push_back(line); });
    // Enter, key 13, is pressed and never released.
    platform::DeliverKeyEvent(13, true);
    platform::RunFor(5000);  // five ticks of the hold timer: the fifth posts WM_CLOSE
    platform::SetTraceSink({});
    // The window is gone, the hard button was traced on the way, and the guard's thread traced its
    // exit.
    EXPECT_FALSE(IsWindow(hFrame));
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    EXPECT_NE(std::find(trace.begin(), trace.end(), "OnMessageHardButton = 13 1\n"), trace.end());
    EXPECT_NE(std::find(trace.begin(), trace.end(), "CKelDeWindows::TimingThread exiting...\n"), trace.end());
    EXPECT_EQ(theApp.Run(), 0);  // the loop sees the quit that the frame's end posted
    platform::device::Shutdown();
}

TEST(VamoraApp, CommandsReachTheApplicationThroughTheFrame) {
    platform::ResetDesktop(480, 640);
    ASSERT_TRUE(theApp.InitInstance());
    CWnd* frame = AfxGetMainWnd();
    CView* view = static_cast<CFrameWnd*>(frame)->GetActiveView();
    CDocument* doc = view->GetDocument();
    // New file on the one document: the same document and view, no second set of objects.
    frame->SendMessage(WM_COMMAND, ID_FILE_NEW, 0);
    // The active view, its document and the COM count are all unchanged by the command.
    EXPECT_EQ(static_cast<CFrameWnd*>(AfxGetMainWnd())->GetActiveView(), view);
    EXPECT_EQ(view->GetDocument(), doc);
    EXPECT_EQ(platform::com::InitializationCount(), 1);

    // The About box runs modal on template 100; a tap on its OK ends it.
    static HWND s_about = nullptr;
    // The About command below does not return until the box closes. A 1 ms thread timer, which
    // fires inside the modal loop, finds the box and posts IDOK to it. The timer function is a
    // captureless lambda passed as a plain function, so its result goes into a static.
    SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
        // Killed straight away so that it fires only once.
        KillTimer(nullptr, id);
        // Found by title: the kiosk guard's watch thread may raise the frame above the box.
        for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
            WCHAR title[64] = {};
            GetWindowTextW(w, title, 64);
            if (CString(title) == CString(u"About Vamora")) s_about = w;
        }
        PostMessageW(s_about, WM_COMMAND, IDOK, 0);
    });
    frame->SendMessage(WM_COMMAND, ID_APP_ABOUT, 0);
    // The box was found, was not the frame, and is closed by the time the command returns.
    ASSERT_NE(s_about, nullptr);
    EXPECT_NE(s_about, frame->m_hWnd);
    EXPECT_FALSE(IsWindow(s_about));
}

// ---- About box layout -------------------------------------------------------------------------
TEST(AboutBox, LaysOutFromTheTemplateOfTheScreensOrientation) {
    struct Row {
        int width, height;
        CRect version;  // control 202 in the dialog's client coordinates
    };
    // Portrait: template 100, 12,36 70x8 units; otherwise template 200, 48,12 66x8 units.
    const Row rows[] = {{480, 640, CRect(36, 117, 246, 143)},
                        {640, 480, CRect(144, 39, 342, 65)},
                        {640, 640, CRect(144, 39, 342, 65)},
                        {240, 320, CRect(36, 117, 246, 143)}};
    // Worked example: 12,36 at 70x8 units gives 36,117 at 210x26 pixels, and 48,12 at 66x8 gives
    // 144,39 at 198x26. That is 3 pixels per horizontal unit and 3.25 per vertical unit in every
    // row, 240x320 included. The square 640x640 screen takes template 200.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        platform::ResetDesktop(row.width, row.height);
        CAboutDlg dlg;
        // Each row creates the dialog modeless after the desktop is reset for it, and destroys it
        // at the end of the row.
        ASSERT_TRUE(dlg.Create(CAboutDlg::IDD));
        CWnd* version = dlg.GetDlgItem(IDC_STATIC_VERSION);
        ASSERT_NE(version, nullptr);
        CRect r;
        version->GetWindowRect(&r);
        CPoint topLeft = r.TopLeft();
        dlg.ScreenToClient(&topLeft);
        EXPECT_EQ(CRect(topLeft, r.Size()), row.version);
        CString text;
        version->GetWindowText(text);
        EXPECT_EQ(text, CString(u"Vamora Version 1.0"));
        dlg.DestroyWindow();
    }
}

// ---- resources and registration ---------------------------------------------------------------
TEST(VamoraResources, StringTable) {
    struct Row {
        UINT id;
        const char16_t* text;
    };
    const Row rows[] = {{128, u"Vamora\n\nVamora\n\n\nVamora.Document\nVamora.Document"},
                        {301, u"New"},
                        {302, u"Menu"},
                        {57344, u"Vamora"},
                        {57345, u"Ready"},
                        {57603, u"Save the active document\nSave"},
                        {57634, u"Copy the selection and put it on the Clipboard\nCopy"},
                        {57635, u"Cut the selection and put it on the Clipboard\nCut"},
                        {57637, u"Insert Clipboard contents\nPaste"},
                        {57643, u"Undo the last action\nUndo"},
                        {59136, u"EXT"},
                        {59137, u"CAP"},
                        {59138, u"NUM"},
                        {59139, u"SCRL"},
                        {59140, u"OVR"},
                        {59141, u"REC"}};
    // Each string must load with exactly the text shown. 57600 has no string, and the table holds
    // no strings beyond these rows.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        CString text;
        EXPECT_TRUE(AfxLoadString(row.id, text));
        EXPECT_EQ(text, CString(row.text));
    }
    CString none;
    EXPECT_FALSE(AfxLoadString(57600, none));
    EXPECT_EQ(VamoraResources().strings.size(), std::size(rows));
}

TEST(VamoraResources, FlagsVersionAcceleratorsAndDialogs) {
    EXPECT_EQ(platform::res::CeuxValue(u"HI_RES_AWARE"), 1);
    const platform::res::Version& v = VamoraResources().version;
    EXPECT_EQ(std::vector<WORD>(v.fileVersion, v.fileVersion + 4), (std::vector<WORD>{1, 0, 0, 1}));
    EXPECT_EQ(v.originalFilename, u"Vamora.exe");
    const platform::res::AcceleratorTable* accel = platform::res::FindAccelerators(128);
    ASSERT_NE(accel, nullptr);
    std::vector<UINT> commands;
    for (const auto& a : accel->entries) commands.push_back(a.cmd);
    EXPECT_EQ(commands, (std::vector<UINT>{57600, 57643, 57635, 57634, 57637}));  // none for 57664
    for (UINT id : {100u, 200u}) {
        const platform::res::DialogTemplate* t = platform::res::FindDialog(id);
        ASSERT_NE(t, nullptr);
        // Both templates share one style and caption and differ only in width: 156 units for 100
        // and 210 for 200.
        EXPECT_EQ(t->style, 0x80c00048u);
        EXPECT_EQ(t->cx, id == 100 ? 156 : 210);
        EXPECT_EQ(t->caption, u"About Vamora");
    }
    const platform::res::IconGroup* icon = platform::res::FindIconGroup(128);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->images.size(), 9u);
    EXPECT_NE(platform::res::FindRawData(platform::res::RT_RCDATA, 128), nullptr);
}

TEST(VamoraClasses, CreatedByName) {
    struct Row {
        const char* name;
        const CRuntimeClass* base;
    };
    const Row rows[] = {{"CMainFrame", RUNTIME_CLASS(CFrameWnd)},
                        {"CVamoraDoc", RUNTIME_CLASS(CDocument)},
                        {"CVamoraView", RUNTIME_CLASS(CView)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each class is created from its name alone, must report that name and derive from the
        // expected base, and is deleted again.
        CObject* object = CRuntimeClass::CreateObject(row.name);
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(object->GetRuntimeClass()->m_lpszClassName, row.name);
        EXPECT_TRUE(object->IsKindOf(row.base));
        delete object;
    }
}


}  // namespace
