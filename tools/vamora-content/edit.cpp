/*
 * Changes a content folder's files so that the program never sees an edit half made, and on that
 * removes, moves and re-captions activities. Each edit takes an EditLock through BeginEdit, which
 * first finishes or clears any edit a crash left. ApplyChange stages new files under hidden kNew
 * names, keeps second names under kOld for every file it will replace or drop, and writes a
 * journal; only then does it drop and rename the visible names. A failure from then on is rolled
 * back from the kept names, and after a crash RecoverEdit carries the journal forward. Every file
 * operation of an edit passes through Ops, whose WriteFaults hook can count, fail or crash any
 * chosen one.
 */
#include "tools/vamora-content/edit.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "WindowsMobileLibraries/KelContent/KelContent.h"
#include "platform/imaging/decoders.h"
#include "tools/vamora-content/caption.h"
#include "tools/vamora-content/check.h"
#include "tools/vamora-content/folder.h"
#include "tools/vamora-content/photo.h"

namespace vamora_content {

namespace {

// All hidden names, the journal's ".tmp" as well, start with ".vamora-edit.", the prefix
// RemoveStaged clears.
const std::string kNew = ".vamora-edit.new.";
const std::string kOld = ".vamora-edit.old.";
const std::string kJournal = ".vamora-edit.journal";

std::string Lower(std::string s) {
    // Cast to unsigned char because tolower is undefined for negative char values; this folds only
    // the letters the C locale knows.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat, so a symbolic link counts as present even when what it points at is missing.
    return ::lstat(path.c_str(), &st) == 0;
}

// A content file or the journal, never more than a photo may be.
std::optional<std::vector<std::uint8_t>> ReadAll(const std::string& path) {
    std::string why;
    // Bounded by the largest file a photo may be; why is not passed on, and any failure reads as
    // no bytes.
    return ReadBounded(path, platform::imaging::kMaxFileBytes, why);
}

// The file operations of an edit, each one counted through the test seam.
class Ops {
public:
    Ops(std::string folder, WriteFaults* faults) : m_folder(std::move(folder)), m_faults(faults) {}

    std::string Path(const std::string& name) const { return Join(m_folder, name); }

    // Creates the file exclusively, so a name that already exists makes the write fail rather than
    // be overwritten.
    bool Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        if (!Step()) return false;
        return WriteRaw(Path(name), bytes);
    }
    // A second name for a file: a hard link, or a copy where the file system has none.
    bool Link(const std::string& from, const std::string& to) {
        if (!Step()) return false;
        if (::link(Path(from).c_str(), Path(to).c_str()) == 0) return true;
        // Only errors meaning that this file system will not make the link fall back to copying;
        // any other error fails.
        if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EMLINK && errno != ENOSYS) return false;
        const auto bytes = ReadAll(Path(from));
        if (!bytes) return false;
        return WriteRaw(Path(to), *bytes);
    }
    bool Rename(const std::string& from, const std::string& to) {
        return Step() && std::rename(Path(from).c_str(), Path(to).c_str()) == 0;
    }
    bool Remove(const std::string& name) { return Step() && ::unlink(Path(name).c_str()) == 0; }
    // A folder fsync makes the renames and removals so far durable.
    bool Sync() { return Step() && SyncFolder(m_folder); }

    // Static so that recovery and cleanup can sync without passing through the fault hook.
    static bool SyncFolder(const std::string& folder) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = ::fsync(fd) == 0;
        ::close(fd);
        return ok;
    }

private:
    // Each operation counts one; crashAt throws Crash so that a test can stop an edit at that very
    // step, and failAt fails it as a full disk would; without faults every step proceeds.
    bool Step() {
        if (!m_faults) return true;
        ++m_faults->count;
        if (m_faults->each) m_faults->each();
        if (m_faults->count == m_faults->crashAt) throw Crash{};
        if (m_faults->count == m_faults->failAt) {
            errno = ENOSPC;
            return false;
        }
        return true;
    }
    static bool WriteRaw(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            // A write cut short by a signal is repeated.
            if (n < 0 && errno == EINTR) continue;
            // A write that makes no progress is treated as a full disk, and the partial file is
            // removed so that no short file stays under the name.
            if (n <= 0) {
                const int saved = errno;
                ::close(fd);
                ::unlink(path.c_str());
                errno = n == 0 ? ENOSPC : saved;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        // Synced before the journal is written, so a staged file is whole on disk once the journal
        // names it.
        if (::fsync(fd) != 0) {
            const int saved = errno;
            ::close(fd);
            ::unlink(path.c_str());
            errno = saved;
            return false;
        }
        return ::close(fd) == 0;
    }

    std::string m_folder;
    WriteFaults* m_faults;
};

