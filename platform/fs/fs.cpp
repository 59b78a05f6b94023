#include "platform/fs/fs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>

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

std::optional<icu::UnicodeString> Normalized(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString out = nfd->normalize(text, status);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

// Canonical caseless form: NFD(fold(NFD(name))).
std::optional<icu::UnicodeString> CaselessKey(const icu::UnicodeString& text) {
    std::optional<icu::UnicodeString> key = Normalized(text);
    if (!key) return std::nullopt;
    key->foldCase(U_FOLD_CASE_DEFAULT);
    return Normalized(*key);
}

struct Dir {
    void operator()(DIR* d) const { closedir(d); }
};

// The entry of folder whose name equals want without regard to case and Unicode form.
std::optional<std::string> MatchInFolder(const std::string& folder, const std::string& want) {
    const std::optional<icu::UnicodeString> wantText = Decode(want);
    if (!wantText) return std::nullopt;
    const std::optional<icu::UnicodeString> wantForm = Normalized(*wantText);
    const std::optional<icu::UnicodeString> wantKey = CaselessKey(*wantText);
    if (!wantForm || !wantKey) return std::nullopt;

    std::unique_ptr<DIR, Dir> dir(opendir(folder.c_str()));
    if (!dir) return std::nullopt;
    std::optional<std::string> best;
    bool bestSameCase = false;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::optional<icu::UnicodeString> text = Decode(name);
        if (!text) continue;
        const std::optional<icu::UnicodeString> key = CaselessKey(*text);
        if (!key || *key != *wantKey) continue;
        const std::optional<icu::UnicodeString> form = Normalized(*text);
        const bool sameCase = form && *form == *wantForm;
        if (!best || (sameCase && !bestSameCase) || (sameCase == bestSameCase && name < *best)) {
            best = name;
            bestSameCase = sameCase;
        }
    }
    return best;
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

std::optional<std::vector<std::uint8_t>> ReadFile(const CString& path, std::size_t maxBytes) {
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) return std::nullopt;
    const ULONGLONG length = file.GetLength();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length < maxBytes ? length : maxBytes));
    // The length is only a hint: the file may change while it is read.
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done >= maxBytes) break;
            bytes.resize(std::min(maxBytes, done + 4096));
        }
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1u << 30);
        const UINT n = file.Read(bytes.data() + done, static_cast<UINT>(chunk));
        done += n;
        if (n < chunk) break;
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace platform::fs
