#include "WindowsMobileLibraries/KelVersions/KelContentWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <new>
#include <system_error>

#include "WindowsMobileLibraries/KelContent/KelContent.h"
#include "WindowsMobileLibraries/KelDeWindows/KelDeWindows.h"
#include "WindowsMobileLibraries/KelGraphics/KelSeriesPrefetch.h"
#include "WindowsMobileLibraries/KelVersions/KelVersions.h"
#include "app/VamoraMessages.h"
#include "platform/core/notice.h"
#include "platform/system/system.h"
#include "platform/win/win.h"

namespace fs = std::filesystem;

namespace {

CKelContentWatch* s_pWatch = nullptr;

constexpr uint32_t kFolderEvents =
    IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

CString WithSeparator(const fs::path& folder) {
    return CString::FromUtf8(folder.string()) + kPathSeparator;
}

}  // namespace

CKelContentWatch::CKelContentWatch(CWnd* pView, const CString& strContent) : m_pView(pView), m_strContent(strContent) {
    s_pWatch = this;
    m_content = fs::path(strContent.ToUtf8());
    if (!m_content.has_filename()) m_content = m_content.parent_path();
    std::string error;
    const auto layout = kelversions::FindLayout(m_content, error);
    m_bVersioned = layout && layout->versioned;
    if (m_bVersioned) {
        m_shown = layout->current;
        ChooseStart();
        m_strShown = WithSeparator(m_shown);
        m_pHoldShown = std::make_unique<kelversions::Hold>(m_shown);
    } else {
        // A folder made by hand, or none: read exactly as the view names it.
        m_shown = m_content;
        m_strShown = strContent;
    }
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_inotify < 0 || m_wake < 0) return;
    WatchFolders();
    try {
        m_watcher = std::thread(&CKelContentWatch::Watch, this);
    } catch (const std::system_error& e) {
        platform::notice::Say(std::string("content changes are not watched: no thread could be started (") + e.what() +
                              "); a new content is shown at the next start");
        return;
    }
    // The other version is made ready as soon as it is whole.
    if (m_pView && (!m_bShownWhole || (layout && layout->versioned && layout->current != m_shown)))
        m_pView->PostMessage(WM_CONTENT, 0, 0);
}

void CKelContentWatch::ChooseStart() {
    std::string error;
    const auto layout = kelversions::FindLayout(m_content, error);
    const fs::path named = layout->current;
    std::error_code ec;
    const bool there = fs::is_directory(named, ec);
    const auto verdict = there ? kelversions::QuickVerify(named) : kelversions::Verdict{};
    if (there && verdict.whole == kelversions::Whole::Yes) {
        // Hashed on a thread of its own: a large version would hold back the first frame.
        try {
            m_startCheck = std::thread([named, name = VersionName(named)] {
                try {
                    const auto hashed = kelversions::Verify(named);
                    if (hashed.whole != kelversions::Whole::Yes)
                        platform::notice::Say("content version " + name + " is not whole (" + hashed.why +
                                              "): shown as it is");
                } catch (const std::bad_alloc&) {
                }
            });
        } catch (const std::system_error&) {
            // Not hashed: its sizes were right.
        }
        return;
    }
    const std::string why = there ? verdict.why : "it has not arrived yet";
    // The newest other version that is whole by its sizes is shown until this one is.
    const std::vector<int> numbers = kelversions::ListVersions(*layout);
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
        const fs::path other = kelversions::VersionFolder(*layout, *it);
        if (other == named || kelversions::QuickVerify(other).whole != kelversions::Whole::Yes) continue;
        m_shown = other;
        platform::notice::Say("content version " + VersionName(named) + " is not whole (" + why + "): showing version " +
                              VersionName(other) + " until it is");
        return;
    }
    m_bShownWhole = false;
    platform::notice::Say("content version " + VersionName(named) + " is not whole (" + why +
                          "): shown as it is until it is whole");
}

