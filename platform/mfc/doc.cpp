// Frames, views, documents and the single-document template.
#include <algorithm>
#include <vector>

#include "platform/mfc/afxwin.h"
#include "platform/shell/shell.h"

// ---- CFrameWnd -------------------------------------------------------------------------------
IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_CLOSE()
    ON_WM_SIZE()
    ON_WM_DESTROY()
    ON_WM_SETFOCUS()
END_MESSAGE_MAP()

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
    // A frame that names no window class gets the framework's ordinary window class. CreateEx
    // registers that class right after this call, before the window is made.
    if (!cs.lpszClass) cs.lpszClass = AFX_WND_CLASS;
    return TRUE;
}

// The title is the text before the first newline of string resource nIDResource, or the whole
// string if it has no newline; a missing resource gives an empty title. The frame is a top-level
// popup filling the screen below the task bar, and its parent, if any, is given as the owner
// handle.
BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
    m_nIDHelp = nIDResource;
    CString strings;
    AfxLoadString(nIDResource, strings);
    const int nl = strings.Find(u'\n');
    CString title = nl < 0 ? strings : strings.Left(nl);
    // A frame covers the screen's work area: everything below the shell's task bar.
    const int top = platform::shell::kTaskBarHeight;
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    // For example, with a 40-pixel task bar on a 480-pixel-high screen, the frame starts at y 40
    // and is 440 high.
    const int height = ::GetSystemMetrics(SM_CYSCREEN) - top;
    // The caller's visible, child and add-to-title bits are always dropped, so a frame is created
    // hidden and never as a child, whatever dwDefaultStyle holds.
    const DWORD style = WS_POPUP | (dwDefaultStyle & ~(FWS_ADDTOTITLE | WS_VISIBLE | WS_CHILD));
    if (!CreateEx(0, nullptr, title, style, 0, top, width, height, pParentWnd ? pParentWnd->m_hWnd : nullptr,
                  nullptr, pContext)) {
        return FALSE;
    }
    return TRUE;
}

// The create context rides in the creation structure; without one no view is made and creation
// still succeeds.
int CFrameWnd::OnCreate(LPCREATESTRUCT lpcs) {
    if (CWnd::OnCreate(lpcs) == -1) return -1;
    auto* context = static_cast<CCreateContext*>(lpcs ? lpcs->lpCreateParams : nullptr);
    // A failed view creation returns -1, which refuses WM_CREATE and makes the frame's own
    // CreateEx fail.
    if (!OnCreateClient(lpcs, context)) return -1;
    return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext) {
    // Only a context naming a view class makes a view; otherwise the frame is created empty.
    if (pContext && pContext->m_pNewViewClass) return CreateView(pContext) != nullptr;
    return TRUE;
}

// Makes the view object from the context's runtime class. An object that is not a window is
// deleted and null comes back. The view's window is a visible child covering the frame's client
// area, and the context goes along so the view's OnCreate can join the document.
CWnd* CFrameWnd::CreateView(CCreateContext* pContext, UINT nID) {
    CObject* object = pContext->m_pNewViewClass->CreateObject();
    auto* view = dynamic_cast<CWnd*>(object);
    if (!view) {
        delete object;
        return nullptr;
    }
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, client, this, nID, pContext)) return nullptr;
    // Only the first view made becomes active. A window that is not a CView casts to null, leaving
    // no active view.
    if (!m_pViewActive) SetActiveView(dynamic_cast<CView*>(view));
    return view;
}

void CFrameWnd::SetActiveView(CView* pView) {
    m_pViewActive = pView;
    // Focus moves only when the frame itself holds it; otherwise the view gets focus later,
    // through OnSetFocus.
    if (pView && pView->m_hWnd && ::GetFocus() == m_hWnd) pView->SetFocus();
}

void CFrameWnd::OnSetFocus(CWnd* pOldWnd) {
    // While the active view's window exists, the frame hands its focus on to it; otherwise default
    // handling runs.
    if (m_pViewActive && ::IsWindow(m_pViewActive->m_hWnd)) {
        m_pViewActive->SetFocus();
        return;
    }
    CWnd::OnSetFocus(pOldWnd);
}

// Collects the views first and updates them afterwards, so no OnInitialUpdate runs while the
// document's view list is being walked. With a document, the views collected are its views whose
// frame is this one; without one, only the active view is collected.
void CFrameWnd::InitialUpdateFrame(CDocument* pDoc, BOOL) {
    std::vector<CView*> views;
    if (pDoc) {
        for (CView* v : pDoc->Views()) {
            if (v->GetParentFrame() == this) views.push_back(v);
        }
    } else if (m_pViewActive) {
        views.push_back(m_pViewActive);
    }
    for (CView* v : views) v->OnInitialUpdate();
    // A frame with no active view takes the first view collected.
    if (!m_pViewActive && !views.empty()) SetActiveView(views.front());
}

