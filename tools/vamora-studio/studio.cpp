#include "tools/vamora-studio/studio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <libheif/heif.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <httplib.h>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>
#include <variant>

#include "WindowsMobileLibraries/KelContent/KelContent.h"
#include "WindowsMobileLibraries/KelVersions/KelVersions.h"
#include "platform/device/device.h"
#include "platform/device/png.h"
#include "tools/vamora-content/check.h"
#include "tools/vamora-content/edit.h"
#include "tools/vamora-content/folder.h"
#include "tools/vamora-content/import.h"
#include "tools/vamora-content/photo.h"
#include "tools/vamora-content/sound.h"
#include "tools/vamora-studio/page.h"

namespace vamora_studio {

namespace fs = std::filesystem;
using json = nlohmann::json;
namespace vc = vamora_content;

namespace {

const std::string kCookie = "vamora_studio";
const std::string kStudioDir = ".vamora-studio";  // hidden: the program's lookup never matches it
const std::string kUndoDir = kStudioDir + "/undo";
const std::string kUndoNew = kStudioDir + "/undo.new";
// Far more than a screen shows; what is longer is refused before it is laid out.
constexpr std::size_t kCaptionBytes = 4096;

std::string RandomHex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
    hex.pop_back();
    return hex;
}

bool SameSecret(const std::string& a, const std::string& b) {
    return !a.empty() && a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// A private folder for one request's files, outside the content folder; gone with the object.
class TempFolder {
public:
    TempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vamora-studio-XXXXXX";
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string path;
};

// A refusal: the status, a stable word for the page, and why in words.
struct Refusal {
    int status = 400;
    std::string code;
    std::string message;
};

void Send(httplib::Response& res, const Refusal& r) {
    res.status = r.status;
    res.set_content(json{{"error", r.message}, {"code", r.code}}.dump(), "application/json");
}

// What kind of photo the bytes are, by their first bytes (never by a name), and its size from
// its header alone.
struct PhotoHeader {
    std::string extension;  // ".jpg", ".png", ".heic"; empty: not a photo
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

PhotoHeader ReadPhotoHeader(const std::string& b) {
    PhotoHeader h;
    auto u = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() >= 3 && u(0) == 0xFF && u(1) == 0xD8 && u(2) == 0xFF) {
        h.extension = ".jpg";
        if (tjhandle tj = tjInitDecompress()) {
            int w = 0, ht = 0, sub = 0, cs = 0;
            if (tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(b.data()),
                                    static_cast<unsigned long>(b.size()), &w, &ht, &sub, &cs) == 0)
                h.width = static_cast<std::uint64_t>(w), h.height = static_cast<std::uint64_t>(ht);
            tjDestroy(tj);
        }
    } else if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0) {
        h.extension = ".png";
        h.width = (std::uint64_t{u(16)} << 24) | (u(17) << 16) | (u(18) << 8) | u(19);
        h.height = (std::uint64_t{u(20)} << 24) | (u(21) << 16) | (u(22) << 8) | u(23);
    } else if (b.size() >= 12 && b.compare(4, 4, "ftyp") == 0) {
        const std::string brand = b.substr(8, 4);
        static const std::set<std::string> heif{"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"};
        if (!heif.count(brand)) return h;
        h.extension = ".heic";
        heif_context* ctx = heif_context_alloc();
        if (heif_context_read_from_memory_without_copy(ctx, b.data(), b.size(), nullptr).code == heif_error_Ok) {
            heif_image_handle* handle = nullptr;
            if (heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok) {
                h.width = static_cast<std::uint64_t>(heif_image_handle_get_width(handle));
                h.height = static_cast<std::uint64_t>(heif_image_handle_get_height(handle));
                heif_image_handle_release(handle);
            }
        }
        heif_context_free(ctx);
    }
    return h;
}

// A recording's kind by its first bytes, as a name libsndfile and the import take.
std::string RecordingExtension(const std::string& b) {
    if (b.size() >= 12 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WAVE") == 0) return ".wav";
    if (b.compare(0, 4, "OggS") == 0) return ".ogg";
    if (b.compare(0, 4, "fLaC") == 0) return ".flac";
    if (b.compare(0, 3, "ID3") == 0 ||
        (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && (static_cast<unsigned char>(b[1]) & 0xE0) == 0xE0))
        return ".mp3";
    return {};
}

// The activity or screen a finding is about, from the file it names: 0 the title, n an
// activity, -1 the folder as a whole.
int FindingPlace(const std::string& file) {
    if (file.size() >= 7 && (file[0] == 'B' || file[0] == 'b' || file[0] == 'L' || file[0] == 'l')) {
        std::size_t i = 1;
        int n = 0;
        while (i < file.size() && std::isdigit(static_cast<unsigned char>(file[i])) && n < 10'000'000)
            n = n * 10 + (file[i++] - '0');
        if (i > 5 && i < file.size() && file[i] == '.') return n;
    }
    std::string lower = file;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.rfind("titlephoto", 0) == 0 || lower.rfind("titlesound", 0) == 0) return 0;
    return -1;
}

std::string Utf8(const std::u16string& s) { return ToUtf8(s); }

const char* LevelWord(vc::Level l) {
    return l == vc::Level::Problem ? "problem" : l == vc::Level::Note ? "note" : "info";
}

