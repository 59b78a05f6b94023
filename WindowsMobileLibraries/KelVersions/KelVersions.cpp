/*
 * Keeps a content folder as numbered, complete versions behind a symbolic link. FindLayout
 * resolves the path a program is given into a Layout. A writer takes the WriterLock through
 * LockedLayout, and Draft::Begin hard-links the current version's files into a hidden
 * .draft-NNNNNN folder for the caller's change to edit. Publish then writes the manifest, renames
 * the draft to its number, renames a new link over the old one and prunes old versions. Verify and
 * QuickVerify compare a version's files with its manifest, and SwitchTo moves the link only to a
 * version that verifies; readers' Hold is a shared flock that pruning's exclusive, non-blocking
 * flock respects.
 */
#include "WindowsMobileLibraries/KelVersions/KelVersions.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace kelversions {

namespace {

// First line of every manifest. ReadManifest refuses any text whose first line differs, so
// changing it makes every existing manifest unreadable, and each version then fails Verify as a
// Mismatch.
constexpr const char* kManifestHeader = "vamora-manifest 1";
// A draft folder's name has non-digits, so Number rejects it and ListVersions never counts a draft
// as a version.
constexpr const char* kDraftPrefix = ".draft-";

// Reads errno when called, so it must run before any other call can change errno.
std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// Zero-pads to six digits: 7 gives "000007", while 1234567 keeps all seven digits, which Number
// still accepts since it allows six to nine.
std::string Name(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%06d", n);
    return text;
}

// A version's number from its folder name: six to nine digits, nothing else.
std::optional<int> Number(const std::string& name) {
    // The width bound keeps stoi within int: nine digits is at most 999999999. A five-digit name
    // like "12345" is not a version.
    if (name.size() < 6 || name.size() > 9) return std::nullopt;
    if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return std::stoi(name);
}

// fsync through a fresh read-only descriptor. A folder needs O_DIRECTORY, and syncing it makes a
// rename inside it durable. Callers here mostly ignore the result.
bool SyncPath(const fs::path& path, bool directory) {
    const int fd = ::open(path.c_str(), (directory ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Adds setgid and group rwx to the folder's existing mode bits. If stat fails nothing changes, and
// a failing chmod is not reported.
void MakeGroupFolder(const fs::path& folder) {
    struct stat st{};
    if (::stat(folder.c_str(), &st) == 0) ::chmod(folder.c_str(), (st.st_mode & 07777) | S_ISGID | S_IRWXG);
}

// A file of the content opened for reading, or -1 with why: a pipe, a device or a folder is
// refused at once and never waited on (a pipe's open would wait for a writer, a device's read may
// never end), and sizeOut is the size it had when opened, past which it is never read.
int OpenRegular(const fs::path& path, std::uint64_t& sizeOut, std::string& error) {
    // O_NONBLOCK keeps opening a FIFO from waiting for a writer; O_NOCTTY keeps a terminal from
    // becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = Errno(path.filename().string());
        return -1;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path.filename().string() + " is not a regular file";
        ::close(fd);
        return -1;
    }
    // The size at open time; Sha256 and ReadManifestText read no further than this.
    sizeOut = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

// Hashes the file in reads of up to 1 MiB. size is set to the bytes actually hashed, and hex to
// the digest in lower-case hexadecimal. On any failure error says why and the result is false.
bool Sha256(const fs::path& path, std::uint64_t& size, std::string& hex, std::string& error) {
    std::uint64_t opened = 0;
    const int fd = OpenRegular(path, opened, error);
    if (fd < 0) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    std::vector<unsigned char> buffer(1 << 20);
    size = 0;
    // Never past the size it was opened with (a file that grows is told by its size), and a read
    // that would wait (a file of the kernel's) ends it.
    while (ok && size < opened) {
        const std::uint64_t left = opened - size;
        const ssize_t n = ::read(fd, buffer.data(), static_cast<size_t>(std::min<std::uint64_t>(buffer.size(), left)));
        // EINTR retries the same read. EAGAIN, possible because of O_NONBLOCK, stops early, so
        // size may end below opened; callers compare size with the manifest.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        if (n < 0) {
            error = Errno(path.filename().string());
            ok = false;
            break;
        }
        // A file that shrank after opening ends here, with size smaller than opened.
        if (n == 0) break;
        size += static_cast<std::uint64_t>(n);
        ok = EVP_DigestUpdate(ctx, buffer.data(), static_cast<size_t>(n)) == 1;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Finalised only after a clean loop; the context and descriptor are released on every path.
    if (ok) ok = EVP_DigestFinal_ex(ctx, digest, &length) == 1;
    EVP_MD_CTX_free(ctx);
    ::close(fd);
    if (!ok) {
        // A more precise message from the open or a read is kept; only OpenSSL failures get this
        // generic one.
        if (error.empty()) error = path.filename().string() + ": cannot be hashed";
        return false;
    }
    static const char* digits = "0123456789abcdef";
    hex.clear();
    // Each byte gives two hex digits, high nibble first: 0x3a becomes "3a". For SHA-256 length is
    // 32, so hex is 64 characters, the width ReadManifest demands.
    for (unsigned i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return true;
}

// The names a reader may see: regular files, the manifest and hidden working names aside.
std::vector<std::string> ContentNames(const fs::path& folder, std::error_code& ec) {
    std::vector<std::string> names;
    // A listing error lands in ec for the caller. Names starting with a dot (the manifest, drafts,
    // temporary link and copy names) are skipped.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code ignored;
        // is_regular_file follows symbolic links, so a link to a regular file is listed, and a
        // link to a folder or a dangling one is not.
        if (!entry.is_regular_file(ignored)) continue;
        names.push_back(name);
    }
    // Sorted, so the manifest lists files in a stable byte order.
    std::sort(names.begin(), names.end());
    return names;
}

// Renames a new relative link over link, in one step.
bool PointLink(const fs::path& link, const std::string& target, std::string& error) {
    // The temporary sits beside the link, so the rename stays within one folder and replaces in
    // one step. A leftover from an earlier failed call is removed first.
    const fs::path temporary = link.parent_path() / ("." + link.filename().string() + ".vamora-link");
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        error = Errno("cannot make the link to " + target);
        return false;
    }
    // rename replaces an existing link at once, so a reader sees either the old target or the new
    // one. It cannot put a link over a folder, which is why Init moves a hand-made folder aside
    // first.
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        error = Errno("cannot switch " + link.string() + " to " + target);
        ::unlink(temporary.c_str());
        return false;
    }
    // Syncing the parent makes the switch durable; a failure there is not reported.
    SyncPath(link.parent_path(), true);
    return true;
}

// A version a reader holds (Hold) stays; the lock taken here keeps a reader from taking it
// while it goes.
void RemoveUnlessHeld(const fs::path& version) {
    // A Hold's shared flock makes this exclusive, non-blocking flock fail, and the held version is
    // skipped. The lock stays taken through remove_all, so a Hold tried meanwhile fails. A folder
    // that cannot be opened is removed without a lock.
    const int fd = ::open(version.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    std::error_code ec;
    fs::remove_all(version, ec);
    if (fd >= 0) ::close(fd);
}

// Keeps the current version and the last kKeep - 1 others besides: first those wanted (the ones
// undo goes back to, newest first), then the newest.
void Prune(const Layout& layout, int current, const std::vector<int>& wanted) {
    // ListVersions is sorted ascending, which binary_search and the reverse walk rely on. With
    // kKeep at 8, eight or fewer versions means nothing is removed.
    const std::vector<int> numbers = ListVersions(layout);
    if (static_cast<int>(numbers.size()) <= kKeep) return;
    std::vector<int> kept{current};
    // Adds n only while room remains, only once, and only if that version is on disk, so a wanted
    // number already gone takes no slot.
    const auto keep = [&](int n) {
        if (static_cast<int>(kept.size()) < kKeep && std::find(kept.begin(), kept.end(), n) == kept.end() &&
            std::binary_search(numbers.begin(), numbers.end(), n))
            kept.push_back(n);
    };
    for (int n : wanted) keep(n);
    // Example: versions 1 to 10, current 10, wanted {3}. kept becomes 10 and 3, then 9, 8, 7, 6,
    // 5, 4 from the newest down, and versions 1 and 2 are removed.
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) keep(*it);
    for (int n : numbers) {
        if (std::find(kept.begin(), kept.end(), n) != kept.end()) continue;
        // RemoveUnlessHeld may still leave a version in place, so more than kKeep versions can
        // remain.
        RemoveUnlessHeld(VersionFolder(layout, n));
    }
}

// The highest number a version's name can hold.
constexpr int kLastNumber = 999999999;

// A version folder is a folder of its own under versions/, never a link: the files of a folder
// elsewhere would be linked into the next version and have their modes changed.
bool OwnVersionFolder(const Layout& layout, std::string& error) {
    struct stat st{};
    // lstat, not stat, so a link in the version's place is seen as a link rather than followed.
    if (::lstat(layout.current.c_str(), &st) != 0) {
        error = Errno(layout.current.string());
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = layout.current.string() + " is " + (S_ISLNK(st.st_mode) ? "a link" : "not a folder") +
                ", not a version made here; nothing was changed";
        return false;
    }
    return true;
}

// A hand-made folder's file that is a symbolic link becomes a file of the first version: the link
// itself would name another place from versions/ (a relative link nothing, and the series would
// end there). What it names is taken only when it is a file, as the program would have shown.
bool TakeLinkedFiles(const fs::path& handMade, const fs::path& draft, std::string& error) {
    // In Init the draft holds hard links to the hand-made folder's entries. Where a draft entry is
    // a symbolic link and the hand-made name resolves to a regular file, the file's bytes are
    // copied under a hidden .copy- name, then renamed over the link.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(draft, ec)) {
        const std::string name = entry.path().filename().string();
        struct stat st{};
        if (name.empty() || name[0] == '.' || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            continue;
        // stat follows the link, so a dangling link or one that names a folder is left as it is.
        if (::stat((handMade / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const fs::path copy = draft / (".copy-" + name);
        ::unlink(copy.c_str());
        fs::copy_file(handMade / name, copy, ec);
        // On failure the link stays in the draft and the partial copy is removed. errno from
        // rename is carried into ec, so one message serves both failures.
        if (ec || ::rename(copy.c_str(), entry.path().c_str()) != 0) {
            if (!ec) ec.assign(errno, std::generic_category());
            ::unlink(copy.c_str());
            error = "cannot copy " + name + " (a link) into the first version: " + ec.message();
            return false;
        }
    }
    // Here ec holds only a listing error: every copy failure has already returned.
    if (ec) {
        error = draft.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// The manifest's bytes, refused without reading past kMaxManifestBytes and never waited on.
bool ReadManifestText(const fs::path& path, std::string& text, std::string& error) {
    struct stat st{};
    std::uint64_t size = 0;
    std::string why;
    const int fd = OpenRegular(path, size, why);
    if (fd < 0) {
        // OpenRegular's reason is dropped. A missing file gives exactly "no manifest", which Check
        // matches by that text to report NoManifest; any other failure becomes a mismatch.
        error = ::stat(path.c_str(), &st) != 0 && errno == ENOENT ? "no manifest"
                                                                   : "the manifest is not a file that can be read";
        return false;
    }
    if (size > kMaxManifestBytes) {
        ::close(fd);
        // With kMaxManifestBytes at 8 MiB, the message reads "over 8 MB".
        error = "the manifest is over " + std::to_string(kMaxManifestBytes >> 20) + " MB";
        return false;
    }
    text.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    // The text is cut to the bytes actually read, so a file that shrank after opening gives a
    // shorter text, not an error.
    text.resize(done);
    return true;
}

}  // namespace

WriterLock::~WriterLock() {
    // Closing the descriptor also releases its flock.
    if (m_fd >= 0) ::close(m_fd);
}

// Locks the folder holding the link with an exclusive flock, polling every 20 ms for about a
// minute. A call for the folder already locked reuses the lock, and a call for another folder
// releases the first.
bool WriterLock::Take(const fs::path& link, bool required, std::string& error) {
    fs::path folder = link.parent_path();
    if (folder.empty()) folder = ".";
    if (m_fd >= 0 && folder == m_folder) return true;
    if (m_fd >= 0) ::close(m_fd);
    m_folder = folder;
    m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        // Not required (a hand-made folder): failing to open the parent is not an error, and no
        // lock is held.
        if (!required) return true;
        error = Errno("cannot lock " + folder.string() + " against another writer");
        return false;
    }
    // waited counts 0, 20, 40, and so on, so the writer gives up after 3000 sleeps of 20 ms, when
    // waited reaches 60000.
    for (int waited = 0; ::flock(m_fd, LOCK_EX | LOCK_NB) != 0; waited += 20) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            if (!required) return true;
            error = Errno("cannot lock " + folder.string() + " against another writer");
            return false;
        }
        if (waited >= 60000) {
            error = "another change of " + link.string() + " has been under way for a minute; try again later";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The layout is read twice: once to learn which folder to lock, and again under the lock. The
// second Take does nothing unless the folder changed.
std::optional<Layout> LockedLayout(const fs::path& content, WriterLock& lock, std::string& error) {
    auto layout = FindLayout(content, error);
    if (!layout) return std::nullopt;
    if (!lock.Take(layout->link, layout->versioned, error)) return std::nullopt;
    // What it was before the lock was taken may have changed since.
    layout = FindLayout(content, error);
    if (layout && !lock.Take(layout->link, layout->versioned, error)) return std::nullopt;
    return layout;
}


// Follows up to 16 links from content, stopping at the first link whose normalised target is a
// numbered folder directly in versions/ beside it. A non-link reached first is a hand-made folder.
// Example: UserData -> versions/000012 gives link UserData, current versions/000012, number 12.
std::optional<Layout> FindLayout(const fs::path& content, std::string& error) {
    fs::path path = content;
    // A trailing slash leaves an empty filename. The parent path names the same folder without it,
    // so symlink_status looks at the link itself.
    if (!path.has_filename()) path = path.parent_path();
    for (int hops = 0; hops < 16; ++hops) {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(path, ec);
        // A dangling link also ends here, once it has been followed to a name that does not exist.
        if (ec || !fs::exists(st)) {
            error = path.string() + ": no such folder";
            return std::nullopt;
        }
        if (!fs::is_symlink(st)) {
            Layout layout;
            layout.link = path;
            layout.current = path;
            return layout;
        }
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) {
            error = path.string() + ": " + ec.message();
            return std::nullopt;
        }
        // A relative target is taken from the link's own folder. lexically_normal collapses "."
        // and ".." without touching the disk, so the comparison with versions is purely textual.
        const fs::path resolved = (target.is_absolute() ? target : path.parent_path() / target).lexically_normal();
        const fs::path versions = (path.parent_path() / kVersionsFolder).lexically_normal();
        // A link into versions/ whose name is not a version number is followed further, like any
        // other link.
        if (resolved.parent_path() == versions) {
            if (auto n = Number(resolved.filename().string())) {
                Layout layout;
                layout.versioned = true;
                layout.link = path;
                layout.versions = versions;
                layout.current = resolved;
                layout.number = *n;
                return layout;
            }
        }
        // A link to somewhere else is followed, and the test repeats from its target.
        path = resolved;
    }
    error = content.string() + ": too many links";
    return std::nullopt;
}

// Name pads to six digits, matching the folder names Publish gives.
fs::path VersionFolder(const Layout& layout, int n) { return layout.versions / Name(n); }

// Drafts and other names fail Number and are left out. A listing error, such as an empty versions
// path, gives an empty or partial list without a report.
std::vector<int> ListVersions(const Layout& layout) {
    std::vector<int> numbers;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(layout.versions, ec)) {
        if (auto n = Number(entry.path().filename().string())) numbers.push_back(*n);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Hashes each name ContentNames lists, in sorted order. The first file that cannot be hashed stops
// it, with entries partly filled.
bool MakeManifest(const fs::path& folder, std::vector<ManifestEntry>& entries, std::string& error) {
    std::error_code ec;
    const std::vector<std::string> names = ContentNames(folder, ec);
    if (ec) {
        error = folder.string() + ": " + ec.message();
        return false;
    }
    entries.clear();
    for (const std::string& name : names) {
        // The manifest has one line per file, so a line break in a name would split its line.
        if (name.find('\n') != std::string::npos) {
            error = "a file name with a line break cannot be listed";
            return false;
        }
        ManifestEntry entry;
        entry.name = name;
        if (!Sha256(folder / name, entry.size, entry.sha256, error)) return false;
        entries.push_back(std::move(entry));
    }
    return true;
}

bool ReadManifest(const fs::path& folder, std::vector<ManifestEntry>& entries, std::string& error) {
    std::string text;
    if (!ReadManifestText(folder / kManifestName, text, error)) return false;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kManifestHeader) {
        error = "the manifest is not one this program reads";
        return false;
    }
    entries.clear();
    // Each line after the header is "<hash> <size> <name>". The name is everything after the
    // second space, so a name may hold spaces.
    while (std::getline(in, line)) {
        // Blank lines are skipped.
        if (line.empty()) continue;
        const auto first = line.find(' ');
        const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
        // The hash field must be exactly 64 characters wide. Its characters are not checked here;
        // Check only compares them as text.
        if (second == std::string::npos || first != 64) {
            error = "the manifest has a line it cannot read";
            return false;
        }
        ManifestEntry entry;
        entry.sha256 = line.substr(0, first);
        try {
            // stoull throws on a non-number and on overflow, and both are reported as an
            // unreadable line.
            entry.size = std::stoull(line.substr(first + 1, second - first - 1));
        } catch (...) {
            error = "the manifest has a line it cannot read";
            return false;
        }
        entry.name = line.substr(second + 1);
        entries.push_back(std::move(entry));
    }
    return true;
}

// Writes to kManifestName plus ".new", fsyncs it, renames it over the manifest and syncs the
// folder, so a reader sees either the old manifest or the complete new one. Both names start with
// a dot, so ContentNames never lists them.
bool WriteManifest(const fs::path& folder, std::string& error) {
    std::vector<ManifestEntry> entries;
    if (!MakeManifest(folder, entries, error)) return false;
    std::ostringstream text;
    text << kManifestHeader << "\n";
    for (const auto& e : entries) text << e.sha256 << ' ' << e.size << ' ' << e.name << "\n";
    const std::string bytes = text.str();
    const fs::path temporary = folder / (std::string(kManifestName) + ".new");
    // 0664 is further reduced by the umask; AllowGroupWrites clears the umask's group-write bit.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (fd < 0) {
        error = Errno("cannot write the manifest");
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that fails or returns 0 ends the loop short, and written is then false.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool written = done == bytes.size() && ::fsync(fd) == 0;
    if (!written) error = Errno("cannot write the manifest");
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), (folder / kManifestName).c_str()) != 0) {
        // Only a rename failure still needs its errno recorded; a write failure's message was
        // already set.
        if (written) error = Errno("cannot write the manifest");
        ::unlink(temporary.c_str());
        return false;
    }
    SyncPath(folder, true);
    return true;
}

namespace {

// Compares the folder's visible regular files with the manifest. Each entry must be present, with
// the stated size and, when hash is set, the stated SHA-256, and no file may be left over. The
// first difference goes in why; only a full match is Whole::Yes.
Verdict Check(const fs::path& version, bool hash) {
    Verdict verdict;
    std::vector<ManifestEntry> entries;
    std::string error;
    if (!ReadManifest(version, entries, error)) {
        // Matches ReadManifestText's exact "no manifest" text; any other manifest error, a wrong
        // header included, is a Mismatch.
        verdict.whole = error == "no manifest" ? Whole::NoManifest : Whole::Mismatch;
        verdict.why = error;
        return verdict;
    }
    // Every early return from here on reports Mismatch.
    verdict.whole = Whole::Mismatch;
    std::error_code ec;
    std::vector<std::string> names = ContentNames(version, ec);
    if (ec) {
        verdict.why = "the folder cannot be read: " + ec.message();
        return verdict;
    }
    for (const auto& e : entries) {
        const auto it = std::find(names.begin(), names.end(), e.name);
        if (it == names.end()) {
            verdict.why = e.name + " is missing";
            return verdict;
        }
        // Erasing the match means a name listed twice in the manifest is reported missing the
        // second time.
        names.erase(it);
        struct stat st{};
        // stat follows links, so a listed name that is a link is measured by the file it names.
        if (::stat((version / e.name).c_str(), &st) != 0) {
            verdict.why = e.name + " is missing";
            return verdict;
        }
        if (static_cast<std::uint64_t>(st.st_size) != e.size) {
            verdict.why = e.name + " has " + std::to_string(st.st_size) + " bytes, the manifest says " +
                          std::to_string(e.size);
            return verdict;
        }
        // QuickVerify stops at the size check. Verify also hashes, and a file whose size changed
        // while it was read fails here too.
        if (hash) {
            std::uint64_t size = 0;
            std::string hex;
            if (!Sha256(version / e.name, size, hex, error)) {
                verdict.why = error;
                return verdict;
            }
            if (hex != e.sha256 || size != e.size) {
                verdict.why = e.name + " does not match its SHA-256 in the manifest";
                return verdict;
            }
        }
    }
    // Only the first leftover name, in sorted order, is given.
    if (!names.empty()) {
        verdict.why = names.front() + " is not in the manifest";
        return verdict;
    }
    verdict.whole = Whole::Yes;
    return verdict;
}

}  // namespace

Verdict Verify(const fs::path& version) { return Check(version, true); }
Verdict QuickVerify(const fs::path& version) { return Check(version, false); }

namespace {

// Removes the versions folder Init made when Init does not finish, so that a failed Init (a full
// disk) leaves the folder as it found it.
class MadeFolder {
public:
    // An empty path, used when the versions folder already existed, means nothing is removed.
    explicit MadeFolder(fs::path folder) : m_folder(std::move(folder)) {}
    ~MadeFolder() {
        // rmdir removes only an empty folder, so a versions folder that already holds anything
        // stays even without Keep.
        if (!m_folder.empty()) ::rmdir(m_folder.c_str());
    }
    MadeFolder(const MadeFolder&) = delete;
    MadeFolder& operator=(const MadeFolder&) = delete;
    // Called once the first version has its final name; after that the destructor does nothing.
    void Keep() { m_folder.clear(); }

private:
    fs::path m_folder;
};

}  // namespace

// A plain folder becomes one new version. A draft is built from its files, the manifest written
// and the draft renamed to its number. Then the folder is moved aside, and a link under its name
// points at versions/NNNNNN.
bool Init(const fs::path& content, std::string& error) {
    WriterLock lock;
    auto layout = LockedLayout(content, lock, error);
    if (!layout) return false;
    // Already versioned: nothing to do, and success.
    if (layout->versioned) return true;
    // Taken again, now required. LockedLayout took it as optional for a hand-made folder, so here
    // a parent that cannot be locked stops Init.
    if (!lock.Take(layout->link, true, error)) return false;
    std::error_code ec;
    if (!fs::is_directory(layout->link, ec)) {
        error = layout->link.string() + " is not a folder";
        return false;
    }
    Layout versioned;
    versioned.versioned = true;
    versioned.link = layout->link;
    versioned.versions = layout->link.parent_path() / kVersionsFolder;
    // 02775 is setgid plus rwxrwxr-x before the umask. With EEXIST an existing versions folder is
    // reused, and MadeFolder will not remove it.
    const bool made = ::mkdir(versioned.versions.c_str(), 02775) == 0;
    if (!made && errno != EEXIST) {
        error = Errno("cannot make " + versioned.versions.string());
        return false;
    }
    MadeFolder madeVersions(made ? versioned.versions : fs::path());
    MakeGroupFolder(versioned.versions);
    // The hand-made folder's files become the first version, as links, so that the folder stays
    // whole until the link takes its name.
    versioned.current = layout->link;
    auto draft = Draft::Begin(versioned, error);
    if (!draft) return false;
    const int n = draft->Number();
    const fs::path folder = VersionFolder(versioned, n);
    // On any failure until the rename, the Draft's destructor removes the draft folder.
    if (!TakeLinkedFiles(layout->link, draft->Folder(), error)) return false;
    if (!WriteManifest(draft->Folder(), error)) return false;
    SyncPath(draft->Folder(), true);
    // After this rename the draft's own path no longer exists, so its destructor finds nothing to
    // remove.
    if (::rename(draft->Folder().c_str(), folder.c_str()) != 0) {
        error = Errno("cannot name the version " + Name(n));
        return false;
    }
    madeVersions.Keep();
    SyncPath(versioned.versions, true);
    // A link cannot be renamed over a folder: the folder steps aside for the two renames between,
    // under a name no earlier Init left a caregiver's files under.
    const std::string asideName = "." + layout->link.filename().string() + ".hand-made";
    fs::path aside = layout->link.parent_path() / asideName;
    // Example: if .UserData.hand-made exists, .UserData.hand-made-2 is tried, then -3, until a
    // name is free.
    for (int k = 2; fs::exists(fs::symlink_status(aside, ec)); ++k)
        aside = layout->link.parent_path() / (asideName + "-" + std::to_string(k));
    if (::rename(layout->link.c_str(), aside.c_str()) != 0) {
        error = Errno("cannot move " + layout->link.string() + " aside");
        // The new version is removed, but the versions folder stays, since Keep was already
        // called.
        fs::remove_all(folder, ec);
        return false;
    }
    if (!PointLink(layout->link, std::string(kVersionsFolder) + "/" + Name(n), error)) {
        ::rename(aside.c_str(), layout->link.c_str());
        fs::remove_all(folder, ec);
        return false;
    }
    // Anything the version did not take (a caregiver's own subfolder, a hidden file) is kept
    // where it was moved.
    bool onlyFiles = true;
    // A hidden name, a non-regular entry or a symbolic link marks the aside folder as holding
    // something the version did not take; it is then left in place.
    for (const auto& entry : fs::directory_iterator(aside, ec)) {
        std::error_code ignored;
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.' || !entry.is_regular_file(ignored) || entry.is_symlink(ignored))
            onlyFiles = false;
    }
    if (onlyFiles) fs::remove_all(aside, ec);
    return true;
}

Draft::Draft(Layout layout, fs::path folder, int number)
    : m_layout(std::move(layout)), m_folder(std::move(folder)), m_number(number) {}

Draft::Draft(Draft&& other) noexcept
    : m_layout(std::move(other.m_layout)), m_folder(std::move(other.m_folder)), m_number(other.m_number),
      m_published(other.m_published) {
    // The moved-from draft gets an empty folder, so only one destructor can remove the folder.
    other.m_folder.clear();
}

Draft::~Draft() {
    // An unpublished draft's folder is removed with its contents. Publish clears m_folder when the
    // version it named has already been removed.
    if (m_published || m_folder.empty()) return;
    std::error_code ec;
    fs::remove_all(m_folder, ec);
}

std::optional<Draft> Draft::Begin(const Layout& layout, std::string& error, bool empty) {
    if (!layout.versioned) {
        error = layout.link.string() + " is not versioned";
        return std::nullopt;
    }
    // Only an existing version is checked to be a real folder; Init passes number 0, with current
    // set to the hand-made folder.
    if (layout.number > 0 && !OwnVersionFolder(layout, error)) return std::nullopt;
    const std::vector<int> numbers = ListVersions(layout);
    // Example: link at 000012 and versions up to 000015 on disk give n = 16, above both.
    int n = std::max(layout.number, numbers.empty() ? 0 : numbers.back()) + 1;
    fs::path folder;
    // Two writers at once take two numbers; the second to publish finds the link moved on.
    for (;; ++n) {
        if (n > kLastNumber) {
            error = "no number is left for a new version after " + Name(n - 1) + " in " + layout.versions.string() +
                    " (a version folder numbered so high was not made here: remove it); nothing was changed";
            return std::nullopt;
        }
        folder = layout.versions / (kDraftPrefix + Name(n));
        // mkdir claims the number. EEXIST means another draft already has it, and the next number
        // is tried.
        if (::mkdir(folder.c_str(), 02775) == 0) break;
        if (errno != EEXIST) {
            error = Errno("cannot make a new version in " + layout.versions.string());
            return std::nullopt;
        }
    }
    MakeGroupFolder(folder);
    Draft draft(layout, folder, n);
    // An empty draft starts with no files; the caller fills it.
    if (empty) return draft;
    std::error_code ec;
    const std::vector<std::string> names = ContentNames(layout.current, ec);
    if (ec) {
        error = layout.current.string() + ": " + ec.message();
        return std::nullopt;
    }
    for (const std::string& name : names) {
        const fs::path from = layout.current / name;
        const fs::path to = folder / name;
        if (::link(from.c_str(), to.c_str()) == 0) continue;
        // No links on this file system, or not ours to link: a copy. A symbolic link (another
        // member of the group may have made it) is copied as the link, never as what it names:
        // that could be a file only this writer may read, which the new version would show all.
        if (fs::is_symlink(fs::symlink_status(from, ec)))
            fs::copy_symlink(from, to, ec);
        else if (!ec)
            fs::copy_file(from, to, ec);
        // An error from symlink_status also lands here, so a name that vanished since the listing
        // stops the draft with that error.
        if (ec) {
            error = "cannot copy " + name + " into the new version: " + ec.message();
            return std::nullopt;
        }
    }
    return draft;
}

bool Draft::Publish(std::string& error, const std::vector<int>& keep) {
    if (m_published) return true;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_folder, ec)) {
        struct stat st{};
        // chmod acts on the file itself, so a file hard-linked from the current version gains
        // group read and write there too.
        if (::lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWGRP))
            ::chmod(entry.path().c_str(), (st.st_mode & 07777) | S_IRGRP | S_IWGRP);
    }
    // Each file is fsynced before WriteManifest runs, so the file data is on disk before the
    // manifest that names it.
    for (const auto& entry : fs::directory_iterator(m_folder, ec)) {
        std::error_code ignored;
        if (entry.is_regular_file(ignored)) SyncPath(entry.path(), false);
    }
    if (!WriteManifest(m_folder, error)) return false;
    // Another writer's change published since this one began would be lost under it.
    std::string why;
    // The link is read again; a different current number means another writer published since
    // Begin. A failed read does not stop the publish.
    const auto now = FindLayout(m_layout.link, why);
    if (now && now->versioned && now->number != m_layout.number) {
        error = "the content changed while this change was made (now version " + Name(now->number) +
                "); make the change again";
        return false;
    }
    const fs::path final = VersionFolder(m_layout, m_number);
    // From here the version is complete under its final name, but readers still see the old one
    // until the link moves.
    if (::rename(m_folder.c_str(), final.c_str()) != 0) {
        error = Errno("cannot name the version " + Name(m_number));
        return false;
    }
    m_folder = final;
    SyncPath(m_layout.versions, true);
    if (!PointLink(m_layout.link, std::string(kVersionsFolder) + "/" + Name(m_number), error)) {
        std::error_code ignored;
        // A version the link never pointed at is removed again, so a failure leaves the link and
        // the versions as they were.
        fs::remove_all(final, ignored);
        m_folder.clear();
        return false;
    }
    m_published = true;
    // Pruning runs only once the link points at the new version, which it always keeps.
    Prune(m_layout, m_number, keep);
    return true;
}