// Ctrl-C, a hang-up or a termination request waits until the folder is whole again.
class HeldSignals {
public:
    // Blocks the three signals for this thread and keeps the old mask; restoring it in the
    // destructor delivers any that arrived in the meantime.
    HeldSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &m_old);
    }
    ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

    // Whether one came in while held (one the caller held itself does not count).
    bool Arrived() const {
        sigset_t pending;
        sigpending(&pending);
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            if (sigismember(&pending, sig) && !sigismember(&m_old, sig)) return true;
        return false;
    }

private:
    sigset_t m_old;
};

bool IsPhotoName(const std::string& name) { return Lower(name).ends_with(".jpg"); }

// The names an edit touches, written out so that a crash can be finished from them.
struct Journal {
    std::vector<std::string> kept;     // names kept under kOld
    std::vector<std::string> put;      // names staged under kNew
    std::vector<std::string> dropped;  // names that go
};

// One line per name, "old ", "new " or "drop " before it, in the order ReadJournal reads them
// back.
std::vector<std::uint8_t> JournalBytes(const Journal& j) {
    std::string text;
    for (const auto& n : j.kept) text += "old " + n + "\n";
    for (const auto& n : j.put) text += "new " + n + "\n";
    for (const auto& n : j.dropped) text += "drop " + n + "\n";
    return {text.begin(), text.end()};
}

// Missing or unreadable means no journal; lines with no known prefix are skipped.
std::optional<Journal> ReadJournal(const std::string& folder) {
    const auto bytes = ReadAll(Join(folder, kJournal));
    if (!bytes) return std::nullopt;
    Journal j;
    std::istringstream in(std::string(bytes->begin(), bytes->end()));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("old ", 0) == 0) j.kept.push_back(line.substr(4));
        else if (line.rfind("new ", 0) == 0) j.put.push_back(line.substr(4));
        else if (line.rfind("drop ", 0) == 0) j.dropped.push_back(line.substr(5));
    }
    return j;
}

// The visible names change: the names that go first, then the files put, photos last, so a
// photo never shows before the caption and sounds that go with it.
std::vector<std::string> PutOrder(std::vector<std::string> names) {
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return !IsPhotoName(a) && IsPhotoName(b); });
    return names;
}

// Every hidden name an edit left, with raw calls: nothing here may be refused by the test seam.
void RemoveStaged(const std::string& folder) {
    // The names are gathered first and removed after the folder is closed, so nothing is unlinked
    // while it is being read.
    if (DIR* dir = opendir(folder.c_str())) {
        std::vector<std::string> names;
        while (const dirent* e = readdir(dir))
            if (std::string(e->d_name).rfind(".vamora-edit.", 0) == 0) names.push_back(e->d_name);
        closedir(dir);
        for (const auto& n : names) ::unlink(Join(folder, n).c_str());
    }
    Ops::SyncFolder(folder);
}

// The visible names back as the journal found them.
void RollBack(const std::string& folder, const Journal& j) {
    // Names that had a second name kept under kOld before the edit.
    const std::set<std::string> kept(j.kept.begin(), j.kept.end());
    // A put whose staged name is gone has already been renamed into view; it is removed unless it
    // was kept, in which case the kept file is renamed back over it next.
    for (const auto& n : j.put)
        if (!Exists(Join(folder, kNew + n)) && !kept.count(n)) ::unlink(Join(folder, n).c_str());
    // Each kept file returns under its visible name, restoring what had been dropped or replaced.
    for (const auto& n : j.kept)
        if (Exists(Join(folder, kOld + n))) std::rename(Join(folder, kOld + n).c_str(), Join(folder, n).c_str());
    Ops::SyncFolder(folder);
    // Clears the journal and every staged or kept name that is left.
    RemoveStaged(folder);
}

}  // namespace

