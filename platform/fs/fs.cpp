#include "platform/fs/fs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/fs/afxfile.h"

namespace platform::fs {
namespace {

// The text of a valid UTF-8 name, or nothing for bytes that are not UTF-8.
std::optional<icu::UnicodeString> Decode(const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString text;
    status = U_ZERO_ERROR;
    UChar* buffer = text.getBuffer(length);
    u_strFromUTF8(buffer, length, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    text.releaseBuffer(U_SUCCESS(status) ? length : 0);
    if (U_FAILURE(status)) return std::nullopt;
    return text;
}

// Taken once behind a guard that every thread passes, so that each thread sees the instance
// ICU made as fully made.
const icu::Normalizer2* NfdInstance() {
    static const icu::Normalizer2* const nfd = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
        return U_SUCCESS(status) ? instance : nullptr;
    }();
    return nfd;
}

std::optional<icu::UnicodeString> Normalized(const icu::UnicodeString& text) {
    const icu::Normalizer2* nfd = NfdInstance();
    if (!nfd) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = nfd->normalize(text, status);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

// Simple case folding, one code point to one code point, as a file system that ignores case
// folds names: full folding would let "SS" stand for "ß".
icu::UnicodeString FoldEach(const icu::UnicodeString& text) {
    icu::UnicodeString out;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        out.append(u_foldCase(text.char32At(i), U_FOLD_CASE_DEFAULT));
    }
    return out;
}

std::u16string Units(const icu::UnicodeString& text) {
    return std::u16string(text.getBuffer(), static_cast<size_t>(text.length()));
}

struct NameForms {
    std::u16string key;   // canonical caseless form: NFD(fold(NFD(name)))
    std::u16string form;  // NFD(name)
};

std::optional<NameForms> Forms(const std::string& name) {
    const std::optional<icu::UnicodeString> text = Decode(name);
    if (!text) return std::nullopt;
    const std::optional<icu::UnicodeString> form = Normalized(*text);
    if (!form) return std::nullopt;
    const std::optional<icu::UnicodeString> key = Normalized(FoldEach(*form));
    if (!key) return std::nullopt;
    return NameForms{Units(*key), Units(*form)};
}

// What tells a folder's contents changed without reading it: a new entry or a removed one
// changes its modification and change times (and on some file systems its size); another folder
// at the same path has another identity.
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    explicit Stamp(const struct stat& st)
        : dev(st.st_dev), ino(st.st_ino), size(st.st_size), mtime(st.st_mtim), ctime(st.st_ctim) {}
    Stamp() = default;
    bool operator==(const Stamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

struct Candidate {
    std::string name;
    std::u16string form;
};

struct FolderIndex {
    Stamp stamp;
    // False while the folder's last change is so recent that a further change could carry the
    // same time stamps: such an index is read again at the next lookup.
    bool trusted = false;
    std::unordered_map<std::string, std::optional<NameForms>> names;  // every entry; nothing: not UTF-8
    std::unordered_map<std::u16string, std::vector<Candidate>> byKey;  // each list in byte order of names
};

struct Indexes {
    std::mutex mutex;
    std::unordered_map<std::string, FolderIndex> folders;
    unsigned reads = 0;
    std::atomic<unsigned> untrustedSpanMs{2000};  // FAT's time stamps have a 2 s step
};

// Never destroyed: a thread may still look a file up while the process exits.
Indexes& Shared() {
    static Indexes* indexes = new Indexes;
    return *indexes;
}

constexpr size_t kMaxFolders = 64;

bool Near(const timespec& a, const timespec& b, unsigned spanMs) {
    const long long ns = (static_cast<long long>(a.tv_sec) - b.tv_sec) * 1'000'000'000LL + (a.tv_nsec - b.tv_nsec);
    return std::llabs(ns) < static_cast<long long>(spanMs) * 1'000'000LL;
}

struct Dir {
    void operator()(DIR* d) const { closedir(d); }
};

// Reads the folder's names into index; the forms of names it already knew are kept, and when the
// names are the same as before nothing else is done. Called with the indexes' lock held.
bool ReadFolder(const std::string& folder, FolderIndex& index, Indexes& shared) {
    timespec started{};
    clock_gettime(CLOCK_REALTIME, &started);
    std::unique_ptr<DIR, Dir> dir(opendir(folder.c_str()));
    if (!dir) return false;
    struct stat st {};
    if (fstat(dirfd(dir.get()), &st) != 0) return false;
    ++shared.reads;

    std::vector<std::string> read;
    read.reserve(index.names.size());
    bool same = true;
    while (const dirent* entry = readdir(dir.get())) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        read.emplace_back(name);
        if (same && !index.names.contains(read.back())) same = false;
    }
    if (!same || read.size() != index.names.size()) {
        std::unordered_map<std::string, std::optional<NameForms>> names;
        names.reserve(read.size());
        for (std::string& name : read) {
            auto known = index.names.find(name);
            std::optional<NameForms> forms = known != index.names.end() ? std::move(known->second) : Forms(name);
            names.emplace(std::move(name), std::move(forms));
        }
        std::unordered_map<std::u16string, std::vector<Candidate>> byKey;
        byKey.reserve(names.size());
        for (const auto& [name, forms] : names) {
            if (forms) byKey[forms->key].push_back({name, forms->form});
        }
        for (auto& [key, list] : byKey) {
            std::sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) { return a.name < b.name; });
        }
        index.names = std::move(names);
        index.byKey = std::move(byKey);
    }
    index.stamp = Stamp(st);
    const unsigned span = shared.untrustedSpanMs.load();
    index.trusted = !Near(started, st.st_mtim, span) && !Near(started, st.st_ctim, span);
    return true;
}