// The visible files of the folder: what the program may read.
std::vector<std::string> VisibleFiles(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.empty() || n[0] == '.') continue;
            struct stat st {};
            if (::lstat(vc::Join(folder, n).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// One edit at a time in the folder, with the content tool run beside the studio too.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder) : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~FolderLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
};

struct Session {
    std::string csrf;
};

struct Screens {
    int generation = 0;
    // 0: the title screen; then each activity shown, in order. A screen that did not change is
    // the same image as in the generation before.
    std::vector<std::shared_ptr<const std::string>> png;
    std::vector<std::string> keys;  // what each was drawn from: its photo's and caption's FileIdentity
    vc::CheckResult check;
};

// Which file this is on disk: a file of the folder that a change left alone keeps it (a new
// version holds the same file under a second name; an edit writes a new file and renames it).
std::string FileIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "-";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// A folder of one screen, for the program to load alone: the title photo and its caption, or
// one activity's photo and caption as the series' first.
bool OneScreenFolder(const std::string& folder, bool title, const std::string& photo, const std::string& caption) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return false;
    const std::string base = title ? "TitlePhoto" : "B00001";
    if (!photo.empty()) fs::create_symlink(fs::absolute(photo), vc::Join(folder, base + (title ? ".Jpg" : ".jpg")), ec);
    if (!ec && !caption.empty()) fs::create_symlink(fs::absolute(caption), vc::Join(folder, base + ".txt"), ec);
    return !ec;
}

}  // namespace

struct Studio::Impl {
    StudioOptions options;
    std::string oneTimeToken;
    bool tokenUsed = false;
    std::mutex authMutex;
    std::map<std::string, Session> sessions;
    int failedLogins = 0;
    double nextLoginAt = 0;
    // One password weighed at a time: wrong ones sent at once would each pass the wait before the
    // first is counted, and each weighing takes tens of megabytes.
    std::mutex loginMutex;

    std::atomic<int> uploads{0};

    // The program's drawing lives on one thread: every operation on the folder runs there.
    std::thread worker;
    std::mutex jobMutex;
    std::condition_variable jobReady;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::promise<void> started;
    std::unique_ptr<vc::ScreenDrawer> drawer;          // worker only
    std::map<std::string, vc::PhotoVerdict> verdicts;  // worker only: photos examined, by FileIdentity

    Screens screens;  // worker only: the generation and check of the screens published (no images)
    std::string shownStamp;  // worker only: the folder's files as the screens published saw them
    std::mutex screensMutex;
    std::shared_ptr<const Screens> published;
    std::shared_ptr<const Screens> previous;  // a page still loading the screens of before may ask
    std::string readyWhy;

    explicit Impl(StudioOptions o) : options(std::move(o)) {
        if (sodium_init() < 0) readyWhy = "libsodium cannot start";
        oneTimeToken = RandomHex(24);
        if (!options.clock)
            options.clock = [] {
                return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            };
        std::future<void> ready = started.get_future();
        worker = std::thread([this] { Work(); });
        ready.wait();
    }
    ~Impl() {
        {
            std::lock_guard lock(jobMutex);
            stopping = true;
        }
        jobReady.notify_all();
        worker.join();
    }

    void Work() {
        const std::string size = std::to_string(options.screen.width) + "x" + std::to_string(options.screen.height);
        setenv("VAMORA_BACKEND", "headless", 1);
        setenv("VAMORA_SCREEN", size.c_str(), 1);
        setenv("VAMORA_SOUND", "off", 1);
        unsetenv("VAMORA_FRAME_DIR");
        platform::device::Start();
        drawer = std::make_unique<vc::ScreenDrawer>(options.screen);
        Refresh();
        started.set_value();
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(jobMutex);
                jobReady.wait(lock, [&] { return stopping || !jobs.empty(); });
                if (jobs.empty()) break;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
        drawer.reset();
        platform::device::Shutdown();
    }

    template <class F>
    auto OnWorker(F f) -> decltype(f()) {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        {
            std::lock_guard lock(jobMutex);
            jobs.emplace_back([&task] { task(); });
        }
        jobReady.notify_one();
        return result.get();
    }

    std::shared_ptr<const Screens> Current() {
        std::lock_guard lock(screensMutex);
        return published;
    }