// The folder is opened when the lock is made; the lock itself is taken only by Take, and closing
// the descriptor releases it.
EditLock::EditLock(const std::string& folder) : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

EditLock::~EditLock() {
    if (m_fd >= 0) ::close(m_fd);
}

// Non-blocking, so a second edit of the same folder is refused at once instead of waiting.
std::string EditLock::Take() {
    if (m_fd < 0) return std::strerror(errno);
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? "another edit of it is running" : std::strerror(errno);
    return {};
}

std::string BeginEdit(const std::string& folder, EditLock& lock, const std::string& namedAs) {
    // The name used in messages, which may differ from the folder actually changed.
    const std::string& named = namedAs.empty() ? folder : namedAs;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return "the content folder " + named + " cannot be read: " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "the content folder " + named + " is not a folder";
    // The lock is taken before recovery, so two edits never finish the same interrupted edit at
    // once.
    if (std::string why = lock.Take(); !why.empty()) return "cannot edit " + named + ": " + why;
    std::string why;
    if (!RecoverEdit(folder, why)) return why;
    return {};
}

bool RecoverEdit(const std::string& folder, std::string& error) {
    // No journal means an edit stopped before its commit point: nothing visible changed, and only
    // staged leftovers need to go.
    const auto j = ReadJournal(folder);
    if (!j) {
        RemoveStaged(folder);
        return true;
    }
    // Forward: the journal is written only once everything is staged.
    std::set<std::string> placed;
    // A put whose staged name is gone was already renamed into place; lowercased so that it can be
    // compared with the dropped names.
    for (const auto& n : j->put)
        if (!Exists(Join(folder, kNew + n))) placed.insert(Lower(n));
    // Dropped in the same order as ApplyChange drops them: from the end of the series, photos
    // first.
    std::vector<std::string> drops(j->dropped.rbegin(), j->dropped.rend());
    std::stable_sort(drops.begin(), drops.end(),
                     [](const std::string& a, const std::string& b) { return IsPhotoName(a) && !IsPhotoName(b); });
    for (const auto& n : drops) {
        // Where letter case is not told apart, the dropped name may already be a placed file.
        if (placed.count(Lower(n))) continue;
        // A name that is already gone was dropped before the crash.
        if (::unlink(Join(folder, n).c_str()) != 0 && errno != ENOENT) {
            error = "cannot finish the interrupted edit: " + n + ": " + std::strerror(errno);
            return false;
        }
    }
    // Only the staged names still present are renamed; the others were placed before the crash.
    for (const auto& n : PutOrder(j->put)) {
        if (!Exists(Join(folder, kNew + n))) continue;
        if (std::rename(Join(folder, kNew + n).c_str(), Join(folder, n).c_str()) != 0) {
            error = "cannot finish the interrupted edit: " + n + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!Ops::SyncFolder(folder)) {
        error = "cannot finish the interrupted edit: " + std::string(std::strerror(errno));
        return false;
    }
    RemoveStaged(folder);
    return true;
}

// Makes all of change's puts and drops, or none: it answers false with nothing visible changed,
// and once the journal exists a crash is finished by RecoverEdit.
bool ApplyChange(const std::string& folder, const Change& change, WriteFaults* faults, std::string& error,
                 const std::string& named) {
    Ops ops(folder, faults);
    // Held for the whole edit; the signals are delivered when it is destroyed at return.
    const HeldSignals held;
    Journal j;
    // Every dropped name, and every put that replaces an existing file, gets a second name under
    // kOld so that a rollback can restore it.
    std::set<std::string> keep(change.drops.begin(), change.drops.end());
    for (const Put& p : change.puts) {
        if (Exists(ops.Path(p.name))) keep.insert(p.name);
        j.put.push_back(p.name);
    }
    // A set, so a name both dropped and replaced is kept once, in sorted order.
    j.kept.assign(keep.begin(), keep.end());
    j.dropped = change.drops;
    // Reads errno when called, which is why each caller saves errno around RemoveStaged.
    const auto failed = [&](const std::string& what) {
        error = "cannot write " + what + " in " + (named.empty() ? folder : named) + ": " + std::strerror(errno) +
                "; nothing was changed";
        return false;
    };

    // Staged beside the visible names, which stay as they are. A stop asked for while staging
    // (Ctrl-C) abandons the edit; once the names change it waits until they have.
    for (const Put& p : change.puts) {
        // A put with from gets a second name for an existing file, so renumbering moves files
        // without copying their bytes; other puts are written from their bytes.
        const bool ok = p.from ? ops.Link(*p.from, kNew + p.name) : ops.Write(kNew + p.name, p.bytes);
        if (!ok) {
            const int saved = errno;
            RemoveStaged(folder);
            errno = saved;
            return failed(p.name);
        }
        // Checked after each staged file only: before the journal, stopping costs nothing but the
        // staged files.
        if (held.Arrived()) {
            RemoveStaged(folder);
            error = "interrupted; nothing was changed";
            return false;
        }
    }
    for (const auto& n : j.kept) {
        if (!ops.Link(n, kOld + n)) {
            const int saved = errno;
            RemoveStaged(folder);
            errno = saved;
            return failed(n);
        }
    }
    // The journal is written under a temporary name, synced, renamed and synced again, so it is
    // either whole or absent; its rename is the point after which an interrupted edit is finished,
    // not undone.
    if (!ops.Write(kJournal + ".tmp", JournalBytes(j)) || !ops.Sync() || !ops.Rename(kJournal + ".tmp", kJournal) ||
        !ops.Sync()) {
        const int saved = errno;
        RemoveStaged(folder);
        errno = saved;
        return failed("the edit's journal");
    }

    // The visible names change.
    // Photos go first and from the end of the series, so that no photo is left behind a gap.
    std::vector<std::string> drops(change.drops.rbegin(), change.drops.rend());
    std::stable_sort(drops.begin(), drops.end(),
                     [](const std::string& a, const std::string& b) { return IsPhotoName(a) && !IsPhotoName(b); });
    bool ok = true;
    std::string at;
    // After the first failure the remaining steps are skipped, and at keeps the name that failed.
    for (const auto& n : drops)
        if (ok && !ops.Remove(n)) ok = false, at = n;
    for (const auto& n : PutOrder(j.put)) {
        if (ok && !ops.Rename(kNew + n, n)) ok = false, at = n;
        // A rename onto a second name of the same file does nothing: the staged name stays.
        if (ok && Exists(ops.Path(kNew + n))) ::unlink(ops.Path(kNew + n).c_str());
    }
    // The folder sync is part of the change: if it fails, the change is rolled back.
    if (ok && !ops.Sync()) ok = false, at = "the folder";
    if (!ok) {
        const int saved = errno;
        RollBack(folder, j);
        errno = saved;
        return failed(at);
    }
    // Done: what was kept goes. A failure here changes nothing the program sees; the next edit
    // clears what is left.
    for (const auto& n : j.kept)
        if (!ops.Remove(kOld + n)) ::unlink(ops.Path(kOld + n).c_str());
    if (!ops.Remove(kJournal)) ::unlink(ops.Path(kJournal).c_str());
    if (!ops.Sync()) Ops::SyncFolder(folder);
    return true;
}

namespace {

const char kSeries = static_cast<char>(kelcontent::kSeriesPrefix[0]);
const char kAlternative = static_cast<char>(kelcontent::kAlternativePrefix[0]);

// The files of one activity, by the names the program asks for.
const std::pair<char, const char*> kKinds[] = {
    {kSeries, ".jpg"}, {kSeries, ".txt"}, {kSeries, ".wav"}, {kAlternative, ".wav"}};

std::string Name(char prefix, int n, const std::string& extension) {
    return kelcontent::NumberedName(prefix, n, extension);
}

// The change that puts the activities in a new order: order[m - 1] is the number of the
// activity that becomes number m; activities not in it go.
Change Renumbering(const std::string& folder, int count, const std::vector<int>& order) {
    Change change;
    std::set<std::string> finals;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const int m = static_cast<int>(i) + 1;
        for (const auto& [prefix, ext] : kKinds) {
            const auto from = FoundAs(folder, Name(prefix, order[i], ext));
            if (!from) continue;
            const std::string name = Name(prefix, m, ext);
            finals.insert(name);
            // A file already under its final name needs no put.
            if (*from != name) change.puts.push_back(Put{name, *from, {}});
        }
    }
    // finals holds names as the puts write them, so a file found under any other name, such as a
    // different letter case, is dropped.
    for (int n = 1; n <= count; ++n)
        for (const auto& [prefix, ext] : kKinds)
            if (const auto on = FoundAs(folder, Name(prefix, n, ext)); on && !finals.count(*on))
                change.drops.push_back(*on);
    return change;
}

std::string Range(int count) {
    return count == 0 ? "the series has no activities" : "the series has activities 1 to " + std::to_string(count);
}

// "activities 5 to 9 are now 4 to 8", for the numbers first to last moved by step.
std::string Renumbered(int first, int last, int step) {
    if (first == last)
        return "activity " + std::to_string(first) + " is now " + std::to_string(first + step) + "\n";
    return "activities " + std::to_string(first) + " to " + std::to_string(last) + " are now " +
           std::to_string(first + step) + " to " + std::to_string(last + step) + "\n";
}

// A comma-separated list of the files the activity has, in the order of the four kinds.
std::string FilesOf(const std::string& folder, int n) {
    std::string list;
    for (const auto& [prefix, ext] : kKinds)
        if (const auto on = FoundAs(folder, Name(prefix, n, ext))) list += (list.empty() ? "" : ", ") + *on;
    return list;
}

}  // namespace