CKelContentWatch::~CKelContentWatch() {
    CancelBuild();
    for (auto& build : m_ended) {
        build->prefetch->Stop();
        if (build->thread.joinable()) build->thread.join();
    }
    m_ended.clear();
    if (m_startCheck.joinable()) m_startCheck.join();
    if (m_nQuietTimer) KillTimer(nullptr, m_nQuietTimer);
    if (m_watcher.joinable()) {
        const uint64_t one = 1;
        (void)!write(m_wake, &one, sizeof one);
        m_watcher.join();
    }
    if (m_inotify >= 0) close(m_inotify);
    if (m_wake >= 0) close(m_wake);
    if (s_pWatch == this) s_pWatch = nullptr;
}

void CKelContentWatch::WatchFolders() {
    if (m_inotify < 0) return;
    // The folder that holds the link (or the hand-made folder), where a switch shows as a rename.
    std::string error;
    const auto layout = kelversions::FindLayout(m_content, error);
    const fs::path link = layout ? layout->link : m_content;
    {
        std::lock_guard lock(m_nameMutex);
        m_linkName = link.filename().string();
    }
    m_bHandMade = !(layout && layout->versioned);
    m_watchParent = inotify_add_watch(m_inotify, link.parent_path().c_str(), kFolderEvents);
    // Where a version's folder appears: a link may name one not made yet (Syncthing makes links
    // before folders and files).
    if (layout && layout->versioned) inotify_add_watch(m_inotify, layout->versions.c_str(), kFolderEvents);
    // The folder whose files matter now: the one being made ready, else the one shown.
    const fs::path folder = m_candidate.empty() ? (layout ? layout->current : m_shown) : m_candidate;
    if (m_watchFolder >= 0) inotify_rm_watch(m_inotify, m_watchFolder);
    m_watchFolder = inotify_add_watch(m_inotify, folder.c_str(), kFolderEvents);
}

void CKelContentWatch::Watch() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        bool any = false;
        for (;;) {
            const ssize_t n = read(m_inotify, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_Q_OVERFLOW) any = true;
                else if (Matters(event->wd, event->len ? event->name : nullptr)) any = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        // One message at a time: the view looks at the whole folder anew for each.
        if (any && !m_bPosted.exchange(true) && m_pView) m_pView->PostMessage(WM_CONTENT, 0, 0);
    }
}

bool CKelContentWatch::Matters(int wd, const char* name) const {
    // The folder itself went or moved: always.
    if (!name) return true;
    if (wd == m_watchParent) {
        std::lock_guard lock(m_nameMutex);
        return m_linkName == name;
    }
    if (wd == m_watchFolder && m_bHandMade) return kelcontent::IsContentName(name);
    return true;
}

std::string CKelContentWatch::VersionName(const fs::path& folder) const {
    return m_bVersioned ? folder.filename().string() : folder.string();
}

CString CKelContentWatch::SeriesPrefix(const fs::path& folder) const {
    return (m_bVersioned ? WithSeparator(folder) : m_strContent) + kelcontent::kSeriesPrefix;
}

void CKelContentWatch::Arm(UINT ms) {
    if (m_nQuietTimer) KillTimer(nullptr, m_nQuietTimer);
    m_nQuietTimer = SetTimer(nullptr, 0, ms, &CKelContentWatch::QuietTimerProc);
}

void CKelContentWatch::QuietTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    CKelContentWatch* watch = s_pWatch;
    if (!watch || id != watch->m_nQuietTimer) return;
    KillTimer(nullptr, watch->m_nQuietTimer);
    watch->m_nQuietTimer = 0;
    if (watch->m_bQuietWait && !watch->m_candidate.empty() && !watch->m_pBuild) watch->StartBuild();
}

void CKelContentWatch::SayIfShownWent() {
    std::error_code ec;
    if (m_bSaidShownWent || fs::is_directory(m_shown, ec)) return;
    m_bSaidShownWent = true;
    platform::notice::Say("content " + (m_bVersioned ? "version " + VersionName(m_shown) : m_shown.string()) +
                          " was removed while it was shown: its sounds are not heard until the next content is "
                          "loaded, at the title screen");
}

