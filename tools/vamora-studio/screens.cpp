/*
 * Runs the program's drawing on one worker thread: the constructor starts the headless device and
 * the ScreenDrawer there and returns only once both are up, and every later job reaches the thread
 * through the queue guarded by m_jobMutex. Refresh runs on that worker. It checks the shown
 * folder, reuses photo verdicts, drawn images and sound lengths keyed by FileIdentity, and draws
 * only screens whose files changed, each from a temporary one-screen folder of symlinks. It then
 * publishes the new ScreenSet under m_publishedMutex and keeps the one before it, so Current and
 * Generation can be read from any thread.
 */
#include "tools/vamora-studio/screens.h"

#include <sndfile.h>
#include <stdlib.h>

#include <filesystem>
#include <set>

#include "platform/device/device.h"
#include "platform/device/png.h"
#include "tools/vamora-content/folder.h"
#include "tools/vamora-content/photo.h"
#include "tools/vamora-studio/files.h"

namespace vamora_studio {

namespace fs = std::filesystem;
namespace vc = vamora_content;

Screens::Screens(vc::ScreenSize screen, std::function<void()> atStart) : m_screen(screen) {
    // The future is taken before the thread starts, so the wait below cannot miss the worker's
    // set_value.
    std::future<void> ready = m_started.get_future();
    m_worker = std::thread([this, atStart = std::move(atStart)] { Work(atStart); });
    // Blocks until Work has run atStart and made the drawer, so a Run call never finds m_drawer
    // null.
    ready.wait();
}

Screens::~Screens() {
    {
        std::lock_guard lock(m_jobMutex);
        // Set under the job mutex so the worker's wait predicate cannot check it between the store
        // and the notify and then sleep for ever.
        m_stopping = true;
    }
    m_jobReady.notify_all();
    // Jobs already queued still run before the thread ends, because Work leaves its loop only when
    // the queue is empty.
    m_worker.join();
}

void Screens::Work(std::function<void()> atStart) {
    // The screen size as "WIDTHxHEIGHT", for example "800x480", set together with the other
    // variables before platform::device::Start is called.
    const std::string size = std::to_string(m_screen.width) + "x" + std::to_string(m_screen.height);
    setenv("VAMORA_BACKEND", "headless", 1);
    setenv("VAMORA_SCREEN", size.c_str(), 1);
    setenv("VAMORA_SOUND", "off", 1);
    unsetenv("VAMORA_FRAME_DIR");
    platform::device::Start();
    m_drawer = std::make_unique<vc::ScreenDrawer>(m_screen);
    atStart();
    m_started.set_value();
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_jobMutex);
            m_jobReady.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
            // The loop is left only with an empty queue, so stopping drains every pending job
            // rather than dropping it.
            if (m_jobs.empty()) break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs outside the lock, so other threads can queue work while a long draw is in progress.
        job();
    }
    // The drawer is destroyed before the device it draws with is shut down.
    m_drawer.reset();
    platform::device::Shutdown();
}

std::shared_ptr<const ScreenSet> Screens::Current() {
    std::lock_guard lock(m_publishedMutex);
    // The caller gets its own reference, so a set it holds stays valid after Refresh publishes a
    // newer one.
    return m_published;
}

std::shared_ptr<const ScreenSet> Screens::Generation(int generation) {
    std::lock_guard lock(m_publishedMutex);
    // Only the published set and the one before it are searched; an older generation gives
    // nullptr.
    for (const auto& kept : {m_published, m_previous})
        if (kept && kept->generation == generation) return kept;
    return nullptr;
}

