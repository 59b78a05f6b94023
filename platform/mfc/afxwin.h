// The application framework: the application object and its message loop, the single-document
// template with its frame, view and document, dialogs from resource templates, device-context
// wrappers, the message box and the re-layout of dialogs for the screen's orientation.
// Window objects are thin wrappers over the window system's calls, which any thread may make;
// the map from handles to objects is shared by all threads.
// Leaves out: multiple documents, document titles and modified flags, printing, splitters, control
// bars (CCommandBar is never made into a window), OLE, persistent settings (SetRegistryKey only
// records the key), file dialogs, window timers (the program's timers have no window).
#pragma once

#include <list>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/trace.h"
#include "platform/core/wintypes.h"
#include "platform/mfc/afxmsgmap.h"
#include "platform/mfc/afxobject.h"
#include "platform/mfc/afxres.h"
#include "platform/win/win.h"

// The program sees one framework: the file class and worker threads come with it.
#include "platform/fs/afxfile.h"
#include "platform/thread/afxthread.h"

class CDocument;
class CDocTemplate;
class CFrameWnd;
class CView;
class CWinApp;
class CDC;

// Creation parameters: WM_CREATE's lParam points to this.
struct CREATESTRUCT {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

constexpr DWORD WS_OVERLAPPED = 0x00000000u;
constexpr DWORD FWS_ADDTOTITLE = 0x00008000u;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT STM_SETIMAGE = 0x0172;
constexpr UINT STM_GETIMAGE = 0x0173;
constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;

using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPPOINT = POINT*;

inline LPCWSTR MAKEINTRESOURCE(UINT id) { return reinterpret_cast<LPCWSTR>(static_cast<UINT_PTR>(id)); }
inline bool IS_INTRESOURCE(LPCWSTR p) { return (reinterpret_cast<UINT_PTR>(p) >> 16) == 0; }

// ---------------------------------------------------------------------------------------------
class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;
    // Routes a command (WM_COMMAND's id) through this target's message map.
    virtual BOOL OnCmdMsg(UINT nID);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    friend class CWnd;
    // The entry for a message (and for WM_COMMAND, a command id) in this class's map chain.
    const AFX_MSGMAP_ENTRY* FindEntry(UINT message, UINT id) const;
};

// ---------------------------------------------------------------------------------------------
class CWnd : public CCmdTarget {
    DECLARE_DYNCREATE(CWnd)
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return GetSafeHwnd(); }

    // The object for a handle: the permanent one, or a temporary wrapper owned by the calling
    // thread and dropped when its message loop is idle (or when the thread ends).
    static CWnd* FromHandle(HWND hWnd);
    // The permanent object only, or null.
    static CWnd* FromHandlePermanent(HWND hWnd);
    BOOL Attach(HWND hWnd);
    HWND Detach();

    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd, UINT nID, void* pContext = nullptr);
    BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                  int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = nullptr);
    virtual BOOL DestroyWindow();

    BOOL ShowWindow(int nCmdShow);
    void UpdateWindow();
    void GetClientRect(LPRECT lpRect) const;
    void GetWindowRect(LPRECT lpRect) const;
    void ClientToScreen(LPPOINT lpPoint) const;
    void ScreenToClient(LPPOINT lpPoint) const;
    void GetWindowText(CString& rString) const;
    BOOL IsWindowVisible() const;
    CWnd* GetParent() const;
    CFrameWnd* GetParentFrame() const;
    CWnd* GetDlgItem(int nID) const;
    void Invalidate(BOOL bErase = TRUE);
    void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    CDC* GetDC();
    int ReleaseDC(CDC* pDC);
    CWnd* SetFocus();

    // Dispatch: the message map first, default processing for what it does not handle.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Default processing of the message being handled now.
    LRESULT Default();

    // Called once the window is gone (after WM_NCDESTROY); frames and views delete themselves.
    virtual void PostNcDestroy() {}

    // Default handlers that derived handlers call: each passes its message on to default
    // processing.
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnDestroy();
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnSysChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnSetFocus(CWnd* pOldWnd);

    static const AFX_MSGMAP* GetThisMessageMap();

protected:
    const AFX_MSGMAP* GetMessageMap() const override;
    friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    void OnNcDestroyed();
};

// The window procedure of every framework window.
LRESULT AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// The framework's window class names (registered on first use).
LPCTSTR AfxRegisterFrameworkClasses();
constexpr const char16_t* AFX_WND_CLASS = u"AfxWnd";
constexpr const char16_t* AFX_VIEW_CLASS = u"AfxViewWnd";    // paints every pixel itself: no background
constexpr const char16_t* AFX_DIALOG_CLASS = u"AfxDialog";