int RemoveActivity(const std::string& folder, int number, const EditOptions& options, std::string& log,
                   std::string& error) {
    // Held until the function returns, so the whole check-and-change runs under the lock.
    EditLock lock(folder);
    if (error = BeginEdit(folder, lock, options.named); !error.empty()) return 1;
    // SeriesEnd is one past the last activity.
    const int count = SeriesEnd(folder) - 1;
    if (number < 1 || number > count) {
        error = "there is no activity " + std::to_string(number) + ": " + Range(count) + "; nothing was changed";
        return 1;
    }
    std::vector<int> order;
    for (int n = 1; n <= count; ++n)
        if (n != number) order.push_back(n);
    // Listed before the change, since afterwards the names belong to other activities.
    const std::string files = FilesOf(folder, number);
    if (!ApplyChange(folder, Renumbering(folder, count, order), options.faults, error, options.named)) return 1;
    log += "removed activity " + std::to_string(number) + " (" + files + ")\n";
    // Only when activities after the removed one move down.
    if (number < count) log += Renumbered(number + 1, count, -1);
    return 0;
}

int MoveActivity(const std::string& folder, int from, int to, const EditOptions& options, std::string& log,
                 std::string& error) {
    EditLock lock(folder);
    if (error = BeginEdit(folder, lock, options.named); !error.empty()) return 1;
    const int count = SeriesEnd(folder) - 1;
    // Both numbers must name an existing place, so a move can never lengthen the series.
    for (int n : {from, to})
        if (n < 1 || n > count) {
            error = "there is no place " + std::to_string(n) + ": " + Range(count) + "; nothing was changed";
            return 1;
        }
    if (from == to) {
        log += "activity " + std::to_string(from) + " is already there; nothing was changed\n";
        return 0;
    }
    std::vector<int> order;
    for (int n = 1; n <= count; ++n)
        if (n != from) order.push_back(n);
    // With 5 activities and a move of 2 to 4: [1, 3, 4, 5] becomes [1, 3, 4, 2, 5], so 3 and 4
    // become 2 and 3.
    order.insert(order.begin() + (to - 1), from);
    if (!ApplyChange(folder, Renumbering(folder, count, order), options.faults, error, options.named)) return 1;
    log += "moved activity " + std::to_string(from) + " to place " + std::to_string(to) + "\n";
    log += from < to ? Renumbered(from + 1, to, -1) : Renumbered(to, from - 1, +1);
    return 0;
}