// With no active view there is no document, and OnClose and OnCmdMsg then skip the document.
CDocument* CFrameWnd::GetActiveDocument() { return m_pViewActive ? m_pViewActive->GetDocument() : nullptr; }

void CFrameWnd::RecalcLayout() {
    // Only the active view is laid out, stretched over the whole client area. Without that view or
    // its window, nothing moves.
    if (!m_pViewActive || !m_pViewActive->m_hWnd) return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    ::MoveWindow(m_pViewActive->m_hWnd, 0, 0, client.right, client.bottom, TRUE);
}

// Commands go to the active view, then the frame, then the application.
BOOL CFrameWnd::OnCmdMsg(UINT nID) {
    if (m_pViewActive && m_pViewActive->OnCmdMsg(nID)) return TRUE;
    if (CWnd::OnCmdMsg(nID)) return TRUE;
    // The document is asked after the frame and before the application. The first handler to claim
    // the id ends the walk, and FALSE means none did.
    if (CDocument* doc = GetActiveDocument(); doc && doc->OnCmdMsg(nID)) return TRUE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(nID);
}

// Each resize stretches the active view over the new client area.
void CFrameWnd::OnSize(UINT, int, int) { RecalcLayout(); }

void CFrameWnd::OnClose() {
    // With a document, closing goes through it, so every frame showing that document goes along
    // with it. A frame with no document destroys only its own window.
    if (CDocument* doc = GetActiveDocument()) {
        doc->OnCloseDocument();  // destroys this frame, then deletes the document
        return;
    }
    DestroyWindow();
}

void CFrameWnd::OnDestroy() {
    Default();
    // The active view's window is a child and goes with the frame, so the pointer is cleared.
    // After this, RecalcLayout and OnSetFocus find no view.
    m_pViewActive = nullptr;
}

// Frames own themselves: the end of the window deletes the object. A caller must not use the
// pointer after DestroyWindow.
void CFrameWnd::PostNcDestroy() { delete this; }

// ---- CView -----------------------------------------------------------------------------------
IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
    ON_WM_CREATE()
    ON_WM_PAINT()
END_MESSAGE_MAP()

CView::~CView() {
    // A view still tied to a document leaves that document's list, so the document never walks a
    // deleted view.
    if (m_pDocument) m_pDocument->RemoveView(this);
}

BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
    // Views get the class registered without background painting, which leaves all drawing to
    // OnDraw.
    if (!cs.lpszClass) cs.lpszClass = AFX_VIEW_CLASS;
    return TRUE;
}

int CView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CWnd::OnCreate(lpcs) == -1) return -1;
    auto* context = static_cast<CCreateContext*>(lpcs ? lpcs->lpCreateParams : nullptr);
    // Here a view joins the document named by the create context. Through this step, views made by
    // CreateNewFrame are found by OpenDocumentFile and InitialUpdateFrame.
    if (context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(this);
    return 0;
}

// The default update only invalidates the whole view, so the next paint calls OnDraw.
void CView::OnInitialUpdate() { Invalidate(TRUE); }

void CView::OnPaint() {
    CPaintDC dc(this);
    // OnDraw gets the paint device context for this WM_PAINT.
    OnDraw(&dc);
}

// Like a frame, a view deletes itself when its window ends; its destructor then takes it off the
// document.
void CView::PostNcDestroy() { delete this; }

// ---- CDocument -------------------------------------------------------------------------------
IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

CDocument::~CDocument() {
    // Each remaining view's back pointer is cleared first, so a view destroyed later does not call
    // RemoveView on the deleted document.
    for (CView* v : m_viewList) v->m_pDocument = nullptr;
    m_viewList.clear();
    // Clears the template's hold on this document, so the single template's destructor does not
    // delete it a second time.
    if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
}

BOOL CDocument::OnNewDocument() {
    // A new document starts from empty contents. A FALSE result from an override makes
    // OpenDocumentFile give up.
    DeleteContents();
    return TRUE;
}

void CDocument::Serialize(CArchive&) {}

void CDocument::AddView(CView* pView) {
    m_viewList.push_back(pView);
    pView->m_pDocument = this;
}

void CDocument::RemoveView(CView* pView) {
    m_viewList.remove(pView);
    // The back pointer is cleared only if it still names this document, so a view already tied to
    // another document keeps that link.
    if (pView->m_pDocument == this) pView->m_pDocument = nullptr;
}

// The frames go first (their views with them), then the document.
void CDocument::OnCloseDocument() {
    // Frames are gathered by handle before any is destroyed. Destroying a frame destroys its
    // views, and their destructors shrink m_viewList, which must not change while it is walked.
    // Duplicates are skipped, so a frame with two views is destroyed once.
    std::vector<HWND> frames;
    for (CView* v : m_viewList) {
        if (CFrameWnd* f = v->GetParentFrame()) {
            if (std::find(frames.begin(), frames.end(), f->m_hWnd) == frames.end()) frames.push_back(f->m_hWnd);
        }
    }
    for (HWND h : frames) {
        // Each handle is looked up again, so a frame whose object is already gone is skipped.
        if (CWnd* f = CWnd::FromHandlePermanent(h)) f->DestroyWindow();
    }
    DeleteContents();
    // A self-deleting document is deleted here, and the caller must not touch it afterwards.
    if (m_bAutoDelete) delete this;
}