void CKelContentWatch::Look() {
    JoinEnded();
    SayIfShownWent();
    std::string error;
    const auto layout = kelversions::FindLayout(m_content, error);
    if (!layout) return;  // a folder that went keeps what is shown until one comes back
    const bool versioned = layout->versioned;
    const fs::path target = layout->current;
    if (versioned && target == m_shown && m_bVersioned && m_bShownWhole) {
        // Back to what is shown (an undo before the new one was ready): nothing to switch to.
        if (!m_candidate.empty()) {
            CancelBuild();
            m_candidate.clear();
            m_pHoldCandidate.reset();
            m_bReady = false;
            WatchFolders();
        }
        return;
    }
    if (target != m_candidate) {
        CancelBuild();
        m_candidate = target;
        m_pHoldCandidate = versioned ? std::make_unique<kelversions::Hold>(target) : nullptr;
        m_bReady = false;
        m_bSaidWhy = false;
        m_bVersioned = versioned;
        WatchFolders();
        if (versioned) {
            // A version is whole when its manifest says so: no need to wait.
            m_bQuietWait = false;
            StartBuild();
        } else {
            m_bQuietWait = true;
            Arm(kQuietMs);
        }
        return;
    }
    // More changes in the folder being made ready. A version being checked is left to its check
    // (a whole version does not change), unless it is found not whole: then, as one found not whole
    // before, it is looked at again once quiet, its last file perhaps come during the check.
    if (versioned) {
        // A folder that was not there when the link moved to it is watched now that it is.
        if (m_watchFolder < 0) WatchFolders();
        if (m_pHoldCandidate && !m_pHoldCandidate->Held())
            m_pHoldCandidate = std::make_unique<kelversions::Hold>(m_candidate);
        if (m_pBuild) m_bChangedWhileBuilt = true;
        else if (m_bQuietWait && !m_bReady) Arm(kVersionQuietMs);
        return;
    }
    // A folder changed by hand is made again once the changes stop.
    CancelBuild();
    m_bReady = false;
    m_bQuietWait = true;
    Arm(kQuietMs);
}

void CKelContentWatch::StartBuild() {
    m_bReady = false;
    m_bChangedWhileBuilt = false;
    const fs::path folder = m_candidate;
    const bool versioned = m_bVersioned;
    const int w = CKelDeWindows::GetScreenWidth();
    auto build = std::make_unique<Build>();
    build->number = ++m_nBuilds;
    // The module's series is decoded for its place; the workers start at once.
    build->prefetch = std::make_unique<CKelSeriesPrefetch>(SeriesPrefix(folder), CSize(w, 3 * w / 4), 0, true);
    Build* b = build.get();
    try {
        b->thread = std::thread([this, folder, versioned, b] {
            std::string why;
            try {
                std::error_code ec;
                if (!fs::is_directory(folder, ec)) {
                    why = versioned ? "it has not arrived yet" : "its folder is gone";
                } else if (versioned) {
                    const auto verdict = kelversions::Verify(folder);
                    if (verdict.whole != kelversions::Whole::Yes) why = verdict.why;
                }
                // A version found not whole is not decoded on.
                if (!why.empty()) b->prefetch->Stop();
                b->prefetch->WaitUntilDecoded();
                // A file that went or changed size while the photos were decoded.
                if (why.empty() && versioned) {
                    const auto verdict = kelversions::QuickVerify(folder);
                    if (verdict.whole != kelversions::Whole::Yes) why = verdict.why;
                }
            } catch (const std::bad_alloc&) {
                // Short of memory the content shown stays; the new one is refused, never the program ended.
                b->prefetch->WaitUntilDecoded();
                why = "there is not enough memory to check it";
            }
            b->why = why;
            b->done = true;
            if (m_pView) m_pView->PostMessage(WM_CONTENT, 1, static_cast<LPARAM>(b->number));
        });
    } catch (const std::system_error&) {
        // No thread to check it: refused for now, tried again when the folder next changes.
        build->prefetch.reset();
        Refuse("no thread could be started to check it");
        m_bQuietWait = true;
        return;
    }
    m_pBuild = std::move(build);
}