// The problems that stop a caption showing whole. A text CaptionRefusal turns down is one finding:
// a zero byte gives CaptionZero, a text within kShownBytes gives CaptionEncoding, and a longer one
// stays CaptionCut with the byte count under "chars". Any other text goes through CaptionFindings,
// which needs the device started, and only Problem-level findings are kept.
std::vector<Finding> CaptionProblems(const std::string& name, const std::string& utf8, int width, bool title,
                                     ScreenSize screen) {
    if (std::string why = CaptionRefusal(utf8); !why.empty()) {
        // What the device would make of such a text: stopped at a zero, read as another encoding, cut.
        Finding f{Level::Problem, Code::CaptionCut, name, why};
        if (utf8.find('\0') != std::string::npos) f.code = Code::CaptionZero;
        else if (utf8.size() <= kelcontent::kShownBytes) f.code = Code::CaptionEncoding;
        else f.values["chars"] = std::to_string(kelcontent::kShownBytes);
        return {f};
    }
    CheckOptions o;
    o.screenWidth = screen.width;
    o.screenHeight = screen.height;
    std::vector<Finding> problems;
    for (Finding& f : CaptionFindings(name, {utf8.begin(), utf8.end()}, width, title, o))
        if (f.level == Level::Problem) problems.push_back(std::move(f));
    return problems;
}