bool Change(const fs::path& content, const std::function<bool(const fs::path& folder, std::string& error)>& change,
            std::string& error) {
    // A folder still to be made (import makes one) is made by hand, as before.
    std::error_code ec;
    // Nothing at content: change runs on the path itself, without any lock.
    if (!fs::exists(fs::symlink_status(content, ec))) return change(content, error);
    WriterLock lock;
    const auto layout = LockedLayout(content, lock, error);
    if (!layout) return false;
    return ChangeLocked(*layout, change, error);
}

bool ChangeLocked(const Layout& layout,
                  const std::function<bool(const fs::path& folder, std::string& error)>& change, std::string& error,
                  const std::vector<int>& keep) {
    // A hand-made folder is edited in place, under whatever lock LockedLayout could take.
    if (!layout.versioned) return change(layout.link, error);
    auto draft = Draft::Begin(layout, error);
    if (!draft) return false;
    // A refused change returns with the draft unpublished, so its destructor removes it.
    if (!change(draft->Folder(), error)) return false;
    return draft->Publish(error, keep);
}

bool SwitchTo(const Layout& layout, int n, std::string& error) {
    if (!layout.versioned) {
        error = layout.link.string() + " is not versioned";
        return false;
    }
    // Full Verify, hashing every file, before the link moves, so a half-received or damaged
    // version is refused.
    const Verdict verdict = Verify(VersionFolder(layout, n));
    if (verdict.whole != Whole::Yes) {
        error = "version " + Name(n) + " is not whole: " + verdict.why;
        return false;
    }
    return PointLink(layout.link, std::string(kVersionsFolder) + "/" + Name(n), error);
}

Hold::Hold(const fs::path& version) {
    // A folder that cannot be opened leaves m_fd at -1, so Held is false.
    m_fd = ::open(version.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Non-blocking: while RemoveUnlessHeld holds its exclusive lock, this fails at once instead of
    // waiting.
    if (m_fd >= 0 && ::flock(m_fd, LOCK_SH | LOCK_NB) != 0) {
        // Being removed right now: there is nothing left to hold.
        ::close(m_fd);
        m_fd = -1;
    }
}

Hold::~Hold() {
    if (m_fd >= 0) ::close(m_fd);
}

void AllowGroupWrites() {
    // umask can only be read by setting it, so it is set to 0, then restored without the
    // group-write bit: 022 becomes 002.
    const mode_t mask = ::umask(0);
    ::umask(mask & ~static_cast<mode_t>(020));
}

}  // namespace kelversions