// A screen whose photo and caption are the same files as before is not drawn again, nor a photo
// that decoded before examined again: a change costs what it changed.
void Screens::Refresh(const std::string& shown, const std::string& stamp) {
    auto next = std::make_shared<ScreenSet>();
    next->generation = m_last.generation + 1;
    next->version = ShortHash(stamp, 12);
    vc::CheckOptions co;
    co.screenWidth = m_screen.width;
    co.screenHeight = m_screen.height;
    std::map<std::string, vc::PhotoVerdict> examined;
    co.examine = [&](const std::string& path, int w, int h) {
        // The same file at a different screen size is a different key, so its verdict is examined
        // again.
        const std::string key = FileIdentity(path) + "@" + std::to_string(w) + "x" + std::to_string(h);
        auto it = m_verdicts.find(key);
        const vc::PhotoVerdict v = it != m_verdicts.end() ? it->second : vc::ExaminePhoto(path, w, h);
        // Only a photo that decodes is taken as it was: a refusal may have been for want of memory.
        if (v.decodes) examined[key] = v;
        return v;
    };
    next->check = vc::Check(shown, co);
    // Only verdicts used by this check survive, so photos gone from the folder drop out of the
    // cache.
    m_verdicts = std::move(examined);
    const auto last = Current();
    if (next->check.readable) {
        std::map<std::string, std::shared_ptr<const std::string>> drawn;
        // Screens that failed to draw before hold null and are left out here, so they are drawn
        // again.
        for (std::size_t i = 0; last && i < last->keys.size() && i < last->png.size(); ++i)
            if (last->png[i]) drawn[last->keys[i]] = last->png[i];
        auto screen = [&](bool title, const std::string& photo, const std::string& caption) {
            const std::string photoPath = photo.empty() ? "" : vc::Join(shown, photo);
            const std::string captionPath = caption.empty() ? "" : vc::Join(shown, caption);
            // For example, a title with no caption keys as "title <photo identity> -"; the
            // caption's identity otherwise takes the dash's place.
            const std::string key = (title ? "title " : "activity ") + FileIdentity(photoPath) + " " +
                                    (caption.empty() ? "-" : FileIdentity(captionPath));
            next->keys.push_back(key);
            // Reused images are shared, not copied, with the previous generation.
            if (auto it = drawn.find(key); it != drawn.end()) return next->png.push_back(it->second);
            std::string png = DrawScreen(title, photoPath, captionPath);
            // A failed draw is kept as null so that keys, png and hashes stay index-aligned; its
            // hash becomes an empty string.
            next->png.push_back(png.empty() ? nullptr : std::make_shared<const std::string>(std::move(png)));
        };
        const vc::CheckResult& c = next->check;
        screen(true, c.titleFile, c.title.captionFile);
        for (const vc::Shown& a : c.activities) {
            std::string photo;
            for (const vc::SeriesPhoto& p : c.series.photos)
                if (p.number == a.number) photo = p.file;
            screen(false, photo, a.captionFile);
        }
    }
    for (const auto& png : next->png) next->hashes.push_back(png ? ShortHash(*png, 16) : std::string());
    std::set<std::string> usedIds;
    for (const vc::SeriesPhoto& p : next->check.series.photos) {
        // Two names of one file (made by hand) are two activities.
        std::string id = ShortHash(FileNode(vc::Join(shown, p.file)), 8);
        // The second name of a shared file gets a hash of the first id plus its own name, so ids
        // stay distinct.
        if (!usedIds.insert(id).second) id = ShortHash(id + p.file, 8);
        next->ids[p.number] = id;
    }
    std::map<std::string, double> measured;
    auto sound = [&](const std::string& file) {
        if (file.empty()) return;
        const std::string path = vc::Join(shown, file), identity = FileIdentity(path);
        const auto it = m_soundSeconds.find(identity);
        // -1 marks a sound not measured yet, since 0 is a real result for a file that cannot be
        // opened.
        double seconds = it != m_soundSeconds.end() ? it->second : -1;
        if (seconds < 0) {
            SF_INFO info{};
            seconds = 0;
            if (SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info)) {
                sf_close(f);
                // For example, 441000 frames at 44100 Hz give 10 seconds; a zero sample rate
                // leaves 0 rather than dividing.
                if (info.samplerate > 0) seconds = static_cast<double>(info.frames) / info.samplerate;
            }
        }
        measured[identity] = seconds;
        const std::string address = ShortHash(identity, 16);
        next->sounds[address] = ShownSound{path, seconds};
        next->soundNames[file] = address;
    };
    sound(next->check.title.soundFile);
    sound(next->check.confirmSound);
    for (const vc::Shown& a : next->check.activities) sound(a.soundFile);
    // Like m_verdicts, the cache keeps only the sounds this generation uses.
    m_soundSeconds = std::move(measured);
    m_last.generation = next->generation;
    m_last.version = next->version;
    // m_last carries everything but images, hashes and sounds, which only the published set holds.
    m_last.ids = next->ids;
    m_last.check = next->check;
    std::lock_guard lock(m_publishedMutex);
    // The set published before becomes the one kept for pages still loading it; the one before
    // that is released.
    m_previous = std::move(m_published);
    m_published = std::move(next);
}

bool Screens::OneScreenFolder(const std::string& folder, bool title, const std::string& photo,
                              const std::string& caption) {
    std::error_code ec;
    // An existing folder is not an error; only a failure to create it refuses.
    fs::create_directories(folder, ec);
    if (ec) return false;
    const std::string base = title ? "TitlePhoto" : "B00001";
    // Links point to absolute paths so they resolve from inside the temporary folder; a failed
    // photo link also skips the caption below through ec.
    if (!photo.empty()) fs::create_symlink(fs::absolute(photo), vc::Join(folder, base + (title ? ".Jpg" : ".jpg")), ec);
    if (!ec && !caption.empty()) fs::create_symlink(fs::absolute(caption), vc::Join(folder, base + ".txt"), ec);
    return !ec;
}

std::string Screens::Draw(bool title, const std::string& folder) {
    const auto picture = title ? m_drawer->Title(folder) : m_drawer->FirstActivity(folder);
    // A screen the drawer cannot produce gives an empty string, which callers treat as not drawn.
    return picture ? platform::png::Encode(*picture) : std::string();
}

std::string Screens::DrawScreen(bool title, const std::string& photo, const std::string& caption) {
    TempFolder tmp;
    const std::string folder = vc::Join(tmp.path, "content");
    // An activity without a photo, or a temporary folder that could not be made, yields no image
    // without drawing.
    if (tmp.path.empty() || (!title && photo.empty()) || !OneScreenFolder(folder, title, photo, caption)) return {};
    return Draw(title, folder);
}

}  // namespace vamora_studio