std::string CaptionWontShow(const std::string& name, const std::string& utf8, int width, bool title,
                            ScreenSize screen) {
    std::string why;
    // The problems' messages joined by "; "; empty when the caption will show whole.
    for (const Finding& f : CaptionProblems(name, utf8, width, title, screen))
        why += (why.empty() ? "" : "; ") + f.message;
    return why;
}

int SetCaption(const std::string& folder, int number, const std::string& text, const EditOptions& options,
               std::string& log, std::string& error) {
    EditLock lock(folder);
    if (error = BeginEdit(folder, lock, options.named); !error.empty()) return 1;
    // Number 0 stands for the title photo's caption.
    const bool title = number == 0;
    const std::string titlePhoto = CString(kelcontent::kTitlePhotoName).ToUtf8();
    const std::string name = title ? kelcontent::CompanionPath(kelcontent::kTitlePhotoName, u".txt").ToUtf8()
                                   : Name(kSeries, number, ".txt");
    int width = options.screen.width;
    // The title caption's width depends on the title photo's decoded size in its place, so a title
    // photo that is missing or does not decode refuses the caption altogether.
    if (title) {
        const auto photo = FoundAs(folder, titlePhoto);
        const CSize place = kelcontent::PhotoSize(options.screen.width);
        const PhotoVerdict v = photo ? ExaminePhoto(Join(folder, *photo), place.cx, place.cy) : PhotoVerdict{};
        if (!v.decodes) {
            error = "the title photo is " + (photo ? "not shown (" + v.why + ")" : std::string("missing")) +
                    ", and its caption is read only with it; nothing was changed";
            return 1;
        }
        width = kelcontent::TitleCaptionWidth(CSize(v.width, v.height), place);
    } else if (const int count = SeriesEnd(folder) - 1; number < 1 || number > count) {
        error = "there is no activity " + std::to_string(number) + ": " + Range(count) + "; nothing was changed";
        return 1;
    }
    const std::string what = title ? "the title photo's caption" : "the caption of activity " + std::to_string(number);
    // An empty text removes the caption, so it needs no check.
    if (!text.empty()) {
        if (std::string why = CaptionWontShow(name, text, width, title, options.screen); !why.empty()) {
            error = what + " is refused: " + why + "; nothing was changed";
            return 1;
        }
    }
    Change change;
    const auto on = FoundAs(folder, name);
    // A caption found under another name than the one written, such as a different letter case, is
    // dropped so that only one remains.
    if (on && *on != name) change.drops.push_back(*on);
    if (!text.empty()) change.puts.push_back(Put{name, std::nullopt, {text.begin(), text.end()}});
    else if (on && *on == name) change.drops.push_back(name);
    // Nothing found and nothing to write: the caption is already absent.
    if (change.puts.empty() && change.drops.empty()) {
        log += what + " is already empty; nothing was changed\n";
        return 0;
    }
    if (!ApplyChange(folder, change, options.faults, error, options.named)) return 1;
    // When the text is empty, the change can only hold the drop of the found file, so on is set.
    log += text.empty() ? "removed " + what + " (" + *on + ")\n" : "wrote " + what + " (" + name + ")\n";
    return 0;
}

}  // namespace vamora_content
