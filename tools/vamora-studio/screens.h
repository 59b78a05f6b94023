// The drawing worker: the program's drawing lives on one thread, and every operation on the
// folder runs there, one after the other. It checks the folder and draws each screen with the
// program, and publishes them for the requests to read.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/vamora-content/check.h"
#include "tools/vamora-content/preview.h"

namespace vamora_studio {

// A sound the page can play: its file in the version shown, and how long it plays.
struct ShownSound {
    std::string path;
    double seconds = 0;
};

// One generation of screens.
struct ScreenSet {
    int generation = 0;
    // A name for the content shown: a change names the one it was made on, and one made on
    // another is refused.
    std::string version;
    std::vector<std::string> hashes;                // each screen image's address: a hash of its bytes
    std::map<int, std::string> ids;                 // each activity's identity by its number: its photo's file
    std::map<std::string, ShownSound> sounds;       // by address
    std::map<std::string, std::string> soundNames;  // a sound's file name -> its address
    // 0: the title screen; then each activity shown, in order. A screen that did not change is
    // the same image as in the generation before.
    std::vector<std::shared_ptr<const std::string>> png;
    std::vector<std::string> keys;  // what each was drawn from: its photo's and caption's FileIdentity
    vamora_content::CheckResult check;
};

class Screens {
public:
    // atStart runs on the worker once the program's drawing is up, before the constructor returns.
    Screens(vamora_content::ScreenSize screen, std::function<void()> atStart);
    ~Screens();
    Screens(const Screens&) = delete;
    Screens& operator=(const Screens&) = delete;

    // f run on the worker; its result.
    template <class F>
    auto Run(F f) -> decltype(f()) {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        {
            std::lock_guard lock(m_jobMutex);
            m_jobs.emplace_back([&task] { task(); });
        }
        m_jobReady.notify_one();
        return result.get();
    }

    // Any thread: the screens published last, and those of a generation still kept.
    std::shared_ptr<const ScreenSet> Current();
    std::shared_ptr<const ScreenSet> Generation(int generation);

    // Worker only. The check anew on the folder shown, and each screen drawn by the program as
    // it now is; then published.
    // stamp: what the folder's files are (see Changes::Stamp), named as the version.
    void Refresh(const std::string& shown, const std::string& stamp);
    // The generation, version, identities and check published (no images, hashes or sounds).
    const ScreenSet& Last() const { return m_last; }
    // One screen drawn by the program from a folder of that one screen's files (see
    // OneScreenFolder); empty when it cannot be drawn.
    std::string Draw(bool title, const std::string& folder);
    // title's or the first activity's photo and caption, linked into folder.
    static bool OneScreenFolder(const std::string& folder, bool title, const std::string& photo,
                                const std::string& caption);

private:
    void Work(std::function<void()> atStart);
    std::string DrawScreen(bool title, const std::string& photo, const std::string& caption);

    vamora_content::ScreenSize m_screen;
    std::thread m_worker;
    std::mutex m_jobMutex;
    std::condition_variable m_jobReady;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::promise<void> m_started;

    std::unique_ptr<vamora_content::ScreenDrawer> m_drawer;          // worker only
    std::map<std::string, vamora_content::PhotoVerdict> m_verdicts;  // worker only: by FileIdentity
    std::map<std::string, double> m_soundSeconds;                    // worker only: by FileIdentity
    ScreenSet m_last;                                                // worker only

    std::mutex m_publishedMutex;
    std::shared_ptr<const ScreenSet> m_published;
    std::shared_ptr<const ScreenSet> m_previous;  // a page still loading the screens of before may ask
};

}  // namespace vamora_studio
