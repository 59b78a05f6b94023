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
// a build thread checks a new content's manifest and waits for its decoding, then posts
// WM_CONTENT 1 with the build's number. The user-interface thread never waits for a build: one
// that is no longer wanted is told to stop and left to end by itself (its message, naming it, is
// then dropped), and it is joined once it has. At start the version shown is hashed on a thread
// of its own. Everything else runs on the user-interface thread.
//
// The version shown and the one being made ready are held (kelversions::Hold), so that a
// writer's pruning leaves them alone.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WindowsMobileLibraries/KelVersions/KelVersions.h"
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
    bool OnMessage(WPARAM wParam, LPARAM lParam = 0);
    bool IsReady() const { return m_bReady; }
    // The content being made ready (or ready), or empty.
    const std::filesystem::path& Candidate() const { return m_candidate; }
    // The ready content's folder, its series staged for the module about to be made there; false
    // when it is no longer whole (it is then not made, and a line says why).
    bool BeginSwitch(CString& strFolder);
    // After the module was made on it: whether the content was still whole while it was made
    // (a version deleted meanwhile is not). true: it is the content shown from now on.
    bool EndSwitch();

    // Builds whose threads have not ended yet, the candidate's and those no longer wanted.
    int UnfinishedBuilds() const;

    // The quiet timer's callback.
    static void QuietTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);

private:
    struct Build {
        int number = 0;
        std::thread thread;
        std::unique_ptr<CKelSeriesPrefetch> prefetch;
        std::string why;                 // written by its thread before done is set
        std::atomic<bool> done{false};
    };

    void Watch();
    // Whether a kernel event concerns the content: in the folder that holds the link, only the
    // link's own name; in a folder made by hand, only the names the program reads.
    bool Matters(int wd, const char* name) const;
    // The start's content: the version the link names when it is whole by its sizes, else the
    // newest one that is, the other made ready once it is whole.
    void ChooseStart();
    void JoinEnded();
    void SayIfShownWent();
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

    bool m_bShownWhole = true;  // false: the version shown was not whole at start, and is made ready once it is
    bool m_bSaidShownWent = false;

    int m_inotify = -1;
    int m_wake = -1;
    std::atomic<int> m_watchParent{-1};
    std::atomic<int> m_watchFolder{-1};
    std::atomic<bool> m_bHandMade{false};
    mutable std::mutex m_nameMutex;
    std::string m_linkName;  // the link's (or the hand-made folder's) name in its folder
    std::thread m_watcher;
    std::atomic<bool> m_bPosted{false};

    std::unique_ptr<Build> m_pBuild;               // the candidate's, or none
    std::vector<std::unique_ptr<Build>> m_ended;   // no longer wanted, their threads still to be joined
    int m_nBuilds = 0;
    std::thread m_startCheck;
    std::unique_ptr<kelversions::Hold> m_pHoldShown;
    std::unique_ptr<kelversions::Hold> m_pHoldCandidate;
};
