#include "tools/vamora-content/import.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "WindowsMobileLibraries/KelContent/KelContent.h"
#include "platform/core/cstring.h"
#include "platform/fs/fs.h"
#include "platform/imaging/decoders.h"
#include "platform/gdi/gdi.h"
#include "tools/vamora-content/caption.h"
#include "tools/vamora-content/edit.h"
#include "tools/vamora-content/folder.h"
#include "tools/vamora-content/sound.h"

namespace vamora_content {

namespace fs = std::filesystem;

namespace {

std::string Extension(const std::string& path) {
    std::string e = fs::path(path).extension().string();
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}
bool IsPhoto(const std::string& p) {
    const auto e = Extension(p);
    return e == ".jpg" || e == ".jpeg" || e == ".png" || e == ".heic" || e == ".heif";
}
bool IsRecording(const std::string& p) {
    const auto e = Extension(p);
    return e == ".wav" || e == ".flac" || e == ".ogg" || e == ".oga" || e == ".mp3";
}
std::string Stem(const std::string& p) { return (fs::path(p).parent_path() / fs::path(p).stem()).string(); }

// One file to be written: its final name and its bytes.
struct Output {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

struct Item {
    std::string photo;
    std::optional<std::string> caption;  // text
    std::string captionFrom;             // where it came from, for messages
    std::optional<std::string> sound;    // recording path
};

// A file beside the photo under its name with another extension, found as the program finds
// names: in any letter case or Unicode form (IMG_0412.TXT beside IMG_0412.JPG, a caption named
// in decomposed form beside Öl.jpg).
std::optional<std::string> Beside(const std::string& photo, const std::string& extension) {
    return platform::fs::ResolvePath(CString::FromUtf8(Stem(photo) + extension));
}

// The sidecar caption beside a photo: nothing when there is none, false with why when there is
// one that cannot be read (a pipe, a device, a folder) or is far longer than a caption can be.
bool SidecarText(const std::string& photo, std::optional<std::string>& text, std::string& from, std::string& error) {
    const auto path = Beside(photo, ".txt");
    if (!path) return true;
    constexpr std::size_t kMost = kelcontent::kLookPastBytes + kelcontent::kShownBytes;
    std::string why;
    const auto bytes = ReadBounded(*path, kMost + 1, why);
    if (!bytes) {
        error = *path + " cannot be read as the caption of " + photo + ": " + why + "; nothing was written";
        return false;
    }
    if (bytes->size() > kMost) {
        error = "the caption " + *path + " is refused: it is over " + std::to_string(kMost / 1024) +
                " KB, far more than the " + std::to_string(kelcontent::kShownBytes) +
                " bytes shown; nothing was written";
        return false;
    }
    text = std::string(bytes->begin(), bytes->end());
    from = *path;
    return true;
}

// A sidecar's text as UTF-8, without a byte-order mark and without the line end that editors
// add. Text that is not UTF-8 is read as the handheld wrote it, in Windows-1252.
std::string CleanSidecar(std::string text) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.find('\0') == std::string::npos && !text.empty() &&
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0) <= 0) {
        const int n = MultiByteToWideChar(CP_1252, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::u16string wide(static_cast<std::size_t>(n > 0 ? n : 0), u'\0');
        MultiByteToWideChar(CP_1252, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
        text = ToUtf8(wide);
    }
    return text;
}

bool PhotoOutput(const std::string& source, const std::string& name, const ImportOptions& o, std::uint32_t background,
                 Output& out, std::string& error) {
    std::string why;
    const auto picture = LoadUpright(source, why);
    if (!picture) {
        error = source + ": " + why;
        return false;
    }
    const CSize place = kelcontent::PhotoSize(o.screen.width);
    const Picture placed = FitTo(*picture, place.cx, place.cy, o.fit, background);
    out.name = name;
    out.bytes = EncodeBaselineJpeg(placed, 90);
    if (out.bytes.empty()) {
        error = source + ": the JPEG cannot be made";
        return false;
    }
    return true;
}

bool CaptionOutput(const Item& item, const std::string& name, const ImportOptions& o, Output& out,
                   std::string& error) {
    // The photo is imported at the screen's width, the title photo too.
    const std::string refusal =
        CaptionWontShow(name, *item.caption, o.screen.width, name.rfind("TitlePhoto", 0) == 0, o.screen);
    if (!refusal.empty()) {
        error = "the caption " + item.captionFrom + " is refused: " + refusal;
        return false;
    }
    out.name = name;
    out.bytes.assign(item.caption->begin(), item.caption->end());
    return true;
}

bool AllOf(const std::string& s, std::size_t from, std::size_t to, int (*is)(int)) {
    if (from >= to || to > s.size()) return false;
    for (std::size_t i = from; i < to; ++i)
        if (!is(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// mkstemp's six letters and digits.
bool TempSuffix(const std::string& name, std::size_t at) {
    return name.size() == at + 6 && AllOf(name, at, name.size(), std::isalnum);
}

// A name of the pattern that can be removed: its process is gone, or, without one, it was last
// written over a minute ago.
bool LeftBehind(const std::string& folder, const std::string& name) {
    static const std::string prefix = ".vamora-import-";
    if (name.rfind(prefix, 0) != 0) return false;
    struct stat st{};
    if (::lstat(Join(folder, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const std::size_t dash = name.find('-', prefix.size());
    if (dash != std::string::npos && AllOf(name, prefix.size(), dash, std::isdigit) && TempSuffix(name, dash + 1)) {
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        return pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    }
    return TempSuffix(name, prefix.size()) && ::time(nullptr) - st.st_mtime > 60;
}

// A name the program finds for `name` that is already in the folder (any letter case).
std::optional<std::string> Taken(const std::string& folder, const std::string& name) { return FoundAs(folder, name); }

// The title sound or the confirmation sound from a recording.
bool SoundOutput(const std::optional<std::string>& from, const std::string& name, std::vector<Output>& outputs,
                 std::string& error) {
    if (!from) return true;
    std::string why;
    auto wav = ConvertToWav(*from, why);
    if (!wav) {
        error = *from + ": " + why;
        return false;
    }
    outputs.push_back(Output{name, std::move(*wav)});
    return true;
}

std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::string& path) {
    std::string why;
    return ReadBounded(path, platform::imaging::kMaxFileBytes, why);
}

}  // namespace

std::string ImportMisuse(const ImportOptions& o) {
    const auto photos = std::count_if(o.sources.begin(), o.sources.end(), IsPhoto);
    if ((o.caption || o.sound || o.replace) && photos != 1) return "--caption, --sound and --replace go with exactly one photo";
    if (o.replaceTitle && !o.title)
        return "--replace title goes with --title PHOTO (without it the photo would be added as a new activity)";
    if (photos == 0 && !o.title && !o.titleSound && !o.confirmSound) return "no photo given";
    return {};
}

std::vector<std::string> LeftTemporaryFiles(const std::string& folder) {
    std::vector<std::string> left;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (LeftBehind(folder, name)) left.push_back(name);
    }
    std::sort(left.begin(), left.end());
    return left;
}

namespace {

// The folder as the caregiver named it, where the change is written beside it as a new version.
const std::string& Named(const ImportOptions& o) { return o.named.empty() ? o.to : o.named; }

// What an import stopped by force left behind goes first, whatever becomes of this one.
void RemoveLeftovers(const std::string& folder, const std::string& named, std::string& log) {
    if (!fs::is_directory(folder)) return;
    int removed = 0;
    for (const std::string& name : LeftTemporaryFiles(folder))
        if (::unlink(Join(folder, name).c_str()) == 0) ++removed;
    if (removed > 0)
        log += "removed " + std::to_string(removed) + (removed == 1 ? " temporary file" : " temporary files") +
               " left in " + named + " by an import that was stopped\n";
}

// The photos given, each with its caption and recording: what goes where, before anything is read
// or written.
bool GatherItems(const ImportOptions& o, std::vector<Item>& items, std::string& error) {
    std::vector<std::string> recordings;
    for (const std::string& s : o.sources) {
        if (IsPhoto(s)) items.push_back(Item{s, std::nullopt, "", std::nullopt});
        else if (IsRecording(s)) recordings.push_back(s);
        else if (Extension(s) != ".txt") {
            error = s + ": not a photo (JPEG, PNG, HEIC) or a recording (WAV, FLAC, Ogg, MP3)";
            return false;
        }
    }
    for (const std::string& r : recordings) {
        auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return Stem(i.photo) == Stem(r); });
        if (it == items.end()) {
            error = r + ": a recording belongs to the photo of the same name; there is none among the photos given";
            return false;
        }
        it->sound = r;
    }
    for (Item& item : items) {
        if (!fs::exists(item.photo)) {
            error = item.photo + ": no such file";
            return false;
        }
        if (o.caption) {
            item.caption = *o.caption;
            item.captionFrom = "given with --caption";
        } else {
            std::optional<std::string> text;
            if (!SidecarText(item.photo, text, item.captionFrom, error)) return false;
            if (text) item.caption = CleanSidecar(*text);
        }
        if (o.sound) item.sound = *o.sound;
        if (!item.sound)
            for (const char* e : {".wav", ".flac", ".ogg", ".oga", ".mp3"})
                if (const auto found = Beside(item.photo, e)) {
                    item.sound = *found;
                    break;
                }
    }
    return true;
}

// The series' end, and the number the first photo gets: after the last photo the series reaches,
// or the one to write over.
bool ChooseNumbers(const ImportOptions& o, int& end, int& next, std::string& error) {
    end = SeriesEnd(o.to);
    next = end;
    if (o.replace) {
        if (*o.replace < 1 || *o.replace > end) {
            error = "--replace " + std::to_string(*o.replace) + ": the series has numbers 1 to " +
                    std::to_string(end - 1) + "; another number would leave a gap";
            return false;
        }
        next = *o.replace;
    }
    return true;
}

// Each photo's files under its number from next on: the photo, its caption, its sound.
bool ActivityOutputs(const ImportOptions& o, const std::vector<Item>& items, int next, std::vector<Output>& outputs,
                     std::string& error) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const int n = next + static_cast<int>(i);
        Output photo;
        if (!PhotoOutput(item.photo, NumberedName('B', n, ".jpg"), o, kActivityBackgroundRgb, photo, error))
            return false;
        outputs.push_back(std::move(photo));
        if (item.caption) {
            Output caption;
            if (!CaptionOutput(item, NumberedName('B', n, ".txt"), o, caption, error)) return false;
            outputs.push_back(std::move(caption));
        }
        if (item.sound && !SoundOutput(item.sound, NumberedName('B', n, ".wav"), outputs, error)) return false;
    }
    return true;
}

// The title photo with its sidecar caption, the title sound and the confirmation sound.
bool TitleOutputs(const ImportOptions& o, std::vector<Output>& outputs, std::string& error) {
    if (o.title) {
        if (!fs::exists(*o.title)) {
            error = *o.title + ": no such file";
            return false;
        }
        Output photo;
        if (!PhotoOutput(*o.title, "TitlePhoto.jpg", o, kTitleBackgroundRgb, photo, error)) return false;
        outputs.push_back(std::move(photo));
        std::optional<std::string> text;
        std::string from;
        if (!SidecarText(*o.title, text, from, error)) return false;
        if (text) {
            Item t{*o.title, CleanSidecar(*text), from, std::nullopt};
            Output caption;
            if (!CaptionOutput(t, "TitlePhoto.txt", o, caption, error)) return false;
            outputs.push_back(std::move(caption));
        }
    }
    return SoundOutput(o.titleSound, CString(kelcontent::kTitleSoundName).ToUtf8(), outputs, error) &&
           SoundOutput(o.confirmSound, CString(kelcontent::kConfirmSoundName).ToUtf8(), outputs, error);
}

// A photo the series already holds, the same bytes as imported or as given, is worth a note.
std::vector<std::string> SameAsInSeries(const ImportOptions& o, const std::vector<Item>& items,
                                        const std::vector<Output>& outputs, int end, int next) {
    std::vector<std::string> notes;
    for (int number = 1; number < end; ++number) {
        if (o.replace && number == *o.replace) continue;
        const auto file = FoundAs(o.to, NumberedName('B', number, ".jpg"));
        const auto there = file ? ReadFileBytes(Join(o.to, *file)) : std::nullopt;
        if (!there) continue;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Output* made = nullptr;
            for (const Output& out : outputs)
                if (out.name == NumberedName('B', next + static_cast<int>(i), ".jpg")) made = &out;
            if ((made && made->bytes == *there) || ReadFileBytes(items[i].photo) == there)
                notes.push_back("note: " + items[i].photo + " is the same photo as " + *file + " (activity " +
                                std::to_string(number) + "), already in the series");
        }
    }
    return notes;
}

// Nothing already there is written over unless asked for by number; the title sound and the
// confirmation sound are named by their own options.
bool RefuseWritingOver(const ImportOptions& o, const std::vector<Output>& outputs, std::string& error) {
    const std::string titleSound = CString(kelcontent::kTitleSoundName).ToUtf8();
    const std::string confirmSound = CString(kelcontent::kConfirmSoundName).ToUtf8();
    for (const Output& out : outputs) {
        const auto taken = Taken(o.to, out.name);
        if (!taken) continue;
        // Found before any file is renamed into place: a rename that fails midway would leave
        // the files renamed before it.
        struct stat st{};
        if (::stat(Join(o.to, *taken).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            error = *taken + " in " + Named(o) + " is " + (S_ISDIR(st.st_mode) ? "a folder" : "not a file") +
                    ", and " + out.name + " cannot be written there; nothing was written";
            return false;
        }
        if (out.name == titleSound || out.name == confirmSound) continue;
        const bool titleFile = out.name.rfind("TitlePhoto", 0) == 0;
        if (titleFile ? o.replaceTitle : o.replace.has_value()) continue;
        error = out.name + " is already in " + Named(o) + " (as " + *taken + "); nothing was written. " +
                (titleFile ? "--replace title" : "--replace " + out.name.substr(1, 5)) + " writes over it";
        return false;
    }
    return true;
}

// Every file in one edit, or none: staged under hidden names, a journal, then the names change.
bool WriteAll(const ImportOptions& o, std::vector<Output>& outputs, std::string& error) {
    Change change;
    for (Output& out : outputs) {
        // A file under another letter case would win over the new one: it goes in the same change.
        const auto taken = Taken(o.to, out.name);
        if (taken && *taken != out.name) change.drops.push_back(*taken);
        change.puts.push_back(Put{out.name, std::nullopt, std::move(out.bytes)});
    }
    return ApplyChange(o.to, change, o.faults, error, Named(o));
}

// The content folder made for the import when missing, and removed again when nothing was
// written into it.
class TargetFolder {
public:
    bool Make(const ImportOptions& o, std::string& error) {
        std::error_code ec;
        if (fs::is_directory(o.to, ec)) return true;
        m_made = fs::create_directories(o.to, ec);
        if (!fs::is_directory(o.to, ec)) {
            error = "the content folder " + Named(o) + " cannot be made: " + (ec ? ec.message() : "it is not a folder") +
                    "; nothing was written";
            return false;
        }
        m_path = o.to;
        return true;
    }
    void Keep() { m_made = false; }
    ~TargetFolder() {
        if (m_made) ::rmdir(m_path.c_str());
    }

private:
    bool m_made = false;
    std::string m_path;
};

}  // namespace

int Import(const ImportOptions& o, std::string& log, std::string& error) {
    if (error = ImportMisuse(o); !error.empty()) return 2;
    std::vector<Item> items;
    if (!GatherItems(o, items, error)) return 1;
    // One edit at a time in the folder, from reading its numbers to the last rename.
    TargetFolder target;
    if (!target.Make(o, error)) return 1;
    EditLock lock(o.to);
    if (error = BeginEdit(o.to, lock, Named(o)); !error.empty()) return 1;
    RemoveLeftovers(o.to, Named(o), log);
    int end = 1, next = 1;
    std::vector<Output> outputs;
    if (!ChooseNumbers(o, end, next, error) || !ActivityOutputs(o, items, next, outputs, error) ||
        !TitleOutputs(o, outputs, error) || !RefuseWritingOver(o, outputs, error))
        return 1;
    const std::vector<std::string> notes = SameAsInSeries(o, items, outputs, end, next);
    std::vector<std::string> names;
    for (const Output& out : outputs) names.push_back(out.name);
    if (!WriteAll(o, outputs, error)) return 1;
    target.Keep();
    for (const std::string& name : names) log += "wrote " + Join(Named(o), name) + "\n";
    for (const std::string& note : notes) log += note + "\n";
    return 0;
}

}  // namespace vamora_content
