#include "WindowsMobileLibraries/KelVersions/KelHistory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

namespace kelversions {

namespace {

constexpr const char* kHistoryHeader = "vamora-history 1";
// A history of kMaxSteps steps is a few kilobytes; anything much larger is not one.
constexpr std::size_t kHistoryBytes = 1 << 20;
constexpr std::size_t kManifestBytes = 64u << 20;

constexpr struct {
    Kind kind;
    const char* name;
} kKinds[] = {{Kind::Change, "change"}, {Kind::Caption, "caption"}, {Kind::Remove, "remove"},
              {Kind::Add, "add"},       {Kind::Move, "move"},       {Kind::Photo, "photo"},
              {Kind::Sound, "sound"},   {Kind::Title, "title"},     {Kind::Clear, "clear"},
              {Kind::Import, "import"}};

std::string Name(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%06d", n);
    return text;
}

// A file's bytes, at most limit of them: a regular file only, never through a link, and never
// waiting (a FIFO or a device put in its place is refused, not read).
std::optional<std::string> ReadSmall(const fs::path& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st{};
    std::optional<std::string> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= limit) {
        std::string text;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || text.size() + static_cast<std::size_t>(n) > limit) {
                if (n == 0) bytes = std::move(text);
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return bytes;
}

// Which content a version holds: the SHA-256 of its manifest, which names every file with its
// hash. A number used again for other content (its folder removed, made anew) is told apart.
std::string ContentId(const fs::path& version) {
    const auto manifest = ReadSmall(version / kManifestName, kManifestBytes);
    if (!manifest) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(manifest->data(), manifest->size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

// A caption on one line: line breaks, other control characters and '%' as %XX.
std::string Escape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == '%') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::optional<std::string> Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int value = 0;
        for (int k = 1; k <= 2; ++k) {
            const char c = text[i + static_cast<std::size_t>(k)];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return std::nullopt;
            value = value * 16 + d;
        }
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

// One step of the history: the version it was made on and the version it made.
struct Record {
    int before = 0;
    std::string beforeId;
    int after = 0;
    std::string afterId;
    Step step;
};

struct History {
    std::vector<Record> steps;
    int at = 0;             // the steps in effect: steps[at - 1] is the one undo takes back
    bool readable = true;   // false: a file that is not a history, taken as none
    // The version the history last left, and its content.
    int Number() const { return at > 0 ? steps[at - 1].after : steps.empty() ? 0 : steps[0].before; }
    std::string Id() const { return at > 0 ? steps[at - 1].afterId : steps.empty() ? "" : steps[0].beforeId; }
};

fs::path HistoryPath(const Layout& layout) { return layout.versions / kHistoryName; }

bool ParseNumber(const std::string& text, int& n) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    n = std::stoi(text);
    return true;
}

History Read(const Layout& layout) {
    History h;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(HistoryPath(layout), ec))) return h;
    h.readable = false;
    const auto bytes = ReadSmall(HistoryPath(layout), kHistoryBytes);
    if (!bytes) return h;
    std::istringstream in(*bytes);
    std::string line;
    if (!std::getline(in, line) || line != kHistoryHeader) return h;
    if (!std::getline(in, line) || line.rfind("at ", 0) != 0 || !ParseNumber(line.substr(3), h.at)) return h;
    while (std::getline(in, line)) {
        // step BEFORE BEFORE-ID AFTER AFTER-ID KIND ACTIVITY CAPTION
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (int k = 0; k < 7; ++k) {
            const std::size_t space = line.find(' ', from);
            if (space == std::string::npos) return h;
            fields.push_back(line.substr(from, space - from));
            from = space + 1;
        }
        Record r;
        const auto kind = KindNamed(fields[5]);
        const auto caption = Unescape(line.substr(from));
        if (fields[0] != "step" || !ParseNumber(fields[1], r.before) || !ParseNumber(fields[3], r.after) ||
            !ParseNumber(fields[6], r.step.activity) || fields[2].size() != 64 || fields[4].size() != 64 || !kind ||
            !caption)
            return h;
        r.beforeId = fields[2];
        r.afterId = fields[4];
        r.step.kind = *kind;
        r.step.caption = *caption;
        // Each step was made on the version the one before it made.
        if (!h.steps.empty() && (h.steps.back().after != r.before || h.steps.back().afterId != r.beforeId)) return h;
        h.steps.push_back(std::move(r));
    }
    if (h.at > static_cast<int>(h.steps.size())) return h;
    h.readable = true;
    return h;
}