void CKelContentWatch::CancelBuild() {
    if (!m_pBuild) return;
    // Left to end by itself; its message is dropped.
    m_pBuild->prefetch->Stop();
    m_ended.push_back(std::move(m_pBuild));
    JoinEnded();
}

int CKelContentWatch::UnfinishedBuilds() const {
    int count = m_pBuild && !m_pBuild->done ? 1 : 0;
    for (const auto& build : m_ended) count += build->done ? 0 : 1;
    return count;
}

void CKelContentWatch::JoinEnded() {
    for (auto it = m_ended.begin(); it != m_ended.end();) {
        if ((*it)->done) {
            // It has posted its message: the join is its last few instructions.
            if ((*it)->thread.joinable()) (*it)->thread.join();
            it = m_ended.erase(it);
        } else {
            ++it;
        }
    }
}

void CKelContentWatch::Refuse(const std::string& why) {
    if (m_bSaidWhy) return;
    m_bSaidWhy = true;
    platform::notice::Say("content " + (m_bVersioned ? "version " + VersionName(m_candidate) : m_candidate.string()) +
                          " not shown: " + why + "; still showing " + VersionName(m_shown));
}

bool CKelContentWatch::OnMessage(WPARAM wParam, LPARAM lParam) {
    if (wParam == 0) {
        m_bPosted = false;
        Look();
        return m_bReady;
    }
    JoinEnded();
    // A build no longer wanted: its message says nothing.
    if (!m_pBuild || m_pBuild->number != static_cast<int>(lParam) || !m_pBuild->done) return m_bReady;
    m_pBuild->thread.join();
    const std::string why = m_pBuild->why;
    if (why.empty()) {
        m_bReady = true;
        return true;
    }
    m_pBuild.reset();
    // A version that is still arriving says nothing: it waits for quiet. Only one that stays as it
    // is is refused, once.
    if (!m_bQuietWait || m_bChangedWhileBuilt) {
        m_bQuietWait = true;
        Arm(kVersionQuietMs);
        return false;
    }
    Refuse(why);
    return false;
}

bool CKelContentWatch::BeginSwitch(CString& strFolder) {
    const std::string why = StillWhole();
    if (!why.empty()) {
        m_bReady = false;
        m_pBuild.reset();
        m_bSaidWhy = false;
        Refuse(why);
        m_bQuietWait = true;
        return false;
    }
    platform::notice::ForgetSaid();
    platform::notice::Say(m_bVersioned ? "loading content version " + VersionName(m_candidate)
                                       : "loading the content again: the folder changed");
    CKelSeriesPrefetch::Stage(std::move(m_pBuild->prefetch));
    m_pBuild.reset();
    // A hand-made folder is read by the view's name for it, also after a version was shown.
    strFolder = m_bVersioned ? WithSeparator(m_candidate) : m_strContent;
    return true;
}

std::string CKelContentWatch::StillWhole() const {
    std::error_code ec;
    if (!fs::is_directory(m_candidate, ec)) return "its folder went while it loaded";
    if (m_bVersioned) {
        const auto verdict = kelversions::QuickVerify(m_candidate);
        if (verdict.whole != kelversions::Whole::Yes) return verdict.why + " while it loaded";
    }
    return "";
}

bool CKelContentWatch::EndSwitch() {
    // A photo the module's panel did not take goes with the staged series.
    CKelSeriesPrefetch::Stage(nullptr);
    m_bReady = false;
    const std::string why = StillWhole();
    if (!why.empty()) {
        m_bSaidWhy = false;
        Refuse(why);
        m_bQuietWait = true;
        return false;
    }
    m_shown = m_candidate;
    m_strShown = m_bVersioned ? WithSeparator(m_shown) : m_strContent;
    m_bShownWhole = true;
    m_bSaidShownWent = false;
    m_pHoldShown = std::move(m_pHoldCandidate);
    m_candidate.clear();
    WatchFolders();
    return true;
}