// The entry of folder whose name equals want without regard to case and Unicode form.
std::optional<std::string> MatchInFolder(const std::string& folder, const std::string& want) {
    const std::optional<NameForms> wanted = Forms(want);
    if (!wanted) return std::nullopt;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;

    Indexes& shared = Shared();
    std::lock_guard lock(shared.mutex);
    auto it = shared.folders.find(folder);
    if (it == shared.folders.end()) {
        if (shared.folders.size() >= kMaxFolders) shared.folders.clear();
        it = shared.folders.emplace(folder, FolderIndex{}).first;
    }
    FolderIndex& index = it->second;
    if (!index.trusted || !(index.stamp == Stamp(st))) {
        if (!ReadFolder(folder, index, shared)) {
            shared.folders.erase(it);
            return std::nullopt;
        }
    }
    const auto found = index.byKey.find(wanted->key);
    if (found == index.byKey.end()) return std::nullopt;
    for (const Candidate& c : found->second) {
        if (c.form == wanted->form) return c.name;
    }
    return found->second.front().name;
}

bool Exists(const std::string& path, bool followLink) {
    struct stat st {};
    return (followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0;
}

}  // namespace

std::optional<std::string> ResolvePath(const CString& path) {
    const std::string wanted = path.ToUtf8();
    if (wanted.empty()) return std::nullopt;
    if (Exists(wanted, true)) return wanted;

    std::string resolved;
    size_t pos = 0;
    for (;;) {
        size_t end = wanted.find('/', pos);
        const bool last = end == std::string::npos;
        if (last) end = wanted.size();
        const std::string component = wanted.substr(pos, end - pos);
        if (!component.empty()) {
            const std::string candidate = resolved + component;
            if (component == "." || component == ".." || Exists(candidate, false)) {
                resolved = candidate;
            } else {
                const std::optional<std::string> match = MatchInFolder(resolved.empty() ? "." : resolved, component);
                if (!match) return std::nullopt;
                resolved += *match;
            }
        }
        if (last) break;
        resolved += '/';
        pos = end + 1;
    }
    if (!Exists(resolved, true)) return std::nullopt;
    return resolved;
}

FolderState GetFolderState(const CString& folder) {
    // Without its closing separator, so that a file in the folder's place is found as a file.
    std::string path = folder.ToUtf8();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::optional<std::string> onDisk = ResolvePath(CString::FromUtf8(path));
    struct stat st {};
    if (!onDisk || ::stat(onDisk->c_str(), &st) != 0) return FolderState::Missing;
    if (!S_ISDIR(st.st_mode)) return FolderState::NotAFolder;
    if (::access(onDisk->c_str(), R_OK | X_OK) != 0) return FolderState::Unreadable;
    return FolderState::Readable;
}

std::vector<std::string> ListFolder(const CString& folder) {
    std::vector<std::string> names;
    const std::optional<std::string> onDisk = ResolvePath(folder);
    if (!onDisk) return names;
    DIR* dir = ::opendir(onDisk->c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::vector<std::uint8_t>> ReadFile(const CString& path, std::size_t maxBytes) {
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) return std::nullopt;
    // Never past the size it had when it was opened: a file that grows for ever, or a kernel
    // file that says it is empty and gives bytes without end, is read no further.
    const ULONGLONG length = file.GetLength();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length < maxBytes ? length : maxBytes));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1u << 30);
        const UINT n = file.Read(bytes.data() + done, static_cast<UINT>(chunk));
        done += n;
        if (n < chunk) break;
    }
    bytes.resize(done);
    return bytes;
}

std::string WhyNotOpened(const CString& path) {
    const std::optional<std::string> onDisk = ResolvePath(path);
    if (!onDisk) return {};
    struct stat st {};
    if (::stat(onDisk->c_str(), &st) != 0) return errno == ENOENT ? "it is a link to nothing" : "it cannot be read";
    if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
    if (S_ISFIFO(st.st_mode)) return "it is a pipe (FIFO), not a file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device, not a file";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    return "it cannot be read (no permission)";
}

unsigned FolderReads() {
    Indexes& shared = Shared();
    std::lock_guard lock(shared.mutex);
    return shared.reads;
}

void SetUntrustedSpanMs(unsigned ms) {
    Indexes& shared = Shared();
    std::lock_guard lock(shared.mutex);
    shared.untrustedSpanMs = ms;
    // Indexes read under the old span are judged again.
    for (auto& [folder, index] : shared.folders) index.trusted = false;
}

}  // namespace platform::fs