bool Kept(const Layout& layout, int n, const std::string& id) {
    std::error_code ec;
    return fs::is_directory(VersionFolder(layout, n), ec) && ContentId(VersionFolder(layout, n)) == id;
}

// Steps at the start whose version after is gone are out of reach: the first one kept says how
// far undo reaches. The place the history left stays where it is.
void Trim(const Layout& layout, History& h) {
    while (h.at >= 1 && (static_cast<int>(h.steps.size()) > kMaxSteps || !Kept(layout, h.steps[0].after, h.steps[0].afterId))) {
        h.steps.erase(h.steps.begin());
        --h.at;
    }
}

bool Write(const Layout& layout, const History& h, std::string& error) {
    std::string text = std::string(kHistoryHeader) + "\nat " + std::to_string(h.at) + "\n";
    for (const Record& r : h.steps)
        text += "step " + Name(r.before) + " " + r.beforeId + " " + Name(r.after) + " " + r.afterId + " " +
                KindName(r.step.kind) + " " + std::to_string(r.step.activity) + " " + Escape(r.step.caption) + "\n";
    const fs::path path = HistoryPath(layout);
    const fs::path temporary = path.string() + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
    if (fd < 0) {
        error = std::string("cannot write the history of changes: ") + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    bool ok = done == text.size() && ::fsync(fd) == 0;
    const int saved = errno;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        error = std::string("cannot write the history of changes: ") + std::strerror(ok ? errno : saved);
        ::unlink(temporary.c_str());
        return false;
    }
    if (const int dir = ::open(layout.versions.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::string ChangedMeanwhile(int seen, int now) {
    return "the content changed meanwhile (version " + Name(now) + " is shown, not " + Name(seen) +
           "); nothing was changed";
}

// Moves the history's place to another number holding the same content (a change that changed
// nothing), so that what is in reach stays so.
void Renumber(History& h, int n) {
    if (h.at > 0) h.steps[h.at - 1].after = n;
    if (h.at < static_cast<int>(h.steps.size())) h.steps[h.at].before = n;
}

Walk Go(const fs::path& content, int seen, bool back) {
    Walk walk;
    const auto refuse = [&](Stop stop, std::string why) {
        walk.stop = stop;
        walk.error = std::move(why);
        return walk;
    };
    std::string error;
    auto layout = FindLayout(content, error);
    if (!layout) return refuse(Stop::NotVersioned, error);
    if (!layout->versioned)
        return refuse(Stop::NotVersioned,
                      layout->link.string() + " is not versioned: there is nothing to " + (back ? "go back to" : "redo"));
    // Read, switched and written again under the writers' lock, as a change is.
    WriterLock lock;
    layout = LockedLayout(content, lock, error);
    if (!layout)
        return refuse(error.find("under way") != std::string::npos ? Stop::Busy : Stop::Failed,
                      "cannot " + std::string(back ? "undo" : "redo") + ": " + error);
    if (!layout->versioned) return refuse(Stop::NotVersioned, layout->link.string() + " is not versioned");
    walk.version = layout->number;
    if (seen != 0 && seen != layout->number) return refuse(Stop::ChangedMeanwhile, ChangedMeanwhile(seen, layout->number));
    History h = Read(*layout);
    const std::string nothing = back ? "there is no change to undo" : "there is no undone change to redo";
    const Stop none = back ? Stop::NothingToUndo : Stop::NothingToRedo;
    if (!h.readable) return refuse(none, nothing + " (the history of changes cannot be read)");
    if (back ? h.at == 0 : h.at == static_cast<int>(h.steps.size())) return refuse(none, nothing);
    if (h.Number() != layout->number || h.Id() != ContentId(layout->current))
        return refuse(Stop::ChangedBeside, nothing + ": version " + Name(layout->number) +
                                               " is shown, which was made or switched to beside the history of changes (it left " +
                                               Name(h.Number()) + "), and undo never takes such a change back");
    const Record& r = h.steps[static_cast<std::size_t>(back ? h.at - 1 : h.at)];
    const int to = back ? r.before : r.after;
    if (!Kept(*layout, to, back ? r.beforeId : r.afterId))
        return refuse(Stop::NotKept, std::string(back ? "undo reaches back no further" : "cannot redo") +
                                         ": the content " + (back ? "before" : "after") + " that change (version " +
                                         Name(to) + ") is no longer kept (the last " + std::to_string(kKeep) +
                                         " versions are kept); nothing was changed");
    if (!SwitchTo(*layout, to, error))
        return refuse(error.find("not whole") != std::string::npos ? Stop::NotWhole : Stop::Failed,
                      error + "; nothing was changed");
    walk.step = r.step;
    h.at += back ? -1 : 1;
    if (!Write(*layout, h, error)) {
        std::string ignored;
        SwitchTo(*layout, layout->number, ignored);
        return refuse(Stop::Failed, error + "; nothing was changed");
    }
    walk.version = to;
    return walk;
}

}  // namespace

const char* KindName(Kind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return k.name;
    return "change";
}

std::optional<Kind> KindNamed(const std::string& name) {
    for (const auto& k : kKinds)
        if (name == k.name) return k.kind;
    return std::nullopt;
}

const char* StopCode(Stop stop) {
    switch (stop) {
    case Stop::None: return "";
    case Stop::NotVersioned: return "not-versioned";
    case Stop::NothingToUndo: return "nothing-to-undo";
    case Stop::NothingToRedo: return "nothing-to-redo";
    case Stop::NotKept: return "not-kept";
    case Stop::NotWhole: return "not-whole";
    case Stop::ChangedBeside: return "changed-beside";
    case Stop::ChangedMeanwhile: return "changed-meanwhile";
    case Stop::Busy: return "busy";
    case Stop::Failed: return "write-failed";
    }
    return "write-failed";
}

bool Change(const fs::path& content, const Step& step,
            const std::function<bool(const fs::path& folder, std::string& error)>& change, std::string& error, int seen) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(content, ec))) return Change(content, change, error);
    WriterLock lock;
    const auto layout = LockedLayout(content, lock, error);
    if (!layout) return false;
    if (!layout->versioned) return ChangeLocked(*layout, change, error);
    if (seen != 0 && seen != layout->number) {
        error = ChangedMeanwhile(seen, layout->number);
        return false;
    }
    History h = Read(*layout);
    const std::string beforeId = ContentId(layout->current);
    // The version left, and those undo then goes back to, outlast the newer ones an undo left
    // behind: pruning by number alone would take the version this change is made on.
    std::vector<int> keep{layout->number};
    if (h.readable && h.Number() == layout->number && h.Id() == beforeId && !beforeId.empty())
        for (int k = h.at - 1; k >= 0; --k) keep.push_back(h.steps[static_cast<std::size_t>(k)].before);
    if (!ChangeLocked(*layout, change, error, keep)) return false;
    std::string why;
    const auto now = FindLayout(content, why);
    if (!now || !now->versioned || now->number == layout->number) return true;
    const std::string afterId = ContentId(now->current);
    if (!h.readable || h.steps.empty() || h.Number() != layout->number || h.Id() != beforeId || beforeId.empty()) {
        // Nothing to go on, or a change made beside it: the history starts here.
        h = History{};
        if (!beforeId.empty() && afterId != beforeId) {
            h.steps.push_back(Record{layout->number, beforeId, now->number, afterId, step});
            h.at = 1;
        }
    } else if (afterId == beforeId) {
        Renumber(h, now->number);
    } else {
        h.steps.resize(static_cast<std::size_t>(h.at));
        h.steps.push_back(Record{layout->number, beforeId, now->number, afterId, step});
        h.at = static_cast<int>(h.steps.size());
    }
    Trim(*now, h);
    if (!Write(*now, h, error)) {
        // A change that undo could not take back is not made.
        std::string ignored;
        SwitchTo(*layout, layout->number, ignored);
        error += "; nothing was changed";
        return false;
    }
    return true;
}

Walk Undo(const fs::path& content, int seen) { return Go(content, seen, true); }
Walk Redo(const fs::path& content, int seen) { return Go(content, seen, false); }

Reach LookAtHistory(const fs::path& content) {
    Reach reach;
    std::string error;
    const auto layout = FindLayout(content, error);
    if (!layout || !layout->versioned) return reach;
    const History h = Read(*layout);
    if (!h.readable || h.steps.empty() || h.Number() != layout->number || h.Id() != ContentId(layout->current))
        return reach;
    reach.undoSteps = h.at;
    reach.redoSteps = static_cast<int>(h.steps.size()) - h.at;
    // Only what undo and redo would then do: a version no longer kept is no step to offer.
    if (h.at > 0) {
        const Record& r = h.steps[static_cast<std::size_t>(h.at - 1)];
        if (Kept(*layout, r.before, r.beforeId)) reach.undo = r.step;
    }
    if (reach.redoSteps > 0) {
        const Record& r = h.steps[static_cast<std::size_t>(h.at)];
        if (Kept(*layout, r.after, r.afterId)) reach.redo = r.step;
    }
    return reach;
}

}  // namespace kelversions