// ---------------------------------------------------------------------------------------------
struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
    CView* m_pLastView = nullptr;
    CFrameWnd* m_pCurrentFrame = nullptr;
};

class CFrameWnd : public CWnd {
    DECLARE_DYNCREATE(CFrameWnd)
public:
    CFrameWnd() = default;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    // Creates the frame as a top-level window over the screen's work area with the title taken
    // from the string nIDResource; with a context, WM_CREATE makes the view as its client.
    virtual BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPED | FWS_ADDTOTITLE,
                           CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr);
    // Calls the views' OnInitialUpdate and makes the first one active.
    void InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible);
    CView* GetActiveView() const { return m_pViewActive; }
    // A frame that holds the focus passes it on to its new active view.
    void SetActiveView(CView* pView);
    CDocument* GetActiveDocument();
    // Lays the view out over the whole client area.
    virtual void RecalcLayout();
    BOOL OnCmdMsg(UINT nID) override;

    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnClose();
    void OnSize(UINT nType, int cx, int cy);
    void OnDestroy();
    // The frame keeps no focus of its own: it forwards it to the active view, so that the view
    // has the keyboard whenever the frame is activated.
    void OnSetFocus(CWnd* pOldWnd);

protected:
    virtual BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext);
    CWnd* CreateView(CCreateContext* pContext, UINT nID = AFX_IDW_PANE_FIRST);
    void PostNcDestroy() override;
    CView* m_pViewActive = nullptr;
    UINT m_nIDHelp = 0;
    DECLARE_MESSAGE_MAP()
};

// ---------------------------------------------------------------------------------------------
class CView : public CWnd {
    DECLARE_DYNAMIC(CView)
public:
    CView() = default;
    ~CView() override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    CDocument* GetDocument() const { return m_pDocument; }
    virtual void OnInitialUpdate();
    virtual void OnDraw(CDC* pDC) = 0;

    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnPaint();

protected:
    void PostNcDestroy() override;
    friend class CDocument;
    CDocument* m_pDocument = nullptr;
    DECLARE_MESSAGE_MAP()
};

// ---------------------------------------------------------------------------------------------
// The serialisation stream; the program's document stores and loads nothing, so this carries
// only the direction.
class CArchive {
public:
    enum Mode { store = 0, load = 1 };
    explicit CArchive(Mode mode) : m_mode(mode) {}
    BOOL IsStoring() const { return m_mode == store; }

private:
    Mode m_mode;
};

class CDocument : public CCmdTarget {
    DECLARE_DYNAMIC(CDocument)
public:
    CDocument() = default;
    ~CDocument() override;
    virtual BOOL OnNewDocument();
    virtual void Serialize(CArchive& ar);
    virtual void DeleteContents() {}
    virtual void OnCloseDocument();
    void AddView(CView* pView);
    void RemoveView(CView* pView);
    const std::list<CView*>& Views() const { return m_viewList; }

    CDocTemplate* m_pDocTemplate = nullptr;
    BOOL m_bAutoDelete = TRUE;

protected:
    std::list<CView*> m_viewList;
};

// ---------------------------------------------------------------------------------------------
class CDocTemplate : public CCmdTarget {
    DECLARE_DYNAMIC(CDocTemplate)
public:
    ~CDocTemplate() override;
    virtual CDocument* OpenDocumentFile(LPCTSTR lpszPathName, BOOL bMakeVisible = TRUE) = 0;
    virtual CDocument* CreateNewDocument();
    virtual CFrameWnd* CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther);
    virtual void InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible = TRUE);
    virtual void AddDocument(CDocument* pDoc);
    virtual void RemoveDocument(CDocument* pDoc);

protected:
    CDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass, const CRuntimeClass* pFrameClass,
                 const CRuntimeClass* pViewClass);
    UINT m_nIDResource;
    const CRuntimeClass* m_pDocClass;
    const CRuntimeClass* m_pFrameClass;
    const CRuntimeClass* m_pViewClass;
};

class CSingleDocTemplate : public CDocTemplate {
    DECLARE_DYNAMIC(CSingleDocTemplate)
public:
    CSingleDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass, const CRuntimeClass* pFrameClass,
                       const CRuntimeClass* pViewClass);
    ~CSingleDocTemplate() override;
    // With no path: a new document; the one document and frame are reused when they exist.
    CDocument* OpenDocumentFile(LPCTSTR lpszPathName, BOOL bMakeVisible = TRUE) override;
    void AddDocument(CDocument* pDoc) override;
    void RemoveDocument(CDocument* pDoc) override;

