/*
 * Tests the MFC-style window layer against a simulated desktop. Message maps are checked to route
 * each message to the derived class's entry, then to the base class's entry, then to
 * DefWindowProc. Other tests cover wrapping window handles in objects, and the single-document
 * template, which builds document, frame and view from runtime classes and a string resource.
 * Focus on activation, dialogs built and relaid out from registered resource templates, runtime
 * classes and the wait cursor count are covered too. Handlers append to the shared g_log, which
 * SetUp empties, and tests compare it whole against an expected list.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/core/trace.h"
#include "platform/mfc/afxwin.h"

namespace {

// Entries are in arrival order and compared as a whole list, so anything logged before the step
// under test must be cleared first.
std::vector<std::string> g_log;

// ---- a recording window: its own map, its base's map, and default processing -----------------
class CBaseRecorder : public CWnd {
public:
    // Only the base map has a WM_SIZE entry, so a CRecorder's size changes land here.
    void OnSize(UINT, int cx, int cy) { g_log.push_back("base size " + std::to_string(cx) + "x" + std::to_string(cy)); }
    // Returns 7 so that a result of 9 shows CRecorder's handler ran instead of this one.
    LRESULT OnPing(WPARAM w, LPARAM) {
        g_log.push_back("base ping " + std::to_string(w));
        return 7;
    }

protected:
    DECLARE_MESSAGE_MAP()
};
// The test expects a message with no entry in CRecorder's map to be looked up here next, and one
// with no entry in either map to reach DefWindowProc.
BEGIN_MESSAGE_MAP(CBaseRecorder, CWnd)
    ON_WM_SIZE()
    ON_MESSAGE(WM_USER + 1, &CBaseRecorder::OnPing)
END_MESSAGE_MAP()

class CRecorder : public CBaseRecorder {
public:
    // Logs wParam as the flags and lParam's low and high words as the point: MK_LBUTTON with
    // MAKELPARAM(12, 34) gives "tap 1 12,34". It does not pass the message on, so no "default"
    // entry follows.
    void OnLButtonDown(UINT nFlags, CPoint point) {
        g_log.push_back("tap " + std::to_string(nFlags) + " " + std::to_string(point.x) + "," + std::to_string(point.y));
    }
    // With lParam MAKELPARAM(1, 0x1C) the repeat count is the low word, 1, and nFlags the high
    // word, 0x1C, logged as 28.
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
        g_log.push_back("key " + std::to_string(nChar) + " " + std::to_string(nRepCnt) + " " + std::to_string(nFlags));
        CWnd::OnKeyDown(nChar, nRepCnt, nFlags);  // passes it on to default processing
    }
    LRESULT OnPing(WPARAM w, LPARAM) {
        g_log.push_back("ping " + std::to_string(w));
        return 9;
    }
    // Sees what handlers pass on and what no map handles. Messages numbered below WM_KEYDOWN, such
    // as WM_SIZE and the others a move sends, are kept out of the log, so only the key (256) and
    // WM_SYSCHAR (262) show up here.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message >= WM_KEYDOWN) g_log.push_back("default " + std::to_string(message));
        return CWnd::DefWindowProc(message, wParam, lParam);
    }

protected:
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CRecorder, CBaseRecorder)
    ON_WM_LBUTTONDOWN()
    ON_WM_KEYDOWN()
    ON_MESSAGE(WM_USER + 1, &CRecorder::OnPing)
END_MESSAGE_MAP()

class MfcTest : public ::testing::Test {
protected:
    // Resets the desktop and empties the log, so windows and entries from an earlier test cannot
    // leak into this one's comparisons.
    void SetUp() override {
        platform::ResetDesktop(480, 640);
        g_log.clear();
    }
};

TEST_F(MfcTest, MessagesReachTheirHandlerTheBaseMapOrDefaultProcessing) {
    CRecorder wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"rec", WS_POPUP, 0, 0, 100, 80, nullptr, nullptr));
    EXPECT_EQ(CWnd::FromHandlePermanent(wnd.m_hWnd), &wnd);
    // Drops whatever was logged while the window was being created, so the list below holds only
    // what the sends produce.
    g_log.clear();

    // SendMessage returns the handler's result: 0 from the void handlers and 9 from
    // CRecorder::OnPing.
    EXPECT_EQ(wnd.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(12, 34)), 0);
    EXPECT_EQ(wnd.SendMessage(WM_KEYDOWN, 13, MAKELPARAM(1, 0x1C)), 0);
    EXPECT_EQ(wnd.SendMessage(WM_USER + 1, 5, 0), 9);  // the derived entry hides the base's
    ::MoveWindow(wnd.m_hWnd, 0, 0, 60, 40, FALSE);     // WM_SIZE: only the base handles it
    wnd.SendMessage(WM_SYSCHAR, 'a', 0);               // no entry anywhere
    // The key's own entry comes before its default entry because OnKeyDown logs first and then
    // calls on.
    const std::vector<std::string> expected = {"tap 1 12,34", "key 13 1 28", "default 256", "ping 5",
                                               "base size 60x40", "default 262"};
    EXPECT_EQ(g_log, expected);
    // The window is destroyed but the object, a local, lives to the end of scope with m_hWnd set
    // to null.
    wnd.DestroyWindow();
    EXPECT_EQ(wnd.m_hWnd, nullptr);
}

TEST_F(MfcTest, PostedMessagesArriveInOrder) {
    CRecorder wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"rec", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    g_log.clear();
    for (int i = 1; i <= 3; ++i) wnd.PostMessage(WM_USER + 1, static_cast<WPARAM>(i), 0);
    // Posted messages wait in the queue until PumpMessages dispatches them, in the order they were
    // posted.
    platform::PumpMessages();
    EXPECT_EQ(g_log, (std::vector<std::string>{"ping 1", "ping 2", "ping 3"}));
}

TEST_F(MfcTest, FromHandleOfAForeignWindowGivesAWrapperAndGetParentFrameWalksUp) {
    // Allocated with new and never deleted here: the test expects the frame to delete itself when
    // its window is destroyed.
    CFrameWnd* frame = new CFrameWnd;
    ASSERT_TRUE(frame->LoadFrame(0));
    CWnd child;
    ASSERT_TRUE(child.Create(nullptr, u"child", WS_VISIBLE, CRect(0, 0, 10, 10), frame, 5));
    CWnd grandChild;
    ASSERT_TRUE(grandChild.Create(nullptr, u"grand", WS_VISIBLE, CRect(0, 0, 5, 5), &child, 6));
    // GetParentFrame passes over the plain CWnd in between and finds the frame two levels up.
    EXPECT_EQ(grandChild.GetParentFrame(), frame);
    EXPECT_EQ(child.GetParent(), frame);
    // The id given to Create is what GetDlgItem looks up.
    EXPECT_EQ(frame->GetDlgItem(5), &child);

    // Made through the window API, so no CWnd object is attached to it.
    HWND raw = CreateWindowExW(0, AFX_WND_CLASS, u"raw", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // FromHandle still hands back a wrapper, while FromHandlePermanent, which finds only attached
    // objects, gives null.
    CWnd* wrapper = CWnd::FromHandle(raw);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->m_hWnd, raw);
    EXPECT_EQ(CWnd::FromHandlePermanent(raw), nullptr);
    CString title;
    wrapper->GetWindowText(title);
    EXPECT_EQ(title, CString(u"raw"));
    DestroyWindow(raw);
    frame->DestroyWindow();  // deletes itself; the children's objects are left without windows
    EXPECT_EQ(child.m_hWnd, nullptr);
    EXPECT_EQ(grandChild.m_hWnd, nullptr);
}

// ---- the single-document template ----------------------------------------------------------
int g_frameCreates = 0;
// Each should reach exactly one after a shell command: one frame WM_CREATE, one live document and
// one initial update.
int g_initialUpdates = 0;
int g_docs = 0;

// Counts live documents and logs its deletion, so the close test can check both the count and that
// the view goes first.
class CTestDoc : public CDocument {
    DECLARE_DYNCREATE(CTestDoc)
public:
    CTestDoc() { ++g_docs; }
    ~CTestDoc() override { --g_docs; g_log.push_back("doc deleted"); }
};
IMPLEMENT_DYNCREATE(CTestDoc, CDocument)

class CTestFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CTestFrame)
public:
    // Counts WM_CREATE, reached through the ON_WM_CREATE entry, and returns CFrameWnd's own
    // result.
    int OnCreate(LPCREATESTRUCT lpcs) {
        ++g_frameCreates;
        return CFrameWnd::OnCreate(lpcs);
    }

protected:
    DECLARE_MESSAGE_MAP()
};
// Makes CTestFrame creatable from its runtime class, as the template needs and as
// CreateObject("CTestFrame") in a later test relies on.
IMPLEMENT_DYNCREATE(CTestFrame, CFrameWnd)
BEGIN_MESSAGE_MAP(CTestFrame, CFrameWnd)
    ON_WM_CREATE()
END_MESSAGE_MAP()

class CTestView : public CView {
    DECLARE_DYNCREATE(CTestView)
public:
    void OnInitialUpdate() override {
        ++g_initialUpdates;
        // The frame is already the main window, so that work started here can find it.
        EXPECT_EQ(AfxGetMainWnd(), GetParentFrame());
        CView::OnInitialUpdate();
    }
    void OnDraw(CDC*) override {}
    // Logs before calling on, which gives the close test its order of view before document.
    void OnDestroy() {
        g_log.push_back("view destroyed");
        CView::OnDestroy();
    }
    // Handles keys without calling on; the keyboard test expects a device key to end here.
    void OnKeyDown(UINT nChar, UINT, UINT) { g_log.push_back("view key " + std::to_string(nChar)); }

protected:
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CTestView, CView)
BEGIN_MESSAGE_MAP(CTestView, CView)
    ON_WM_DESTROY()
    ON_WM_KEYDOWN()
END_MESSAGE_MAP()

class CTestApp : public CWinApp {
public:
    // Registers one single-document template built from string 128 and the three runtime classes.
    // ProcessShellCommand then acts on what ParseCommandLine produced, and the test expects that
    // to create the document, the frame as main window and the view.
    BOOL InitInstance() override {
        AddDocTemplate(new CSingleDocTemplate(128, RUNTIME_CLASS(CTestDoc), RUNTIME_CLASS(CTestFrame),
                                              RUNTIME_CLASS(CTestView)));
        CCommandLineInfo info;
        ParseCommandLine(info);
        return ProcessShellCommand(info);
    }
};

// String 128 is split at newlines, and the test expects its first field to become the frame's
// title.
platform::res::ResourceModule TestResources() {
    platform::res::ResourceModule m{};
    m.strings = {{128, u"Test title\n\nTest\n\n\nTest.Document\nTest.Document"}};
    return m;
}

TEST_F(MfcTest, ShellCommandMakesDocumentFrameAndViewThenOneInitialUpdate) {
    // Static, so the object whose address is registered lasts past the end of the test.
    static const platform::res::ResourceModule resources = TestResources();
    platform::res::RegisterModule(&resources);
    CTestApp app;
    // InitInstance is called directly rather than through AfxWinMain, so the state can be checked
    // before Run.
    ASSERT_TRUE(app.InitInstance());

    ASSERT_NE(app.m_pMainWnd, nullptr);
    auto* frame = dynamic_cast<CTestFrame*>(app.m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(g_frameCreates, 1);
    EXPECT_EQ(g_docs, 1);
    EXPECT_EQ(g_initialUpdates, 1);
    CString title;
    frame->GetWindowText(title);
    EXPECT_EQ(title, CString(u"Test title"));

    auto* view = dynamic_cast<CTestView*>(frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->GetDocument()->IsKindOf(RUNTIME_CLASS(CTestDoc)));
    EXPECT_EQ(view->GetParentFrame(), frame);
    CRect frameClient, viewRect;
    frame->GetClientRect(&frameClient);
    view->GetClientRect(&viewRect);
    EXPECT_EQ(viewRect, frameClient);  // the view is the frame's whole client

    // Closing the frame takes the view down first, then the document; the loop then ends.
    g_log.clear();
    // Posted rather than sent, so Run's loop handles it and returns 0 once the main window is
    // gone.
    frame->PostMessage(WM_CLOSE);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"view destroyed", "doc deleted"}));
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(g_docs, 0);
}

TEST_F(MfcTest, TheViewHasTheKeyboardWheneverItsFrameIsActivated) {
    static const platform::res::ResourceModule resources = TestResources();
    platform::res::RegisterModule(&resources);
    CTestApp app;
    ASSERT_TRUE(app.InitInstance());
    auto* frame = static_cast<CFrameWnd*>(app.m_pMainWnd);
    CView* view = frame->GetActiveView();
    ASSERT_NE(view, nullptr);
    CWnd other;
    ASSERT_TRUE(other.CreateEx(0, nullptr, u"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr));

    struct Step {
        const char* what;
        void (*act)(CFrameWnd* frame, CWnd* other);
        bool viewFocused;
    };
    // Each step acts and then states whether the view must hold the focus. Activating the frame by
    // any path, or giving it the focus, must hand the focus on to its view.
    const Step steps[] = {
        {"frame activated", [](CFrameWnd* f, CWnd*) { ::SetForegroundWindow(f->m_hWnd); }, true},
        {"another window activated", [](CFrameWnd*, CWnd* o) { ::SetForegroundWindow(o->m_hWnd); }, false},
        {"frame activated again", [](CFrameWnd* f, CWnd*) { ::SetForegroundWindow(f->m_hWnd); }, true},
        {"focus moved away", [](CFrameWnd*, CWnd* o) { o->SetFocus(); }, false},
        {"focus given to the frame", [](CFrameWnd* f, CWnd*) { f->SetFocus(); }, true},
        {"activated from another thread",
         [](CFrameWnd* f, CWnd* o) {
             ::SetForegroundWindow(o->m_hWnd);
             // Activation requested from another thread, after which this thread pumps so that
             // whatever it caused is handled before the check.
             std::thread([f] { ::SetForegroundWindow(f->m_hWnd); }).join();
             platform::PumpMessages();
         },
         true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(frame, &other);
        EXPECT_EQ(::GetFocus() == view->m_hWnd, step.viewFocused);
    }

    // With no keyboard hook, a key of the device reaches the view.
    g_log.clear();
    // 'A' arrives as key code 65 at CTestView::OnKeyDown, the view that holds the focus.
    platform::DeliverKeyEvent('A', true);
    platform::PumpMessages();
    EXPECT_EQ(g_log, (std::vector<std::string>{"view key 65"}));
    other.DestroyWindow();
    frame->DestroyWindow();
}

TEST_F(MfcTest, AFrameWithoutAViewKeepsTheFocusAndPassesItToItsFirstView) {
    CFrameWnd* frame = new CFrameWnd;
    ASSERT_TRUE(frame->LoadFrame(0));
    ::SetForegroundWindow(frame->m_hWnd);
    EXPECT_EQ(::GetFocus(), frame->m_hWnd);
    CTestView* view = new CTestView;
    ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), frame, AFX_IDW_PANE_FIRST));
    EXPECT_EQ(::GetFocus(), frame->m_hWnd);  // not active yet
    // Only making it the active view moves the focus from the frame to the view.
    frame->SetActiveView(view);
    EXPECT_EQ(::GetFocus(), view->m_hWnd);
    // Takes the child view down with the frame; the test deletes neither object itself.
    frame->DestroyWindow();
}

TEST_F(MfcTest, EntryRunsTheLoopOnlyAfterASuccessfulInitInstance) {
    class CEntryApp : public CWinApp {
    public:
        explicit CEntryApp(BOOL result) : m_result(result) {}
        BOOL InitInstance() override {
            // The main window is made in both rounds, so the refused round must still end with
            // m_pMainWnd null.
            m_pMainWnd = new CFrameWnd;
            static_cast<CFrameWnd*>(m_pMainWnd)->LoadFrame(0);
            // Only the accepted round posts WM_CLOSE, which gives Run something that ends its
            // loop.
            if (m_result) m_pMainWnd->PostMessage(WM_CLOSE);
            return m_result;
        }
        int Run() override {
            m_ran = true;
            return CWinApp::Run();
        }
        BOOL m_result;
        bool m_ran = false;
    };
    for (BOOL result : {FALSE, TRUE}) {
        SCOPED_TRACE(result);
        CEntryApp app(result);
        // AfxWinMain finds the app through AfxGetApp, which the CWinApp constructor sets, and
        // returns 0 in both rounds.
        EXPECT_EQ(AfxWinMain(), 0);
        EXPECT_EQ(app.m_ran, result == TRUE);
        EXPECT_EQ(app.m_pMainWnd, nullptr);  // refused: destroyed without being shown; run: closed
        MSG msg;
        // Drains whatever is left in the queue so the next round starts without this one's
        // messages.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
}

// Without InitInstance there is no main window, so Run returns 0 instead of waiting.
TEST_F(MfcTest, RunWithoutAMainWindowEndsAtOnce) {
    CTestApp app;
    EXPECT_EQ(app.Run(), 0);
}

// ---- dialogs ---------------------------------------------------------------------------------
platform::res::ResourceModule DialogResources() {
    // Templates 10 and 11 hold the same controls at other places and sizes, and 11 has other text.
    // 12 adds a control 99 that a dialog built from 10 lacks, and 13 has two IDC_STATIC controls.
    // Icon 7 has 256 = 16 × 16 pixels, and the fourth item field, 7, points the SS_ICON static at
    // it.
    platform::res::ResourceModule m{};
    m.icons = {{7, {{16, 16, 24, std::vector<std::uint32_t>(256, 0xFF000000u)}}}};
    platform::res::DialogTemplate narrow{10, 0x80c00048u, 0, 0, 100, 80, u"Box", 8, u"MS Shell Dlg", {}};
    narrow.items = {{1, u"BUTTON", u"OK", 0, WS_VISIBLE, 10, 60, 40, 14},
                    {21, u"STATIC", u"", 7, WS_VISIBLE | SS_ICON, 4, 4, 20, 20},
                    {22, u"STATIC", u"Text", 0, WS_VISIBLE, 30, 8, 60, 8},
                    {23, u"LISTBOX", u"", 0, WS_VISIBLE, 4, 30, 50, 20}};
    platform::res::DialogTemplate wide = narrow;
    wide.id = 11;
    wide.items = {{1, u"BUTTON", u"OK", 0, WS_VISIBLE, 50, 60, 40, 14},
                  {21, u"STATIC", u"", 7, WS_VISIBLE | SS_ICON, 8, 4, 20, 20},
                  {22, u"STATIC", u"Wide text", 0, WS_VISIBLE, 40, 8, 60, 8},
                  {23, u"LISTBOX", u"", 0, WS_VISIBLE, 60, 30, 50, 20}};
    platform::res::DialogTemplate missing = wide;
    missing.id = 12;
    missing.items.push_back({99, u"STATIC", u"", 0, 0, 0, 0, 1, 1});
    platform::res::DialogTemplate twoWithoutId = wide;
    twoWithoutId.id = 13;
    twoWithoutId.items = {{IDC_STATIC, u"STATIC", u"", 0, 0, 0, 0, 1, 1}, {IDC_STATIC, u"STATIC", u"", 0, 0, 0, 0, 1, 1}};
    m.dialogs = {narrow, wide, missing, twoWithoutId};
    return m;
}

// A horizontal unit is 12 / 4 = 3 pixels and a vertical one 26 / 8. So x 12 gives 36 and width 70
// gives 210 (right 246), while y 36 gives 117 and height 8 gives 26 (bottom 143). Fractions are
// dropped: 129 × 26 / 8 = 419.25 gives 419.
TEST(MfcDialogUnits, FollowTheBaseUnitsOfTheFrameworkFont) {
    EXPECT_EQ(CRect(AfxDialogUnitsToPixels(12, 36, 70, 8)), CRect(36, 117, 246, 143));
    EXPECT_EQ(CRect(AfxDialogUnitsToPixels(0, 0, 156, 129)), CRect(0, 0, 468, 419));
}

TEST_F(MfcTest, DialogMakesItsControlsAndDoModalRunsUntilEndDialog) {
    static const platform::res::ResourceModule resources = DialogResources();
    platform::res::RegisterModule(&resources);
    class CBox : public CDialog {
    public:
        CBox() : CDialog(10) {}
        BOOL OnInitDialog() override {
            CDialog::OnInitDialog();
            g_log.push_back("init");
            CWnd* ok = GetDlgItem(IDOK);
            EXPECT_NE(ok, nullptr);
            CRect r;
            ok->GetWindowRect(&r);
            EXPECT_EQ(r.Width(), 120);  // 40 units at 12 / 4 pixels
            EXPECT_EQ(r.Height(), 45);  // 14 units at 26 / 8 pixels
            // The static reports the icon it shows, and AfxIconResourceId maps that back to
            // resource 7.
            EXPECT_EQ(AfxIconResourceId(reinterpret_cast<HICON>(GetDlgItem(21)->SendMessage(STM_GETIMAGE, IMAGE_ICON))), 7u);
            PostMessage(WM_COMMAND, IDOK, 0);  // as a tap on OK would
            return TRUE;
        }
    } box;
    // DoModal runs until the posted IDOK ends the dialog, returns that id and leaves no window
    // behind.
    EXPECT_EQ(box.DoModal(), IDOK);
    EXPECT_EQ(g_log, std::vector<std::string>{"init"});
    EXPECT_EQ(box.m_hWnd, nullptr);
}

TEST_F(MfcTest, RelayoutMovesEveryControlToTheOtherTemplate) {
    static const platform::res::ResourceModule resources = DialogResources();
    platform::res::RegisterModule(&resources);
    CDialog box;
    // Made modeless from template 10 so that state can be set on its controls before the relayout.
    ASSERT_TRUE(box.Create(10));
    CWnd* list = box.GetDlgItem(23);
    list->SendMessage(LB_SETCURSEL, 2);
    HICON before = reinterpret_cast<HICON>(box.GetDlgItem(21)->SendMessage(STM_GETIMAGE));
    ::SetWindowTextW(box.GetDlgItem(22)->m_hWnd, u"changed");

    ASSERT_TRUE(AfxIsDRAEnabled());
    // The test expects relayout to move and resize each control by id, take the text from the new
    // template and reload the icon, while keeping the list's selection.
    EXPECT_TRUE(DRA::RelayoutDialog(nullptr, box.m_hWnd, MAKEINTRESOURCE(11)));
    CRect r;
    box.GetDlgItem(IDOK)->GetWindowRect(&r);
    // Converts only the top-left corner, the first POINT of the rectangle, to client coordinates.
    box.ScreenToClient(reinterpret_cast<POINT*>(&r.left));
    EXPECT_EQ(r.left, 150);  // 50 units
    box.GetDlgItem(22)->GetWindowRect(&r);
    // 60 units at 3 pixels each.
    EXPECT_EQ(r.Width(), 180);
    CString text;
    box.GetDlgItem(22)->GetWindowText(text);
    EXPECT_EQ(text, CString(u"Wide text"));
    EXPECT_EQ(list->SendMessage(LB_GETCURSEL), 2);
    HICON after = reinterpret_cast<HICON>(box.GetDlgItem(21)->SendMessage(STM_GETIMAGE));
    EXPECT_NE(after, before);
    EXPECT_EQ(AfxIconResourceId(after), 7u);
    EXPECT_EQ(AfxIconResourceId(before), 0u);  // the old icon was freed

    EXPECT_FALSE(DRA::RelayoutDialog(nullptr, box.m_hWnd, MAKEINTRESOURCE(12)));  // control 99 is missing
    EXPECT_FALSE(DRA::RelayoutDialog(nullptr, box.m_hWnd, MAKEINTRESOURCE(13)));  // two without an id
    EXPECT_FALSE(DRA::RelayoutDialog(nullptr, box.m_hWnd, MAKEINTRESOURCE(14)));  // no such template
    box.DestroyWindow();
}

TEST(MfcRuntimeClass, CreatesByNameAndKnowsItsBases) {
    // Creation by name works because IMPLEMENT_DYNCREATE registered CTestFrame above.
    CObject* object = CRuntimeClass::CreateObject("CTestFrame");
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CFrameWnd)));
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CWnd)));
    EXPECT_FALSE(object->IsKindOf(RUNTIME_CLASS(CView)));
    delete object;
    EXPECT_EQ(CRuntimeClass::CreateObject("CView"), nullptr);  // abstract: no creation by name
    EXPECT_EQ(CRuntimeClass::FromName("CNoSuchClass"), nullptr);
}

TEST(MfcWinApp, WaitCursorCountsAndRegistryKeyIsOnlyRecorded) {
    // Constructing the app is what makes AfxGetApp return it.
    CWinApp app(u"Name");
    EXPECT_EQ(AfxGetApp(), &app);
    app.DoWaitCursor(1);
    app.DoWaitCursor(1);
    app.DoWaitCursor(-1);
    // After +1, +1, -1 the count is 1; the next -1 brings it to 0, and a further -1 leaves it at 0
    // rather than going negative.
    EXPECT_EQ(app.WaitCursorCount(), 1);
    app.DoWaitCursor(-1);
    app.DoWaitCursor(-1);
    EXPECT_EQ(app.WaitCursorCount(), 0);
    // SetRegistryKey only stores the name, in m_pszRegistryKey.
    app.SetRegistryKey(u"Key");
    EXPECT_EQ(app.m_pszRegistryKey, CString(u"Key"));
}

}  // namespace