    // The check anew, and each screen drawn by the program on the folder as it now is. A screen
    // whose photo and caption are the same files as before is not drawn again, nor a photo that
    // decoded before examined again: a change costs what it changed.
    void Refresh() {
        shownStamp = Stamp();
        auto next = std::make_shared<Screens>();
        next->generation = screens.generation + 1;
        vc::CheckOptions co;
        co.screenWidth = options.screen.width;
        co.screenHeight = options.screen.height;
        std::map<std::string, vc::PhotoVerdict> examined;
        co.examine = [&](const std::string& path, int w, int h) {
            const std::string key = FileIdentity(path) + "@" + std::to_string(w) + "x" + std::to_string(h);
            auto it = verdicts.find(key);
            const vc::PhotoVerdict v = it != verdicts.end() ? it->second : vc::ExaminePhoto(path, w, h);
            // Only a photo that decodes is taken as it was: a refusal may have been for want of memory.
            if (v.decodes) examined[key] = v;
            return v;
        };
        const std::string shown = Shown();
        next->check = vc::Check(shown, co);
        verdicts = std::move(examined);
        readyWhy = next->check.readable ? "" : "the content folder " + options.folder + " cannot be read: " + next->check.why;
        const auto last = Current();
        if (next->check.readable) {
            std::map<std::string, std::shared_ptr<const std::string>> drawn;
            for (std::size_t i = 0; last && i < last->keys.size() && i < last->png.size(); ++i)
                if (last->png[i]) drawn[last->keys[i]] = last->png[i];
            auto screen = [&](bool title, const std::string& photo, const std::string& caption) {
                const std::string photoPath = photo.empty() ? "" : vc::Join(shown, photo);
                const std::string captionPath = caption.empty() ? "" : vc::Join(shown, caption);
                const std::string key = (title ? "title " : "activity ") + FileIdentity(photoPath) + " " +
                                        (caption.empty() ? "-" : FileIdentity(captionPath));
                next->keys.push_back(key);
                if (auto it = drawn.find(key); it != drawn.end()) return next->png.push_back(it->second);
                std::string png = DrawScreen(title, photoPath, captionPath);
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
        screens.generation = next->generation;
        screens.check = next->check;
        std::lock_guard lock(screensMutex);
        previous = std::move(published);
        published = std::move(next);
    }

    // The version shown and which file each of its names is: a change made by the content tool
    // beside the studio changes it as a change of the studio's own does.
    std::string Stamp() const {
        const std::string shown = Shown();
        std::string stamp = shown;
        for (const std::string& n : VisibleFiles(shown)) stamp += "\n" + n + " " + FileIdentity(vc::Join(shown, n));
        return stamp;
    }
    void RefreshIfChanged() {
        if (Stamp() == shownStamp) return;
        // Changed beside the studio: in a folder made by hand the files kept for undo are from
        // before that change too, and putting them back would take it away unasked.
        if (!Versions()) {
            std::error_code ec;
            fs::remove_all(Path(kUndoDir), ec);
        }
        Refresh();
    }

    // One screen drawn by the program from a folder of its own files alone; empty when it
    // cannot be drawn.
    std::string DrawScreen(bool title, const std::string& photo, const std::string& caption) {
        TempFolder tmp;
        const std::string folder = vc::Join(tmp.path, "content");
        if (tmp.path.empty() || (!title && photo.empty()) || !OneScreenFolder(folder, title, photo, caption)) return {};
        const auto picture = title ? drawer->Title(folder) : drawer->FirstActivity(folder);
        return picture ? platform::png::Encode(*picture) : std::string();
    }

    // --- Undo: the folder's files as they were before the last change, kept as second names.

    std::string Path(const std::string& name) const { return vc::Join(options.folder, name); }

    bool MakeSnapshot() {
        std::error_code ec;
        fs::remove_all(Path(kUndoNew), ec);
        fs::create_directories(Path(kUndoNew), ec);
        if (ec) return false;
        for (const std::string& n : VisibleFiles(options.folder)) {
            const std::string to = vc::Join(Path(kUndoNew), n);
            if (::link(Path(n).c_str(), to.c_str()) != 0) {
                fs::copy_file(Path(n), to, ec);
                if (ec) return false;
            }
        }
        return true;
    }
    void KeepSnapshot(bool changed) {
        std::error_code ec;
        if (changed) {
            fs::remove_all(Path(kUndoDir), ec);
            fs::rename(Path(kUndoNew), Path(kUndoDir), ec);
        }
        fs::remove_all(Path(kUndoNew), ec);
    }
    // A versioned folder: undo goes back to the version before, kept by the versions themselves.
    std::optional<kelversions::Layout> Versions() const {
        std::string ignored;
        auto layout = kelversions::FindLayout(options.folder, ignored);
        if (!layout || !layout->versioned) return std::nullopt;
        return layout;
    }
    // The folder the program reads now: the version the link shows, so that a switch while
    // the screens are drawn cannot mix two versions.
    std::string Shown() const {
        if (auto layout = Versions()) return layout->current.string();
        return options.folder;
    }
    bool CanUndo() const {
        if (auto layout = Versions()) {
            for (int n : kelversions::ListVersions(*layout))
                if (n < layout->number) return true;
            return false;
        }
        std::error_code ec;
        return fs::is_directory(Path(kUndoDir), ec);
    }

    // A change made by one of the content tool's operations on the folder given to op: in a
    // versioned folder a whole new version, switched to last; in a hand-made one the folder
    // itself, with the folder as it was kept for undo. op returns empty when done, else why not
    // (the folder then as it was).
    std::optional<Refusal> Change(const std::function<std::string(const std::string& into)>& op) {
        RefreshIfChanged();
        const bool versioned = Versions().has_value();
        if (!versioned && !MakeSnapshot()) {
            KeepSnapshot(false);
            return Refusal{500, "write-failed", "the folder's files cannot be kept for undo; nothing was changed"};
        }
        std::string refused, error;
        // Any member of the kiosk's group may make the next version, the content tool too.
        kelversions::AllowGroupWrites();
        const bool done = kelversions::Change(options.folder, [&](const fs::path& into, std::string& why) {
            refused = op(into.string());
            why = refused;
            return refused.empty();
        }, error);
        if (!versioned) KeepSnapshot(done);
        if (!refused.empty()) return Refusal{400, "refused", refused};
        if (!done) return Refusal{500, "write-failed", error + "; nothing was changed"};
        Refresh();
        return std::nullopt;
    }

    std::string ApplyLocked(const std::string& into, const vc::Change& change) {
        FolderLock lock(into);
        if (!lock.Held()) return "another edit of the folder is running; nothing was changed";
        std::string error;
        if (!vc::RecoverEdit(into, error)) return error;
        if (!vc::ApplyChange(into, change, nullptr, error, options.folder)) return error;
        return {};
    }

    std::string Undo() {
        if (!CanUndo()) return "there is no change to undo";
        if (Versions()) {
            std::string error;
            return kelversions::Undo(options.folder, error) ? std::string() : error;
        }
        vc::Change change;
        std::set<std::string> kept;
        for (const std::string& n : VisibleFiles(Path(kUndoDir))) {
            kept.insert(n);
            // A file the change left alone is the same file still: a rename onto a second name of
            // itself does nothing, so it is not put again.
            struct stat was {}, is {};
            if (::stat(vc::Join(Path(kUndoDir), n).c_str(), &was) == 0 && ::stat(Path(n).c_str(), &is) == 0 &&
                was.st_dev == is.st_dev && was.st_ino == is.st_ino)
                continue;
            change.puts.push_back(vc::Put{n, kUndoDir + "/" + n, {}});
        }
        for (const std::string& n : VisibleFiles(options.folder))
            if (!kept.count(n)) change.drops.push_back(n);
        if (std::string why = ApplyLocked(options.folder, change); !why.empty()) return why;
        std::error_code ec;
        fs::remove_all(Path(kUndoDir), ec);
        return {};
    }
};

// --- Authentication and the request's checks.

namespace {

std::string CookieValue(const httplib::Request& req, const std::string& name) {
    const std::string header = req.get_header_value("Cookie");
    std::size_t at = 0;
    while (at < header.size()) {
        std::size_t end = header.find(';', at);
        if (end == std::string::npos) end = header.size();
        std::string part = header.substr(at, end - at);
        while (!part.empty() && part.front() == ' ') part.erase(part.begin());
        if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
        at = end + 1;
    }
    return {};
}

std::optional<int> IntField(const json& body, const char* key) {
    if (!body.contains(key) || !body[key].is_number_integer()) return std::nullopt;
    const auto v = body[key].get<long long>();
    if (v < -1 || v > 9'999'999) return std::nullopt;
    return static_cast<int>(v);
}

const Refusal kNoSession{401, "no-session", "not logged in: open the address vamora-studio printed, or log in"};

}  // namespace

Studio::Studio(StudioOptions options) : m_impl(std::make_unique<Impl>(std::move(options))) {}
Studio::~Studio() = default;

std::string Studio::OneTimeToken() const { return m_impl->oneTimeToken; }

bool Studio::Ready(std::string& why) const {
    why = m_impl->OnWorker([this] { return m_impl->readyWhy; });
    return why.empty();
}

namespace {

// The listening socket, which the library keeps to itself and its subclasses.
struct ListeningSocket : httplib::Server {
    static socket_t Of(httplib::Server& server) { return (server.*(&ListeningSocket::svr_sock_)).load(); }
};

}  // namespace

int Bind(httplib::Server& server, const std::string& host, int port) {
    if (port == 0)
        port = server.bind_to_any_port(host);
    else if (!server.bind_to_port(host, port))
        port = -1;
    if (port <= 0) return -1;
    // A second listen on a listening socket sets its queue anew (the kernel caps it at somaxconn).
    if (::listen(ListeningSocket::Of(server), SOMAXCONN) != 0) return -1;
    return port;
}

std::string HashPassword(const std::string& password) {
    if (sodium_init() < 0) return {};
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return out;
}

void Studio::Register(httplib::Server& server) {
    Impl& s = *m_impl;
    const bool password = !s.options.passwordHash.empty();

    server.set_payload_max_length(s.options.limits.uploadBytes);
    server.set_error_handler([&s](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;  // a refusal of the studio's own, with its words
        if (res.status == 413)
            Send(res, Refusal{413, "too-large",
                              "the upload is larger than " + std::to_string(s.options.limits.uploadBytes >> 20) +
                                  " MB; nothing was saved"});
        else
            Send(res, Refusal{res.status, "not-found", "there is nothing at this address"});
    });
    server.set_post_routing_handler([&s](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
                       "media-src 'self' blob:; connect-src 'self'; form-action 'self'; frame-ancestors 'none'; "
                       "base-uri 'none'");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Cache-Control", "no-store");
        (void)s;
    });

    // The checks every request passes: the name it asks for, and who asks.
    auto hostOk = [&s](const httplib::Request& req, httplib::Response& res) {
        if (s.options.host.empty() || req.get_header_value("Host") == s.options.host) return true;
        Send(res, Refusal{403, "wrong-host", "this page is asked for under another name than " + s.options.host +
                                                 "; open the address vamora-studio printed"});
        return false;
    };
    auto session = [&s](const httplib::Request& req) -> std::optional<Session> {
        const std::string id = CookieValue(req, kCookie);
        std::lock_guard lock(s.authMutex);
        for (const auto& [key, value] : s.sessions)
            if (SameSecret(key, id)) return value;
        return std::nullopt;
    };
    auto newSession = [&s](httplib::Response& res) {
        const std::string id = RandomHex(32);
        {
            std::lock_guard lock(s.authMutex);
            s.sessions[id] = Session{RandomHex(32)};
        }
        res.set_header("Set-Cookie", kCookie + "=" + id + "; Path=/; HttpOnly; SameSite=Strict" +
                                         (s.options.secureCookie ? "; Secure" : ""));
    };
    // A change: a session, and its CSRF token in the request's header.
    auto changeAllowed = [&s, hostOk, session](const httplib::Request& req, httplib::Response& res) {
        if (!hostOk(req, res)) return false;
        const auto who = session(req);
        if (!who) {
            Send(res, kNoSession);
            return false;
        }
        if (!SameSecret(who->csrf, req.get_header_value("X-Vamora-CSRF"))) {
            Send(res, Refusal{403, "csrf", "this page is out of date (its change token is not this session's); "
                                           "reload the page and try again; nothing was changed"});
            return false;
        }
        (void)s;
        return true;
    };

    server.Get("/", [&s, password, hostOk, session, newSession](const httplib::Request& req, httplib::Response& res) {
        if (!hostOk(req, res)) return;
        if (!password && req.has_param("token")) {
            bool ok = false;
            {
                std::lock_guard lock(s.authMutex);
                ok = !s.tokenUsed && SameSecret(s.oneTimeToken, req.get_param_value("token"));
                if (ok) s.tokenUsed = true;
            }
            if (!ok) {
                res.status = 403;
                res.set_content(page::Message("This address has been used, or its token is wrong. Start "
                                              "vamora-studio again for a new address."),
                                "text/html; charset=utf-8");
                return;
            }
            newSession(res);
            res.set_redirect("/", 303);
            return;
        }
        if (session(req)) {
            res.set_content(std::string(page::kIndexHtml), "text/html; charset=utf-8");
        } else if (password) {
            res.set_content(page::Login(""), "text/html; charset=utf-8");
        } else {
            res.status = 401;
            res.set_content(page::Message("Open the address vamora-studio printed when it started; it lets in once."),
                            "text/html; charset=utf-8");
        }
    });
    server.Get("/studio.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(page::kStudioJs), "text/javascript; charset=utf-8");
    });
    server.Get("/studio.css", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(page::kStudioCss), "text/css; charset=utf-8");
    });

    server.Post("/login", [&s, password, hostOk, newSession](const httplib::Request& req, httplib::Response& res) {
        if (!hostOk(req, res)) return;
        if (!password) {
            Send(res, Refusal{404, "not-found", "there is no login here: open the address vamora-studio printed"});
            return;
        }
        std::lock_guard weighing(s.loginMutex);
        const double now = s.options.clock();
        {
            std::lock_guard lock(s.authMutex);
            if (now < s.nextLoginAt) {
                const int wait = static_cast<int>(s.nextLoginAt - now) + 1;
                res.status = 429;
                res.set_header("Retry-After", std::to_string(wait));
                res.set_content(page::Login("Too many wrong passwords: try again in " + std::to_string(wait) + " s."),
                                "text/html; charset=utf-8");
                return;
            }
        }
        const std::string given = req.get_param_value("password");
        const bool ok = given.size() <= 1024 &&
                        crypto_pwhash_str_verify(s.options.passwordHash.c_str(), given.data(), given.size()) == 0;
        if (!ok) {
            std::lock_guard lock(s.authMutex);
            // The first few tries are free; then each wrong one doubles the wait, to a minute.
            ++s.failedLogins;
            if (s.failedLogins > 3) s.nextLoginAt = now + std::min(60.0, std::ldexp(1.0, s.failedLogins - 4));
            res.status = 403;
            res.set_content(page::Login("Wrong password."), "text/html; charset=utf-8");
            return;
        }
        {
            std::lock_guard lock(s.authMutex);
            s.failedLogins = 0;
            s.nextLoginAt = 0;
        }
        newSession(res);
        res.set_redirect("/", 303);
    });

    server.Get("/api/state", [&s, hostOk, session](const httplib::Request& req, httplib::Response& res) {
        if (!hostOk(req, res)) return;
        const auto who = session(req);
        if (!who) return Send(res, kNoSession);
        s.OnWorker([&s] { s.RefreshIfChanged(); });
        const auto screens = s.Current();
        const vc::CheckResult& c = screens->check;
        auto findingsOf = [&](int place) {
            json list = json::array();
            for (const vc::Finding& f : c.findings)
                if (f.level != vc::Level::Info && FindingPlace(f.file) == place)
                    list.push_back({{"level", LevelWord(f.level)}, {"code", f.code}, {"message", f.message}});
            return list;
        };
        auto image = [&](std::size_t i) {
            return i < screens->png.size() && screens->png[i]
                       ? "/api/screen/" + std::to_string(screens->generation) + "/" + std::to_string(i)
                       : std::string();
        };
        json activities = json::array();
        for (std::size_t i = 0; i < c.activities.size(); ++i) {
            const vc::Shown& a = c.activities[i];
            activities.push_back({{"number", a.number},
                                  {"caption", Utf8(a.caption)},
                                  {"sound", a.soundFile},
                                  {"soundPlays", a.soundPlays},
                                  {"image", image(i + 1)},
                                  {"findings", findingsOf(a.number)}});
        }
        const bool canUndo = s.OnWorker([&s] { return s.CanUndo(); });
        json state{{"csrf", who->csrf},
                   {"generation", screens->generation},
                   {"readable", c.readable},
                   {"why", c.why},
                   {"screen", {{"width", s.options.screen.width}, {"height", s.options.screen.height}}},
                   {"title",
                    {{"photo", c.titleFile},
                     {"caption", Utf8(c.title.caption)},
                     {"sound", c.title.soundFile},
                     {"soundPlays", c.title.soundPlays},
                     {"image", image(0)},
                     {"findings", findingsOf(0)}}},
                   {"confirmSound", c.confirmSound},
                   {"confirmPlays", c.confirmPlays},
                   {"activities", activities},
                   {"findings", findingsOf(-1)},
                   {"checkExit", c.ExitCode()},
                   {"canUndo", canUndo},
                   {"limits",
                    {{"uploadBytes", s.options.limits.uploadBytes},
                     {"recordingSeconds", s.options.limits.recordingSeconds},
                     {"activities", s.options.limits.activities}}}};
        res.set_content(state.dump(), "application/json");
    });

    server.Get(R"(/api/screen/(\d{1,9})/(\d{1,6}))", [&s, hostOk, session](const httplib::Request& req,
                                                                            httplib::Response& res) {
        if (!hostOk(req, res)) return;
        if (!session(req)) return Send(res, kNoSession);
        const int generation = std::stoi(req.matches[1]);
        const std::size_t i = std::stoul(req.matches[2]);
        std::shared_ptr<const Screens> screens;
        {
            std::lock_guard lock(s.screensMutex);
            for (const auto& kept : {s.published, s.previous})
                if (kept && kept->generation == generation) screens = kept;
        }
        if (!screens || i >= screens->png.size() || !screens->png[i])
            return Send(res, Refusal{404, "gone", "this screen has changed since; reload the page"});
        res.set_content(*screens->png[i], "image/png");
    });

    // The changes. Each reads its request whole, checks it, and only then asks the worker.
    auto jsonBody = [](const httplib::Request& req, json& body) -> std::optional<Refusal> {
        body = json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object())
            return Refusal{400, "bad-request", "the request is not understood; nothing was changed"};
        return std::nullopt;
    };
    auto done = [&s](httplib::Response& res, const std::optional<Refusal>& r, const std::string& what) {
        if (r) return Send(res, *r);
        res.set_content(json{{"done", what}, {"generation", s.Current()->generation}}.dump(), "application/json");
    };

    // An upload's file: its bytes bounded, its name never used, its kind told by its bytes.
    struct Upload {
        std::string bytes;
        bool present = false;
    };
    auto file = [](const httplib::Request& req, const char* field, Upload& out) -> std::optional<Refusal> {
        if (!req.has_file(field)) return std::nullopt;
        const httplib::MultipartFormData f = req.get_file_value(field);
        if (f.filename.find_first_of(std::string("/\\\0", 3)) != std::string::npos || f.filename == ".." ||
            f.filename == ".")
            return Refusal{400, "bad-name", "the file name \"" + f.filename +
                                                "\" holds a folder; send the file alone; nothing was saved"};
        if (f.content.empty()) return std::nullopt;
        out.bytes = f.content;
        out.present = true;
        return std::nullopt;
    };
    auto field = [](const httplib::Request& req, const char* name) {
        return req.has_file(name) ? req.get_file_value(name).content : req.get_param_value(name);
    };
    // The photo written to a private folder under a name of the studio's own.
    auto photoFile = [&s](const Upload& u, const TempFolder& tmp, std::string& path) -> std::optional<Refusal> {
        const PhotoHeader h = ReadPhotoHeader(u.bytes);
        if (h.extension.empty())
            return Refusal{415, "not-a-photo", "the file is not a photo (JPEG, PNG or HEIC); nothing was saved"};
        if (h.width == 0 || h.height == 0)
            return Refusal{415, "damaged-photo", "the photo's header cannot be read; nothing was saved"};
        if (h.width * h.height > s.options.limits.photoPixels)
            return Refusal{413, "too-many-pixels",
                           "the photo is " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                               " pixels; at most " + std::to_string(s.options.limits.photoPixels / 1'000'000) +
                               " megapixels are taken; nothing was saved"};
        path = vc::Join(tmp.path, "photo" + h.extension);
        if (tmp.path.empty() || !WriteFile(path, u.bytes))
            return Refusal{500, "write-failed", "the photo cannot be kept for a moment; nothing was saved"};
        return std::nullopt;
    };
    auto recordingFile = [&s](const Upload& u, const TempFolder& tmp, std::string& path) -> std::optional<Refusal> {
        const std::string ext = RecordingExtension(u.bytes);
        if (ext.empty())
            return Refusal{415, "not-a-recording",
                           "the file is not a recording the studio reads (WAV, Ogg, FLAC or MP3); nothing was saved"};
        path = vc::Join(tmp.path, "voice" + ext);
        if (tmp.path.empty() || !WriteFile(path, u.bytes))
            return Refusal{500, "write-failed", "the recording cannot be kept for a moment; nothing was saved"};
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        if (!f) return Refusal{415, "damaged-recording", "the recording cannot be read; nothing was saved"};
        sf_close(f);
        const double seconds = info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 1e9;
        if (seconds > s.options.limits.recordingSeconds)
            return Refusal{413, "too-long",
                           "the recording is " + std::to_string(static_cast<long long>(seconds)) + " s long; at most " +
                               std::to_string(static_cast<int>(s.options.limits.recordingSeconds)) +
                               " s are taken; nothing was saved"};
        return std::nullopt;
    };
    // One upload at a time: a phone that sends many is told so, and nothing waits in memory.
    struct UploadSlot {
        std::atomic<int>& count;
        bool held;
        UploadSlot(std::atomic<int>& c, int max) : count(c), held(++c <= max) {}
        ~UploadSlot() { --count; }
    };
    const Refusal busy{503, "busy", "another upload is being saved; try again when it is done; nothing was saved"};

    server.Post("/api/activity", [=, &s](const httplib::Request& req, httplib::Response& res) {
        if (!changeAllowed(req, res)) return;
        UploadSlot slot(s.uploads, s.options.limits.uploadsAtOnce);
        if (!slot.held) return Send(res, busy);
        Upload photo, voice;
        if (auto r = file(req, "photo", photo)) return Send(res, *r);
        if (auto r = file(req, "voice", voice)) return Send(res, *r);
        if (!photo.present) return Send(res, Refusal{400, "no-photo", "an activity needs a photo; nothing was saved"});
        const std::string caption = field(req, "caption");
        if (caption.size() > kCaptionBytes)
            return Send(res, Refusal{413, "too-long", "the caption is far too long; nothing was saved"});
        const std::string fit = field(req, "fit");
        const bool alternative = field(req, "kind") == "L";
        TempFolder tmp;
        std::string photoPath, voicePath;
        if (auto r = photoFile(photo, tmp, photoPath)) return Send(res, *r);
        if (voice.present)
            if (auto r = recordingFile(voice, tmp, voicePath)) return Send(res, *r);
        done(res, s.OnWorker([&]() -> std::optional<Refusal> {
            s.RefreshIfChanged();
            if (s.screens.check.series.length >= s.options.limits.activities)
                return Refusal{409, "too-many-activities",
                               "the series has " + std::to_string(s.screens.check.series.length) +
                                   " activities, the most the studio makes; remove one first; nothing was saved"};
            return s.Change([&](const std::string& into) -> std::string {
                vc::ImportOptions o;
                o.sources = {photoPath};
                o.to = into;
                o.named = s.options.folder;
                o.fit = fit == "crop" ? vc::Fit::Crop : vc::Fit::Pad;
                o.screen = s.options.screen;
                if (!caption.empty()) o.caption = caption;
                if (!voicePath.empty() && !alternative) o.sound = voicePath;
                std::string log, error;
                if (vc::Import(o, log, error) != 0) return error;
                if (voicePath.empty() || !alternative) return {};
                // The alternative sound: the series' new last number, written beside the photo.
                const int n = vc::SeriesOf(into, [](const std::string&) {
                                  vc::PhotoVerdict v;
                                  v.decodes = true;
                                  return v;
                              }).endNumber - 1;
                std::string why;
                auto wav = vc::ConvertToWav(voicePath, why);
                if (!wav) return why;
                vc::Change change;
                change.puts.push_back(vc::Put{vc::NumberedName('L', n, ".wav"), std::nullopt, *wav});
                return s.ApplyLocked(into, change);
            });
        }), "added");
    });

    server.Post("/api/activity/photo", [=, &s](const httplib::Request& req, httplib::Response& res) {
        if (!changeAllowed(req, res)) return;
        UploadSlot slot(s.uploads, s.options.limits.uploadsAtOnce);
        if (!slot.held) return Send(res, busy);
        Upload photo;
        if (auto r = file(req, "photo", photo)) return Send(res, *r);
        if (!photo.present) return Send(res, Refusal{400, "no-photo", "no photo was sent; nothing was changed"});
        const std::string which = field(req, "number");
        const bool title = which == "title";
        const int number = title ? 0 : std::atoi(which.c_str());
        if (!title && (number < 1 || number > 9'999'999))
            return Send(res, Refusal{400, "bad-request", "no activity is named; nothing was changed"});
        const std::string fit = field(req, "fit");
        TempFolder tmp;
        std::string photoPath;
        if (auto r = photoFile(photo, tmp, photoPath)) return Send(res, *r);
        done(res, s.OnWorker([&]() -> std::optional<Refusal> {
            return s.Change([&](const std::string& into) -> std::string {
                vc::ImportOptions o;
                o.to = into;
                o.named = s.options.folder;
                o.fit = fit == "crop" ? vc::Fit::Crop : vc::Fit::Pad;
                o.screen = s.options.screen;
                if (title) {
                    o.title = photoPath;
                    o.replaceTitle = vc::FoundAs(into, "TitlePhoto.Jpg").has_value();
                } else {
                    if (number >= s.screens.check.series.endNumber)
                        return "there is no activity " + std::to_string(number) + "; nothing was changed";
                    o.sources = {photoPath};
                    o.replace = number;
                }
                std::string log, error;
                return vc::Import(o, log, error) == 0 ? std::string() : error;
            });
        }), "replaced");
    });

    server.Post("/api/sound", [=, &s](const httplib::Request& req, httplib::Response& res) {
        if (!changeAllowed(req, res)) return;
        UploadSlot slot(s.uploads, s.options.limits.uploadsAtOnce);
        if (!slot.held) return Send(res, busy);
        Upload voice;
        if (auto r = file(req, "voice", voice)) return Send(res, *r);
        if (!voice.present) return Send(res, Refusal{400, "no-recording", "no recording was sent; nothing was changed"});
        const std::string which = field(req, "for");
        const std::string kind = field(req, "kind");
        const int number = std::atoi(which.c_str());
        if (which != "title" && which != "confirm" && (number < 1 || number > 9'999'999))
            return Send(res, Refusal{400, "bad-request", "the recording's place is not named; nothing was changed"});
        TempFolder tmp;
        std::string voicePath;
        if (auto r = recordingFile(voice, tmp, voicePath)) return Send(res, *r);
        done(res, s.OnWorker([&]() -> std::optional<Refusal> {
            return s.Change([&](const std::string& into) -> std::string {
                if (which == "title" || which == "confirm") {
                    vc::ImportOptions o;
                    o.to = into;
                    o.named = s.options.folder;
                    o.screen = s.options.screen;
                    (which == "title" ? o.titleSound : o.confirmSound) = voicePath;
                    std::string log, error;
                    return vc::Import(o, log, error) == 0 ? std::string() : error;
                }
                if (number >= s.screens.check.series.endNumber)
                    return "there is no activity " + std::to_string(number) + "; nothing was changed";
                std::string why;
                auto wav = vc::ConvertToWav(voicePath, why);
                if (!wav) return why + "; nothing was changed";
                // The B sound wins over the L sound: the one asked for is written, the other goes.
                const char prefix = kind == "L" ? 'L' : 'B';
                vc::Change change;
                change.puts.push_back(vc::Put{vc::NumberedName(prefix, number, ".wav"), std::nullopt, *wav});
                if (auto other = vc::FoundAs(into, vc::NumberedName(prefix == 'B' ? 'L' : 'B', number, ".wav")))
                    change.drops.push_back(*other);
                if (auto same = vc::FoundAs(into, vc::NumberedName(prefix, number, ".wav"));
                    same && *same != vc::NumberedName(prefix, number, ".wav"))
                    change.drops.push_back(*same);
                return s.ApplyLocked(into, change);
            });
        }), "recorded");
    });

    server.Post("/api/caption", [=, &s](const httplib::Request& req, httplib::Response& res) {
        if (!changeAllowed(req, res)) return;
        json body;
        if (auto r = jsonBody(req, body)) return Send(res, *r);
        const auto number = IntField(body, "number");
        if (!number || *number < 0 || !body.contains("text") || !body["text"].is_string())
            return Send(res, Refusal{400, "bad-request", "the caption's place or text is missing; nothing was changed"});
        const std::string text = body["text"].get<std::string>();
        if (text.size() > kCaptionBytes)
            return Send(res, Refusal{413, "too-long", "the caption is far too long; nothing was changed"});
        done(res, s.OnWorker([&]() -> std::optional<Refusal> {
            return s.Change([&](const std::string& into) -> std::string {
                vc::EditOptions o;
                o.screen = s.options.screen;
                o.named = s.options.folder;
                std::string log, error;
                return vc::SetCaption(into, *number, text, o, log, error) == 0 ? std::string() : error;
            });
        }), "caption");
    });

    server.Post("/api/move", [=, &s](const httplib::Request& req, httplib::Response& res) {
        if (!changeAllowed(req, res)) return;
        json body;
        if (auto r = jsonBody(req, body)) return Send(res, *r);
        const auto from = IntField(body, "from"), to = IntField(body, "to");
        if (!from || !to) return Send(res, Refusal{400, "bad-request", "the places to move are missing; nothing was changed"});
        done(res, s.OnWorker([&]() -> std::optional<Refusal> {
            return s.Change([&](const std::string& into) -> std::string {
                std::string log, error;
                return vc::MoveActivity(into, *from, *to, vc::EditOptions{s.options.screen, nullptr, s.options.folder}, log,
                                        error) == 0
                           ? std::string()
                           : error;
            });
        }), "moved");
    });

    server.Post("/api/remove", [=, &s](const httplib::Request& req, httplib::Response& res) {
        if (!changeAllowed(req, res)) return;
        json body;
        if (auto r = jsonBody(req, body)) return Send(res, *r);
        const auto number = IntField(body, "number");
        if (!number) return Send(res, Refusal{400, "bad-request", "no activity is named; nothing was changed"});
        done(res, s.OnWorker([&]() -> std::optional<Refusal> {
            return s.Change([&](const std::string& into) -> std::string {
                std::string log, error;
                return vc::RemoveActivity(into, *number, vc::EditOptions{s.options.screen, nullptr, s.options.folder}, log,
                                          error) == 0
                           ? std::string()
                           : error;
            });
        }), "removed");
    });

    server.Post("/api/clear", [=, &s](const httplib::Request& req, httplib::Response& res) {
        if (!changeAllowed(req, res)) return;
        done(res, s.OnWorker([&]() -> std::optional<Refusal> {
            return s.Change([&](const std::string& into) -> std::string {
                vc::Change change;
                change.drops = VisibleFiles(into);
                if (change.drops.empty()) return "the folder is already empty";
                return s.ApplyLocked(into, change);
            });
        }), "cleared");
    });

    server.Post("/api/undo", [=, &s](const httplib::Request& req, httplib::Response& res) {
        if (!changeAllowed(req, res)) return;
        done(res, s.OnWorker([&]() -> std::optional<Refusal> {
            s.RefreshIfChanged();
            if (std::string why = s.Undo(); !why.empty()) return Refusal{409, "no-undo", why};
            s.Refresh();
            return std::nullopt;
        }), "undone");
    });

    // How a caption will show, drawn by the program on a folder of that one screen.
    server.Post("/api/preview-caption", [=, &s](const httplib::Request& req, httplib::Response& res) {
        if (!changeAllowed(req, res)) return;
        json body;
        if (auto r = jsonBody(req, body)) return Send(res, *r);
        const auto number = IntField(body, "number");
        if (!number || !body.contains("text") || !body["text"].is_string())
            return Send(res, Refusal{400, "bad-request", "the caption's place or text is missing"});
        const std::string text = body["text"].get<std::string>();
        if (text.size() > kCaptionBytes) return Send(res, Refusal{413, "too-long", "the caption is far too long"});
        auto result = s.OnWorker([&]() -> std::variant<Refusal, json> {
            TempFolder tmp;
            const std::string folder = vc::Join(tmp.path, "content");
            const bool title = *number == 0;
            std::string wontShow, photo;
            if (title) {
                const auto found = vc::FoundAs(s.options.folder, "TitlePhoto.Jpg");
                if (!found) return Refusal{409, "no-title-photo", "there is no title photo to write a caption into"};
                const vc::PhotoVerdict v = vc::ExaminePhoto(s.Path(*found), s.options.screen.width,
                                                            3 * s.options.screen.width / 4);
                if (!v.decodes) return Refusal{409, "no-title-photo", "the title photo is not shown: " + v.why};
                photo = s.Path(*found);
                if (!text.empty())
                    wontShow = vc::CaptionWontShow(
                        "TitlePhoto.txt", text,
                        kelcontent::TitleCaptionWidth(CSize(v.width, v.height), kelcontent::PhotoSize(s.options.screen.width)),
                        true, s.options.screen);
            } else {
                const auto found = *number > 0 ? vc::FoundAs(s.options.folder, vc::NumberedName('B', *number, ".jpg"))
                                               : std::nullopt;
                if (*number > 0 && !found) return Refusal{404, "no-activity", "there is no such activity"};
                if (found) {
                    photo = s.Path(*found);
                } else {
                    // A new activity's caption, shown on a photo of the background's colour.
                    vc::Picture blank;
                    blank.width = s.options.screen.width;
                    blank.height = 3 * s.options.screen.width / 4;
                    blank.pixels.assign(static_cast<std::size_t>(blank.width) * blank.height,
                                        vc::kActivityBackgroundRgb);
                    const auto jpeg = vc::EncodeBaselineJpeg(blank, 95);
                    photo = vc::Join(tmp.path, "blank.jpg");
                    WriteFile(photo, std::string(jpeg.begin(), jpeg.end()));
                }
                if (!text.empty())
                    wontShow = vc::CaptionWontShow("B00001.txt", text, s.options.screen.width, false, s.options.screen);
            }
            const std::string caption = text.empty() ? "" : vc::Join(tmp.path, "caption.txt");
            if (!caption.empty()) WriteFile(caption, text);
            if (tmp.path.empty() || !OneScreenFolder(folder, title, photo, caption))
                return Refusal{500, "preview-failed", "the screen cannot be drawn: no private folder can be made"};
            const auto picture = title ? s.drawer->Title(folder) : s.drawer->FirstActivity(folder);
            const std::string png = picture ? platform::png::Encode(*picture) : std::string();
            if (png.empty()) return Refusal{500, "preview-failed", "the screen cannot be drawn"};
            return json{{"image", "data:image/png;base64," + Base64(png)}, {"wontShow", wontShow}};
        });
        if (auto* r = std::get_if<Refusal>(&result)) return Send(res, *r);
        res.set_content(std::get<json>(result).dump(), "application/json");
    });
}

}  // namespace vamora_studio