protected:
    CDocument* m_pOnlyDoc = nullptr;
};

// ---------------------------------------------------------------------------------------------
class CCommandLineInfo : public CObject {
public:
    enum { FileNew, FileOpen, FileNothing = -1 } m_nShellCommand = FileNew;
    CString m_strFileName;
};

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
public:
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance() { return TRUE; }
    // The user-interface thread's message loop; runs until the main window is gone, then
    // returns ExitInstance's result.
    virtual int Run();
    virtual int ExitInstance();

    void SetRegistryKey(LPCTSTR lpszRegistryKey);
    void AddDocTemplate(CDocTemplate* pTemplate);
    // The program has no options: whatever the process was started with, this asks for a new file.
    void ParseCommandLine(CCommandLineInfo& rCmdInfo);
    BOOL ProcessShellCommand(CCommandLineInfo& rCmdInfo);
    // nCode 1 shows the wait cursor, -1 removes one showing, 0 shows it again if it is up.
    virtual void DoWaitCursor(int nCode);
    int WaitCursorCount() const { return m_nWaitCursorCount; }

    // Command handlers the program's map may name.
    void OnFileNew();
    void OnFileOpen();

    CWnd* m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    CString m_pszAppName;
    CString m_pszRegistryKey;
    int m_nExitCode = 0;

protected:
    DECLARE_MESSAGE_MAP()

private:
    std::vector<CDocTemplate*> m_templates;
    int m_nWaitCursorCount = 0;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);

// ---------------------------------------------------------------------------------------------
class CDC {
public:
    CDC() = default;
    virtual ~CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    HDC m_hDC = nullptr;
    operator HDC() const { return m_hDC; }
    int GetTextFace(int nCount, LPTSTR lpszFacename) const;
};

// Begins painting on construction and ends it on destruction; the update region is validated.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps{};

protected:
    HWND m_hWnd;
};

// ---------------------------------------------------------------------------------------------
// Data exchange between a dialog's controls and its members; the program exchanges nothing.
class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_pDlgWnd(pDlgWnd), m_bSaveAndValidate(bSaveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog() = default;
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    // Modeless: creates the dialog and its controls; returns when WM_INITDIALOG has been handled.
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    // Modal: creates the dialog and runs a nested message loop until EndDialog; returns its
    // result, or -1 when the dialog could not be made.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange*) {}
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

    BOOL OnCmdMsg(UINT nID) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // Dialog base units of the font 8 "MS Shell Dlg" on this screen: one horizontal dialog unit
    // is kDialogBaseUnitX / 4 pixels, one vertical unit kDialogBaseUnitY / 8 pixels. The
    // handheld's screen has twice the usual pixel density, so these are twice the familiar 6 x 13.
    static constexpr int kDialogBaseUnitX = 12;
    static constexpr int kDialogBaseUnitY = 26;

protected:
    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;
    bool m_bModal = false;
    bool m_bEnded = false;
    int m_nModalResult = -1;

private:
    BOOL CreateFromTemplate();
};

// Pixel rectangle of a dialog-unit rectangle for dialogs of the framework's font.
RECT AfxDialogUnitsToPixels(short x, short y, short cx, short cy);

// ---------------------------------------------------------------------------------------------
// The command bar class of the frame; the program never makes it into a window, so it has no
// operations here.
class CCommandBar : public CObject {
public:
    CCommandBar() = default;
};

// Icon and bitmap handles of the resource module's icon groups and bitmaps; a static control
// frees its image with its window.
HICON AfxLoadIcon(UINT nIDResource);
HBITMAP AfxLoadBitmap(UINT nIDResource);
UINT AfxIconResourceId(HICON hIcon);  // 0 for an unknown handle

// ---------------------------------------------------------------------------------------------
// Re-layout of a dialog's controls for the screen's orientation.
BOOL AfxIsDRAEnabled();
namespace DRA {
// Moves and resizes every control of the dialog to the rectangles of the named template (one
// deferred batch), refreshes static images and texts, keeps list and combo selections. TRUE only
// if every item's control was found and moved and at most one item has the id 0xFFFF.
BOOL RelayoutDialog(HINSTANCE hInst, HWND hDlg, LPCTSTR iddTemplate);
}  // namespace DRA

// The program's entry calls this: InitInstance, then Run when it succeeded; returns the exit code.
int AfxWinMain();