// ---- CDocTemplate ----------------------------------------------------------------------------
IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CSingleDocTemplate, CDocTemplate)

CDocTemplate::CDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass, const CRuntimeClass* pFrameClass,
                           const CRuntimeClass* pViewClass)
    : m_nIDResource(nIDResource), m_pDocClass(pDocClass), m_pFrameClass(pFrameClass), m_pViewClass(pViewClass) {}

CDocTemplate::~CDocTemplate() = default;

// Makes a document of the template's class and records this template in it. No class, or an object
// that is not a document, gives null and keeps nothing.
CDocument* CDocTemplate::CreateNewDocument() {
    CObject* object = m_pDocClass ? m_pDocClass->CreateObject() : nullptr;
    auto* doc = dynamic_cast<CDocument*>(object);
    if (!doc) {
        delete object;
        return nullptr;
    }
    AddDocument(doc);
    return doc;
}

// The context carries the view class, document and template into LoadFrame, whose OnCreate builds
// the view and ties it to pDoc. The second argument is ignored.
CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd*) {
    CCreateContext context;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pCurrentDoc = pDoc;
    context.m_pNewDocTemplate = this;
    CObject* object = m_pFrameClass ? m_pFrameClass->CreateObject() : nullptr;
    auto* frame = dynamic_cast<CFrameWnd*>(object);
    if (!frame) {
        delete object;
        return nullptr;
    }
    // On failure the frame has deleted itself.
    if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPED | FWS_ADDTOTITLE, nullptr, &context)) return nullptr;
    return frame;
}

// Hands straight to the frame, which runs the initial update for the document's views inside it.
void CDocTemplate::InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible) {
    pFrame->InitialUpdateFrame(pDoc, bMakeVisible);
}

// The base template only records itself in the document and keeps no list.
void CDocTemplate::AddDocument(CDocument* pDoc) { pDoc->m_pDocTemplate = this; }
void CDocTemplate::RemoveDocument(CDocument* pDoc) { pDoc->m_pDocTemplate = nullptr; }

CSingleDocTemplate::CSingleDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass,
                                       const CRuntimeClass* pFrameClass, const CRuntimeClass* pViewClass)
    : CDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass) {}

// The held document is deleted with the template. Its destructor calls RemoveDocument, which
// clears m_pOnlyDoc.
CSingleDocTemplate::~CSingleDocTemplate() { delete m_pOnlyDoc; }

void CSingleDocTemplate::AddDocument(CDocument* pDoc) {
    CDocTemplate::AddDocument(pDoc);
    // A later document replaces the held one in m_pOnlyDoc without deleting it.
    m_pOnlyDoc = pDoc;
}

void CSingleDocTemplate::RemoveDocument(CDocument* pDoc) {
    CDocTemplate::RemoveDocument(pDoc);
    // The slot is cleared only when pDoc is the held document.
    if (m_pOnlyDoc == pDoc) m_pOnlyDoc = nullptr;
}

// Any path is refused. Otherwise the held document is reused together with its first view's frame,
// or a new document is made. When no frame was found, a new one is created. OnNewDocument then
// resets the contents and the frame's views are updated. For example, a second call after a
// successful first finds m_pOnlyDoc and its frame, creates nothing, and only resets and updates.
CDocument* CSingleDocTemplate::OpenDocumentFile(LPCTSTR lpszPathName, BOOL bMakeVisible) {
    if (lpszPathName) {
        TRACE("CSingleDocTemplate: documents are never read from files\n");
        return nullptr;
    }
    CDocument* doc = m_pOnlyDoc;
    CFrameWnd* frame = nullptr;
    bool created = false;
    if (doc) {
        if (!doc->Views().empty()) frame = doc->Views().front()->GetParentFrame();
    } else {
        doc = CreateNewDocument();
        if (!doc) return nullptr;
        created = true;
    }
    if (!frame) {
        frame = CreateNewFrame(doc, nullptr);
        if (!frame) {
            // Only a document made by this call is deleted; a reused one stays held.
            if (created) delete doc;
            return nullptr;
        }
        CWinApp* app = AfxGetApp();
        // The main window is known before the views' initial update, which may start work
        // that looks for it.
        if (app && !app->m_pMainWnd) app->m_pMainWnd = frame;
    }
    if (!doc->OnNewDocument()) {
        if (created) {
            // The frame goes first, so its views leave the document's list before the document is
            // deleted.
            frame->DestroyWindow();
            delete doc;
        }
        return nullptr;
    }
    InitialUpdateFrame(frame, doc, bMakeVisible);
    return doc;
}
