// Watches the content folder the program shows and makes a new content ready in the background,
// the way the program makes it at start, for the view to switch to on the title screen.
//
// A versioned folder (see KelVersions.h) is watched for its link moving to another version; the
// new version is shown only once every file matches its manifest, and it is not shown at all when
// a file does not (one line says why). A folder made by hand is made ready again once it has been
// quiet for kQuietMs on the platform clock. The photos of the new series are decoded on worker
// threads and handed to the next series panel made (CKelSeriesPrefetch::Stage); the module itself
// is made by the view on the user-interface thread, as the display engine's surfaces are.
//
// Threads: one watch thread reads the kernel's change events and posts WM_CONTENT 0 to the view;
// one build thread at a time checks the manifest and waits for the decoding, then posts
// WM_CONTENT 1. Everything else runs on the user-interface thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/core/cstring.h"
#include "platform/mfc/afxwin.h"

class CKelSeriesPrefetch;

class CKelContentWatch {
public:
    // How long a folder changed by hand stays quiet before it is loaded again, and how long a
    // version that is not whole yet waits for more of its files before it is said.
    static constexpr UINT kQuietMs = 3000;
    static constexpr UINT kVersionQuietMs = 2000;

    // strContent: the content folder as the view forms it, with its trailing separator.
    CKelContentWatch(CWnd* pView, const CString& strContent);
    ~CKelContentWatch();
    CKelContentWatch(const CKelContentWatch&) = delete;
    CKelContentWatch& operator=(const CKelContentWatch&) = delete;

    // The folder to make the module on now: the version the link shows, or the folder itself.
    CString GetFolder() const { return m_strShown; }

    // WM_CONTENT. true when a new content is ready.
    bool OnMessage(WPARAM wParam);
    bool IsReady() const { return m_bReady; }
    // The content being made ready (or ready), or empty.
    const std::filesystem::path& Candidate() const { return m_candidate; }
    // The ready content's folder, its series staged for the module about to be made there; false
    // when it is no longer whole (it is then not made, and a line says why).
    bool BeginSwitch(CString& strFolder);
    // After the module was made on it: whether the content was still whole while it was made
    // (a version deleted meanwhile is not). true: it is the content shown from now on.
    bool EndSwitch();

    // The quiet timer's callback.
    static void QuietTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);

private:
    void Watch();
    void Look();
    void Arm(UINT ms);
    void StartBuild();
    void CancelBuild();
    void WatchFolders();
    CString SeriesPrefix(const std::filesystem::path& folder) const;
    std::string VersionName(const std::filesystem::path& folder) const;
    void Refuse(const std::string& why);
    // Why the content being switched to is no longer whole, or empty.
    std::string StillWhole() const;

    CWnd* m_pView;
    std::filesystem::path m_content;
    CString m_strContent;  // the content folder as the view names it, by which a hand-made one is read
    CString m_strShown;
    std::filesystem::path m_shown;
    std::filesystem::path m_candidate;  // the content being made ready, or empty
    bool m_bVersioned = false;
    bool m_bReady = false;
    bool m_bQuietWait = false;          // the candidate's build waits for the folder to be quiet
    bool m_bChangedWhileBuilt = false;  // the candidate's folder changed while its build ran
    bool m_bSaidWhy = false;
    UINT_PTR m_nQuietTimer = 0;

    int m_inotify = -1;
    int m_wake = -1;
    int m_watchParent = -1;
    int m_watchFolder = -1;
    std::thread m_watcher;
    std::atomic<bool> m_bPosted{false};

    std::thread m_builder;
    std::unique_ptr<CKelSeriesPrefetch> m_pPrefetch;
    std::string m_buildWhy;  // written by the build thread before it posts, read after the join
};
