/*
 * Inspects a content folder and reports what the device will show and play from it, and what it
 * will miss or show badly, as findings at the Problem, Note and Info levels. Check lists the
 * folder and sets the memory figure, then runs a Checker through a fixed order of steps: fonts,
 * title photo, series, duplicates, title sounds, memory total, import leftovers. LeftOver runs
 * last because it relies on the set of names that the earlier steps marked as used through Find.
 * Every step appends to one CheckResult. TextReport and JsonReport render that result, and
 * ExitCode gives 2 for an unreadable folder, 1 for any problem and 0 otherwise.
 */
#include "tools/vamora-content/check.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <set>

#include "WindowsMobileLibraries/KelContent/KelContent.h"
#include "platform/core/cstring.h"
#include "platform/gdi/font.h"
#include "platform/gdi/gdi.h"
#include "tools/vamora-content/caption.h"
#include "tools/vamora-content/import.h"
#include "tools/vamora-content/json.h"
#include "tools/vamora-content/photo.h"
#include "tools/vamora-content/sound.h"

namespace vamora_content {

namespace {


// A caption's cell height below which its letters cannot be read on the device's screen.
constexpr int kReadableHeight = 16;

// The memory this process may have: the machine's, or less where a limit is set on the process
// (RLIMIT_AS, RLIMIT_DATA) or on its control group (memory.max of cgroup v2, at any level up).
// The device runs the program under the same kind of limits.
std::uint64_t MemoryLimit(std::string& what) {
    // Starts from physical memory, pages times page size; each lower limit found below replaces
    // both the figure and its wording in what.
    std::uint64_t bytes = static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    what = "this machine has";
    const std::pair<int, const char*> limits[] = {{RLIMIT_AS, "RLIMIT_AS"}, {RLIMIT_DATA, "RLIMIT_DATA"}};
    for (const auto& [resource, name] : limits) {
        rlimit l{};
        // RLIM_INFINITY means no limit. A limit is taken only when it is below the current figure,
        // so the smallest of all the limits wins.
        if (getrlimit(resource, &l) == 0 && l.rlim_cur != RLIM_INFINITY && l.rlim_cur < bytes) {
            bytes = l.rlim_cur;
            what = std::string("this process may use (") + name + ")";
        }
    }
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        // Only the cgroup v2 line, which starts with "0::", names the group path; other lines are
        // skipped.
        if (line.rfind("0::", 0) != 0) continue;
        // Walks from the process's own group up to the root, each pass dropping the last
        // component: /a/b, then /a, then the empty path, which reads /sys/fs/cgroup/memory.max.
        for (std::string path = line.substr(3);; path = path.substr(0, path.rfind('/'))) {
            std::ifstream max("/sys/fs/cgroup" + path + "/memory.max");
            std::string value;
            // A value of "max", or a file that cannot be read, means no limit at this level;
            // strtoull of a non-number gives 0, which the test below ignores.
            if (max >> value && value != "max") {
                const std::uint64_t limit = std::strtoull(value.c_str(), nullptr, 10);
                if (limit > 0 && limit < bytes) {
                    bytes = limit;
                    what = "this process's control group may use (memory.max)";
                }
            }
            // Stops once the root level has been read.
            if (path.empty() || path == "/") break;
        }
    }
    return bytes;
}

std::string Mb(std::uint64_t bytes) {
    char buf[32];
    // Mebibytes with one decimal, e.g. 3145728 bytes gives "3.0 MB".
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return buf;
}

std::string Lower(std::string s) {
    // Each byte goes to std::tolower as unsigned char, as that function requires.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Puts a caption on one line for messages: carriage returns are dropped and each line feed becomes
// " / ", so "a\r\nb" reads "a / b".
std::u16string OneLine(const std::u16string& text) {
    std::u16string out;
    for (char16_t c : text) {
        if (c == u'\r') continue;
        out += c == u'\n' ? std::u16string(u" / ") : std::u16string(1, c);
    }
    return out;
}

}  // namespace

// Gives the findings for a caption already read, each tagged with file: cut, zero byte and
// encoding first, then width from FitCaption. A title caption is checked for width against the
// width it may take in the photo. Any other caption is checked against the screen width and for
// running past one line.
std::vector<Finding> CaptionFindings(const std::string& file, const kelcontent::Caption& c, int width, bool title,
                                     const CheckOptions& options) {
    std::vector<Finding> found;
    // Every finding gets the same file. Later lines reach the one just added through found.back()
    // to set its values.
    const auto add = [&](Level level, Code code, std::string message) {
        found.push_back(Finding{level, code, file, std::move(message)});
    };
    // About how many characters of this caption fit a line where it is drawn.
    const auto charsFitting = [&](const kelcontent::CaptionFit& fit) {
        // Counts the longest line in UTF-16 units and scales it by the share of the drawn width
        // that fits: a 40-unit line drawn 400 pixels wide with 100 over gives 40 × 300 / 400 = 30.
        // A zero width gives 0, and a negative room counts as 0.
        std::size_t longest = 0, line = 0;
        for (char16_t ch : c.text.str()) {
            // CR and LF both restart the count, so "\r\n" still begins only one new line.
            if (ch == u'\n' || ch == u'\r') line = 0;
            else longest = std::max(longest, ++line);
        }
        const int room = fit.width - fit.overWidth;
        return std::to_string(fit.width > 0 ? static_cast<int>(longest * static_cast<std::size_t>(std::max(room, 0)) /
                                                                static_cast<std::size_t>(fit.width))
                                            : 0);
    };
    // The text as every message below quotes it, with line breaks shown as " / ".
    const std::string shown = ToUtf8(OneLine(c.text.str()));
    if (c.cut)
        add(Level::Problem, Code::CaptionCut,
            file + " is " + std::to_string(c.fileBytes) + " bytes: the device reads only the first " +
                std::to_string(kelcontent::kShownBytes) + " bytes and shows \"" + shown + "\"");
    // Set only when cut, so back() is the CaptionCut finding just pushed.
    if (c.cut) found.back().values["chars"] = std::to_string(kelcontent::kShownBytes);
    if (c.endsAtZero)
        add(Level::Problem, Code::CaptionZero,
            file + " holds a zero byte: the device stops reading there and shows \"" + shown + "\"");
    // Plain ASCII reads the same either way and gets no finding. Valid UTF-8 is Info; anything
    // else is a Note, since its other bytes are read as Windows-1252.
    if (!c.plainAscii)
        add(c.utf8 ? Level::Info : Level::Note, Code::CaptionEncoding,
            file + (c.utf8 ? " is read as UTF-8" : " is not UTF-8: it is read as Windows-1252") + " and shows \"" + shown +
                "\"");
    const kelcontent::CaptionFit fit =
        kelcontent::FitCaption(c.text, title, width, options.screenWidth, options.screenHeight);
    if (title) {
        // The comma operator sets chars on the finding just added, and only when the width is
        // over.
        if (fit.overWidth > 0)
            add(Level::Problem, Code::CaptionWide,
                file + " is drawn " + std::to_string(fit.width) + " pixels wide, wider than the title photo (" +
                    std::to_string(width) + "): it runs off the photo's sides"),
                found.back().values["chars"] = charsFitting(fit);
        // Returns before the check for running past one line, which is made only for captions that
        // are not titles.
        return found;
    }
    // Same comma form as above: chars goes on the CaptionWide finding only when it was added.
    if (fit.overWidth > 0)
        add(Level::Problem, Code::CaptionWide,
            file + " is too long for the screen: it is drawn " + std::to_string(fit.width) + " pixels wide on a " +
                std::to_string(options.screenWidth) + "-pixel screen, so its last " + std::to_string(fit.overWidth) +
                " pixels are cut off"),
            found.back().values["chars"] = charsFitting(fit);
    if (fit.underBar)
        add(Level::Problem, Code::CaptionLow,
            file + " takes more than one line (\"" + shown + "\"): the red bar under the caption covers " +
                "what is below the first line");
    return found;
}

// Overload for raw caption bytes: ReadCaption parses them first, then the findings are the same as
// for a parsed caption.
std::vector<Finding> CaptionFindings(const std::string& file, const std::vector<std::uint8_t>& bytes, int width,
                                     bool title, const CheckOptions& options) {
    return CaptionFindings(file, kelcontent::ReadCaption(bytes.data(), bytes.size()), width, title, options);
}

namespace {

// Runs the checking steps over one folder, appending findings to the result it holds. m_used
// gathers every folder name that Find matched; LeftOver later uses it to tell the files the
// program reaches from the ones it never looks at.
class Checker {
public:
    Checker(CheckResult& r, const CheckOptions& o) : m_r(r), m_o(o) {}

    void Add(Level level, Code code, std::string file, std::string message) {
        m_r.findings.push_back(Finding{level, code, std::move(file), std::move(message)});
    }

    PhotoVerdict Examine(const std::string& path, int placeW, int placeH) const {
        // An examine function in the options, when set, takes the place of ExaminePhoto.
        return m_o.examine ? m_o.examine(path, placeW, placeH) : ExaminePhoto(path, placeW, placeH);
    }

    // The program's name for a file, marked as used when it is found.
    std::optional<std::string> Find(const std::string& name) {
        // FoundAs maps the program's name to the folder's own entry, which may differ in letter
        // case. Only a name that is found is marked.
        auto found = FoundAs(m_r.folder, name);
        if (found) m_used.insert(*found);
        return found;
    }

    void Photo(const std::string& file, const PhotoVerdict& v, int placeW, int placeH) {
        // Memory at four bytes a pixel, e.g. 2048 x 1536 gives 12582912 bytes.
        const std::uint64_t bytes = static_cast<std::uint64_t>(v.width) * v.height * 4;
        const std::uint64_t place = static_cast<std::uint64_t>(placeW) * placeH * 4;
        // A photo larger than its place is kept only at the place's size once it is loaded.
        m_r.keptBytes += place > 0 && place < bytes ? place : bytes;
        // scaleEighths below 8 means the photo was decoded reduced. The fraction is shown in
        // lowest terms: 4 with gcd 4 gives 1/2, and 6 with gcd 2 gives 3/4.
        if (v.scaleEighths < 8) {
            const int d = std::gcd(v.scaleEighths, 8);
            Add(Level::Note, Code::Reduced, file,
                file + " is " + std::to_string(v.fullWidth) + " x " + std::to_string(v.fullHeight) +
                    " pixels, beyond the " + kelcontent::PictureBoundText() +
                    " the device decodes whole: it is shown from a copy decoded at " + std::to_string(v.scaleEighths / d) + "/" + std::to_string(8 / d) +
                    " of that size (" + std::to_string(v.width) + " x " + std::to_string(v.height) + ")");
        }
        // Noted only when the decoded photo needs more than four times its place's bytes. The
        // factor shown is the whole quotient: 4000 x 3000 against 640 x 480 gives 48000000 /
        // 1228800 = 39.
        if (place > 0 && bytes > 4 * place) {
            const std::string size = file + " is " + std::to_string(v.width) + " x " + std::to_string(v.height);
            const std::string times = std::to_string(bytes / place) + " times what its place on the screen (" +
                                      std::to_string(placeW) + " x " + std::to_string(placeH) + ") keeps";
            // A nonzero coefficientBytes marks a progressive JPEG, whose coefficient memory is
            // reported on top of its pixels.
            if (v.coefficientBytes > 0)
                Add(Level::Note, Code::Memory, file,
                    size + ": it is a progressive JPEG, whose decoder holds all its coefficients (" +
                        Mb(v.coefficientBytes) + ") while it decodes, and every one of its pixels is decoded at " +
                        "start, " + times + "; a smaller copy starts faster");
            else
                Add(Level::Note, Code::Memory, file,
                    size + ": it is decoded a few rows at a time, but every one of its pixels is decoded at start, " +
                        times + "; a smaller copy starts faster");
        }
        // Orientation 1 is upright. 3 and 4 are reported as upside down, 2 as mirrored, and every
        // other value as lying on its side.
        if (v.orientation != 1)
            Add(Level::Problem, Code::Turned, file,
                file + " has EXIF orientation " + std::to_string(v.orientation) +
                    ": the device does not read it and shows the photo " +
                    (v.orientation == 3 || v.orientation == 4 ? "upside down" : v.orientation == 2 ? "mirrored"
                                                                                                   : "lying on its side") +
                    " (vamora-content import turns it upright)");
        // The place is 4:3; a photo more than 1% off that shape is stretched to it.
        const long long a = static_cast<long long>(v.width) * 3, b = static_cast<long long>(v.height) * 4;
        // Compares width × 3 with height × 4 in 64 bits, so no division is needed: 1000 x 700
        // gives 3000 against 2800, off by 200, more than 1% of 2800. Here a > b, so the photo is
        // too wide and is shown squeezed from the sides.
        if (std::llabs(a - b) * 100 > b)
            Add(Level::Problem, Code::Squeezed, file,
                file + " is " + std::to_string(v.width) + " x " + std::to_string(v.height) +
                    ", not of the 4:3 shape of its place: it is shown " + (a > b ? "squeezed from the sides" : "squeezed from above and below") +
                    " (vamora-content import --fit crop or pad brings it to 4:3)");
    }

    // A caption file that the program reads; photoWidth is what a title caption may take. A title
    // caption is drawn into its photo, which the screen shows scaled by shownScale from top to
    // bottom. The caption's text as shown, or nothing when the file cannot be opened.
    std::optional<std::u16string> Caption(const std::string& file, int photoWidth, bool title, double shownScale = 1.0) {
        // The file is opened through ReadCaption itself. A file that cannot be opened gives one
        // finding and nothing more.
        const kelcontent::Caption c = kelcontent::ReadCaption(CString::FromUtf8(Join(m_r.folder, file)));
        if (!c.opened) {
            Add(Level::Problem, Code::CaptionUnreadable, file, file + " cannot be opened: the caption is empty");
            return std::nullopt;
        }
        // The general caption findings are moved into the result first; a title caption then gets
        // the extra size check.
        for (Finding& f : CaptionFindings(file, c, photoWidth, title, m_o)) m_r.findings.push_back(std::move(f));
        if (title) {
            const kelcontent::CaptionFit fit =
                kelcontent::FitCaption(c.text, title, photoWidth, m_o.screenWidth, m_o.screenHeight);
            // Letter height on screen is kelcontent::kButtonHeight times shownScale, truncated: a
            // scale of 0.5 halves it. Only a caption that is drawn with some width can be flagged
            // as too small.
            const int shownHeight = static_cast<int>(kelcontent::kButtonHeight * shownScale);
            if (fit.width > 0 && shownHeight < kReadableHeight)
                Add(Level::Problem, Code::CaptionSmall, file,
                    file + " is drawn into the title photo at the photo's own size, which the screen shows at " +
                        std::to_string(static_cast<int>(shownScale * 100 + 0.5)) + "% of its height: its letters are " +
                        std::to_string(shownHeight) + " pixels tall there, too small to read (a photo of at least " +
                        "the place's size, such as vamora-content import makes, shows it whole)");
        }
        // Returns the full text, not the one-line form used in messages.
        return c.text.str();
    }

    // A sound the program asks for; true when it plays.
    bool Sound(const std::string& file) {
        // Only a sound that will not play gives a finding here; callers add their own Info lines
        // for the ones that play.
        const auto v = ExamineSound(Join(m_r.folder, file));
        if (!v.plays) Add(Level::Problem, Code::SoundUnplayable, file, file + " will not play: " + v.why);
        return v.plays;
    }

    const std::set<std::string>& Used() const { return m_used; }


    // The title photo, and its caption, which is read only when the photo loads.
    void TitlePhoto() {
        const int W = m_o.screenWidth;
        // The place, taken from the screen width, is used both for decoding and for counting
        // memory.
        const CSize place = kelcontent::PhotoSize(W);
        const auto title = Find(ToUtf8(kelcontent::kTitlePhotoName));
        if (!title) {
            Add(Level::Note, Code::TitleMissing, "", "There is no title photo (TitlePhoto.Jpg, in any letter case): the title screen shows none");
            return;
        }
        m_r.titleFile = *title;
        const PhotoVerdict v = Examine(Join(m_r.folder, *title), place.cx, place.cy);
        if (!v.decodes) {
            Add(Level::Problem, Code::TitleUndecodable, *title, "The title photo " + *title + " will not be shown: " + v.why);
            return;
        }
        Add(Level::Info, Code::Title, *title, "The title photo is " + *title);
        // The caption is looked up, and so marked used, only after the photo decodes. An
        // undecodable title photo leaves its .txt unmarked, and LeftOver reports it as never read.
        const auto text = Find(ToUtf8(kelcontent::CompanionPath(kelcontent::kTitlePhotoName, _T(".txt")).str()));
        Photo(*title, v, place.cx, place.cy);
        if (!text) return;
        // A photo larger than its place is decoded to the place and its caption drawn there; a
        // smaller one gets the caption at its own size and is then stretched to the place.
        const bool atPlace = kelcontent::LargerThanPlace(CSize(v.width, v.height), place);
        m_r.title.captionFile = *text;
        m_r.title.caption =
            Caption(*text, kelcontent::TitleCaptionWidth(CSize(v.width, v.height), place), true, atPlace ? 1.0 : static_cast<double>(place.cy) / v.height)
                .value_or(u"");
        Add(Level::Info, Code::Caption, *text,
            "The title photo's caption (" + *text + ") shows \"" + ToUtf8(OneLine(m_r.title.caption)) + "\"");
        // The text goes on the Caption finding just added.
        m_r.findings.back().values["text"] = ToUtf8(OneLine(m_r.title.caption));
    }

    // The series by the program's rule, and each activity's photo, caption and sound.
    void Series() {
        const CSize place = kelcontent::PhotoSize(m_o.screenWidth);
        // SeriesOf applies the program's rule, examining each candidate photo at the place's size
        // through Examine.
        m_r.series =
            SeriesOf(m_r.folder, [&](const std::string& path) { return Examine(path, place.cx, place.cy); });
        const vamora_content::Series& s = m_r.series;
        std::string text = "The series has " + std::to_string(s.length) + (s.length == 1 ? " activity" : " activities");
        if (!s.photos.empty()) text += " (numbered photos " + s.photos.front().file + " to " + s.photos.back().file + ")";
        // endWhy is SeriesOf's own wording, so it is written as a clause after "because".
        text += "; it ends at number " + std::to_string(s.endNumber) + " because " + s.endWhy;
        Add(Level::Info, Code::SeriesLength, "", text);
        m_r.findings.back().values["count"] = std::to_string(s.length);
        for (const SeriesPhoto& p : s.photos) {
            // Only marks the photo as used; p.file already names it.
            Find(NumberedName('B', p.number, ".jpg"));
            // An undecodable photo adds no memory and no activity, and its caption and sounds stay
            // unmarked, so LeftOver reports them as belonging to a skipped photo.
            if (!p.verdict.decodes) {
                Add(Level::Problem, Code::Undecodable, p.file,
                    p.file + " will be skipped: " + p.verdict.why + "; the series goes on with " +
                        NumberedName('B', p.number + 1, ".jpg"));
                // Its caption and sounds are never used either.
                continue;
            }
            Photo(p.file, p.verdict, place.cx, place.cy);
            Shown shown;
            shown.number = p.number;
            if (const auto caption = Find(NumberedName('B', p.number, ".txt"))) {
                shown.captionFile = *caption;
                // An activity caption may take the place's full width and is not a title.
                shown.caption = Caption(*caption, place.cx, false).value_or(u"");
                Add(Level::Info, Code::Caption, *caption,
                    "activity " + std::to_string(p.number) + " (" + p.file + ") shows the caption \"" +
                        ToUtf8(OneLine(shown.caption)) + "\"");
                m_r.findings.back().values["text"] = ToUtf8(OneLine(shown.caption));
            }
            ActivitySound(p, shown);
            m_r.activities.push_back(std::move(shown));
        }
    }

    // The sound the program plays for the activity, by its own rule.
    void ActivitySound(const SeriesPhoto& p, Shown& shown) {
        const std::string label = "activity " + std::to_string(p.number) + " (" + p.file + ")";
        // The B and L sounds are both marked used whichever one plays, so the losing one is
        // reported here as SoundBoth rather than by LeftOver.
        const auto b = Find(NumberedName('B', p.number, ".wav"));
        const auto l = Find(NumberedName('L', p.number, ".wav"));
        // ActivitySoundPath gives the path the program asks for; only its last component is then
        // looked up in the folder.
        const std::string asked = kelcontent::ActivitySoundPath(CString::FromUtf8(Join(m_r.folder, "")), p.number).ToUtf8();
        const auto plays = FoundAs(m_r.folder, asked.substr(asked.find_last_of('/') + 1));
        if (!plays) {
            Add(Level::Note, Code::SoundNone, p.file, label + " has no sound: it is silent");
            return;
        }
        const bool playable = Sound(*plays);
        shown.soundFile = *plays;
        shown.soundPlays = playable;
        // With both sounds present, the one that is not played is named. With only one, an Info
        // line is added only when it plays: SoundB when it is the B file, and SoundL otherwise.
        if (b && l)
            Add(Level::Info, Code::SoundBoth, *plays,
                label + " plays " + *plays + "; " + (*plays == *b ? *l : *b) + " is never played (the B sound wins)");
        else if (playable)
            Add(Level::Info, *plays == b.value_or("") ? Code::SoundB : Code::SoundL, *plays, label + " plays " + *plays);
    }

    // The same photo twice in the series, as an import of the same file twice makes. Only photos
    // of one size can be the same: the bytes of those alone are read.
    void Duplicates() {
        // The first pass records each photo's size by stat and counts photos per size; a photo
        // whose stat fails keeps size 0 and is not counted.
        std::map<std::uintmax_t, int> sizes;
        std::vector<std::uintmax_t> sizeOf(m_r.series.photos.size(), 0);
        for (std::size_t i = 0; i < m_r.series.photos.size(); ++i) {
            struct stat st {};
            if (::stat(Join(m_r.folder, m_r.series.photos[i].file).c_str(), &st) != 0) continue;
            sizeOf[i] = static_cast<std::uintmax_t>(st.st_size);
            ++sizes[sizeOf[i]];
        }
        std::map<std::vector<std::uint8_t>, const SeriesPhoto*> seen;
        for (std::size_t i = 0; i < m_r.series.photos.size(); ++i) {
            const SeriesPhoto& p = m_r.series.photos[i];
            // Only sizes shared by two or more photos are read, so a series of differently sized
            // photos reads no bytes at all.
            if (sizes[sizeOf[i]] < 2) continue;
            std::string unread;
            // Reads at most the size stat gave; a file that cannot be read is left out.
            auto bytes = ReadBounded(Join(m_r.folder, p.file), sizeOf[i], unread);
            if (!bytes) continue;
            // The whole contents are the key. emplace keeps the first photo with those bytes, so
            // each later copy is reported against the earliest one in series order.
            const auto [it, first] = seen.emplace(std::move(*bytes), &p);
            if (!first)
                Add(Level::Note, Code::Duplicate, p.file,
                    p.file + " is the same photo as " + it->second->file + " (activity " +
                        std::to_string(it->second->number) + ")");
            // The earlier photo's number goes on the Duplicate finding just added.
            if (!first) m_r.findings.back().values["number"] = std::to_string(it->second->number);
        }
    }

    // Handles the title sound, then the confirmation sound, each marked used when found. Each gets
    // an Info line only when it plays; one that will not play has its problem added by Sound.
    void TitleSounds() {
        if (const auto t = Find(ToUtf8(kelcontent::kTitleSoundName))) {
            m_r.title.soundFile = *t;
            // The assignment stores whether it plays even when it does not, and the Info line is
            // added only when it does.
            if ((m_r.title.soundPlays = Sound(*t))) Add(Level::Info, Code::TitleSound, *t, "The title sound is " + *t);
        } else {
            Add(Level::Note, Code::TitleSoundMissing, "", "There is no title sound (TitleSound.wav): the title screen is silent");
        }
        if (const auto t = Find(ToUtf8(kelcontent::kConfirmSoundName))) {
            m_r.confirmSound = *t;
            if ((m_r.confirmPlays = Sound(*t))) Add(Level::Info, Code::ConfirmSound, *t, "The confirmation sound is " + *t);
        } else {
            Add(Level::Note, Code::ConfirmSoundMissing, "",
                "There is no confirmation sound (NuGörViDet.wav): a tap on a photo is silent");
        }
    }

    void MemoryTotal(const std::string& memoryWords) {
        // A problem when the photos' kept bytes exceed half the memory figure, e.g. 600 MB kept
        // against 1024 MB is over the 512 MB half.
        const std::uint64_t half = m_r.machineMemory / 2;
        Add(m_r.keptBytes > half ? Level::Problem : Level::Info, Code::MemoryTotal, "",
            "The photos take " + Mb(m_r.keptBytes) + " of memory, all kept while the program runs; " + memoryWords +
                " " + Mb(m_r.machineMemory));
    }

    void Fonts() {
        if (!platform::gdi::FontsFound())
            Add(Level::Problem, Code::FontMissing, "",
                "There is no font for the device's texts here (" + platform::gdi::MissingFont() +
                    "): the title, its subtitle and every caption are left out of the screens (install fonts-liberation)");
    }

    void ImportLeftovers() {
        // Each temporary file left in the folder gets its own note.
        for (const std::string& name : LeftTemporaryFiles(m_r.folder))
            Add(Level::Note, Code::ImportLeftover, name,
                name + " is a temporary file left by an import that was stopped before it finished: the device never "
                       "reads it, and the next vamora-content import into this folder removes it");
    }

private:
    // The result every step writes into; it must outlive the Checker.
    CheckResult& m_r;
    const CheckOptions& m_o;
    // Folder names that Find matched, read by LeftOver through Used.
    std::set<std::string> m_used;
    std::u16string m_face;
};

// B0004.jpg, b00004.JPG.jpg, B00004.jpeg: a numbered name the program will not ask for. The
// name it probably meant, or empty when it is not one of those.
std::string MeantName(const std::string& name) {
    // Needs a b or l followed by a digit. The run of digits gives the number, and at most nine of
    // them are read, so atoi stays within int; e.g. "b00004.JPG.jpg" gives 4 and leaves
    // ".jpg.jpg".
    const std::string lower = Lower(name);
    if (lower.size() < 2 || (lower[0] != 'b' && lower[0] != 'l') || !std::isdigit(static_cast<unsigned char>(lower[1])))
        return {};
    std::size_t end = 1;
    while (end < lower.size() && std::isdigit(static_cast<unsigned char>(lower[end]))) ++end;
    const int number = std::atoi(lower.substr(1, std::min<std::size_t>(end - 1, 9)).c_str());
    // A number of zero gives no meant name.
    if (number <= 0) return {};
    const std::string rest = lower.substr(end);
    std::string extension;
    // The tests run in this order and a later match overrides, so a name holding both .jpg and
    // .wav is taken as .wav.
    for (const char* e : {".jpg", ".jpeg", ".png", ".heic", ".jpe"})
        if (rest.find(e) != std::string::npos) extension = ".jpg";
    if (rest.find(".txt") != std::string::npos) extension = ".txt";
    for (const char* e : {".wav", ".mp3", ".m4a", ".ogg", ".flac"})
        if (rest.find(e) != std::string::npos) extension = ".wav";
    if (extension.empty()) return {};
    // Only sounds keep an L prefix; an L photo or caption is taken as the B name.
    const char prefix = extension == ".wav" && lower[0] == 'l' ? 'L' : 'B';
    return NumberedName(prefix, number, extension);
}

std::string MeantSpecialName(const std::string& name) {
    const std::string lower = Lower(name);
    // Matches on lowercase prefixes. A titlephoto name with .txt anywhere maps to the caption, and
    // any other maps to the photo.
    if (lower.rfind("titlephoto", 0) == 0) return lower.find(".txt") != std::string::npos ? "TitlePhoto.txt" : "TitlePhoto.Jpg";
    if (lower.rfind("titlesound", 0) == 0) return "TitleSound.wav";
    // Only "nug" at the start and "videt" somewhere after are compared, so any bytes between them,
    // such as another spelling of ö, still match.
    if (lower.rfind("nug", 0) == 0 && lower.find("videt") != std::string::npos) return "NuGörViDet.wav";
    return {};
}


// The files of the folder that the program never looks at, each with what it was probably meant
// to be.
void LeftOver(Checker& c, const CheckResult& r, const std::vector<std::string>& entries) {
    // Must run after every Checker step, since a name counts as used only once Find has marked it.
    const std::string& folder = r.folder;
    const Series& s = r.series;
    // What is left in the folder is never looked at.
    for (const std::string& name : entries) {
        if (c.Used().count(name)) continue;
        std::string meant = MeantName(name);
        // The name is a proper numbered one when the entry found for its meant name is this very
        // file, compared without letter case.
        if (!meant.empty() && FoundAs(folder, meant) && Lower(*FoundAs(folder, meant)) == Lower(name)) {
            // A proper numbered name that the series never reaches.
            const int number = std::atoi(name.substr(1, name.find('.') - 1).c_str());
            // At the end number the photo itself is named with the series' end reason, and its
            // other files as belonging to it. Above the end, every file lies past the gap. Below
            // it, the message takes the file to belong to a skipped photo.
            if (number == s.endNumber && Lower(name) == Lower(NumberedName('B', number, ".jpg")))
                c.Add(Level::Problem, Code::Gap, name, name + " is never shown: the series ends there because " + s.endWhy);
            else if (number == s.endNumber)
                c.Add(Level::Problem, Code::Gap, name,
                      name + " belongs to photo " + NumberedName('B', number, ".jpg") +
                          ", where the series ends: it will never be used");
            else if (number > s.endNumber)
                c.Add(Level::Problem, Code::Gap, name,
                      name + " comes after the gap at number " + std::to_string(s.endNumber) + ": it will never be " +
                          (Lower(name).ends_with(".jpg") ? "shown" : "used"));
            else
                c.Add(Level::Problem, Code::Unused, name,
                      name + " belongs to photo " + std::to_string(number) + ", which is skipped: it is never used");
            continue;
        }
        if (meant.empty()) meant = MeantSpecialName(name);
        // Reached with a special name that Find never marked and that is this exact entry. The
        // message takes it to be the caption of a title photo that is not shown.
        if (!meant.empty() && FoundAs(folder, meant) == name) {
            // The caption of a title photo that is not shown.
            c.Add(Level::Problem, Code::Unused, name, name + " is never read: the title photo is not shown");
            continue;
        }
        // Any other meant name is in the folder under another name, or not at all, so this file is
        // taken as a misspelling.
        if (!meant.empty()) {
            c.Add(Level::Problem, Code::NearMiss, name,
                  name + " is not a name the device looks for: did you mean " + meant + "?");
            continue;
        }
        bool media = false;
        // Names with a media extension also get a hint about the names the device reads.
        for (const char* e : {".jpg", ".jpeg", ".png", ".heic", ".heif", ".wav", ".mp3", ".m4a", ".ogg", ".flac"})
            if (Lower(name).ends_with(e)) media = true;
        c.Add(Level::Note, Code::Unused, name,
              name + " is not used by the device" +
                  (media ? ": it reads only names such as B00001.jpg and B00001.wav (vamora-content import gives "
                           "photos and recordings those names)"
                         : ""));
    }
}

// The folder's entries, sorted, without hidden ones; false with why when it cannot be read.
bool ListEntries(const std::string& folder, std::vector<std::string>& entries, std::string& why) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        // errno is read right after opendir fails, before another call can change it.
        why = std::strerror(errno);
        return false;
    }
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        // Names starting with a dot are skipped, which also drops "." and ".." and the journal
        // that Check looks for on its own.
        if (name.empty() || name[0] == '.') continue;
        entries.push_back(name);
    }
    closedir(dir);
    // Sorted, so the findings for left-over files come out in name order.
    std::sort(entries.begin(), entries.end());
    return true;
}

}  // namespace

// The names the JSON report gives codes; a value outside the switch gives an empty string.
const char* CodeName(Code code) {
    switch (code) {
        case Code::Title: return "title";
        case Code::TitleUndecodable: return "title-undecodable";
        case Code::TitleMissing: return "title-missing";
        case Code::SeriesLength: return "series-length";
        case Code::Undecodable: return "undecodable";
        case Code::Gap: return "gap";
        case Code::Unused: return "unused";
        case Code::NearMiss: return "near-miss";
        case Code::Reduced: return "reduced";
        case Code::Memory: return "memory";
        case Code::Turned: return "turned";
        case Code::Squeezed: return "squeezed";
        case Code::MemoryTotal: return "memory-total";
        case Code::CaptionUnreadable: return "caption-unreadable";
        case Code::CaptionCut: return "caption-cut";
        case Code::CaptionZero: return "caption-zero";
        case Code::CaptionEncoding: return "caption-encoding";
        case Code::CaptionWide: return "caption-wide";
        case Code::CaptionLow: return "caption-low";
        case Code::CaptionSmall: return "caption-small";
        case Code::FontMissing: return "font-missing";
        case Code::ImportLeftover: return "import-leftover";
        case Code::SoundBoth: return "sound-both";
        case Code::SoundB: return "sound-b";
        case Code::SoundL: return "sound-l";
        case Code::SoundNone: return "sound-none";
        case Code::SoundUnplayable: return "sound-unplayable";
        case Code::TitleSound: return "title-sound";
        case Code::TitleSoundMissing: return "title-sound-missing";
        case Code::ConfirmSound: return "confirm-sound";
        case Code::ConfirmSoundMissing: return "confirm-sound-missing";
        case Code::Caption: return "caption";
        case Code::Duplicate: return "duplicate";
        case Code::EditInterrupted: return "edit-interrupted";
    }
    return "";
}

int CheckResult::ExitCode() const {
    // An unreadable folder gives 2 before any finding is looked at.
    if (!readable) return 2;
    for (const Finding& f : findings)
        if (f.level == Level::Problem) return 1;
    return 0;
}

bool CheckResult::Has(Code code) const {
    return std::any_of(findings.begin(), findings.end(), [&](const Finding& f) { return f.code == code; });
}

CheckResult Check(const std::string& folder, const CheckOptions& options) {
    CheckResult r;
    r.folder = folder;
    std::vector<std::string> entries;
    // Returns early with readable false and why set; no other field is filled in.
    if (!ListEntries(folder, entries, r.why)) return r;
    r.readable = true;
    std::string memoryWords = "this machine has";
    // A nonzero machineMemory in the options replaces the measured limit, and the wording stays
    // "this machine has".
    r.machineMemory = options.machineMemory ? options.machineMemory : MemoryLimit(memoryWords);

    Checker c(r, options);
    // The journal is looked for directly because ListEntries leaves out hidden names.
    if (access(Join(folder, ".vamora-edit.journal").c_str(), F_OK) == 0)
        c.Add(Level::Problem, Code::EditInterrupted, ".vamora-edit.journal",
              "An edit of this folder was interrupted: the next vamora-content remove, move, caption or import "
              "finishes it; until then an activity may show another's caption or sound");
    // LeftOver must come last, after every step that marks names as used.
    c.Fonts();
    c.TitlePhoto();
    c.Series();
    c.Duplicates();
    c.TitleSounds();
    c.MemoryTotal(memoryWords);
    c.ImportLeftovers();
    LeftOver(c, r, entries);
    return r;
}

std::string TextReport(const CheckResult& r) {
    std::string out = "Content folder: " + r.folder + "\n";
    // An unreadable folder gives only the header and the reason.
    if (!r.readable) return out + "It cannot be read: " + r.why + "\n";
    int problems = 0;
    for (const Finding& f : r.findings) {
        // Each level gets a mark of the same width, blank for Info, so the messages line up.
        const char* mark = f.level == Level::Problem ? "problem: " : f.level == Level::Note ? "note:    " : "         ";
        out += std::string("  ") + mark + f.message + "\n";
        if (f.level == Level::Problem) ++problems;
    }
    // The closing line counts only problems; notes do not change it.
    if (problems == 0)
        out += "Everything will be shown and played.\n";
    else
        out += std::to_string(problems) + (problems == 1 ? " problem" : " problems") +
               ": something will not be shown or played as meant.\n";
    return out;
}

std::string JsonReport(const CheckResult& r) {
    JsonWriter w;
    w.BeginObject();
    w.Key("folder").String(r.folder);
    w.Key("readable").Bool(r.readable);
    w.Key("exit").Number(r.ExitCode());
    // An unreadable folder gives only folder, readable, exit and error.
    if (!r.readable) {
        w.Key("error").String(r.why);
        w.EndObject();
        return w.Text() + "\n";
    }
    w.Key("title");
    // A missing title photo is written as null rather than as an empty string.
    if (r.titleFile.empty()) w.Null(); else w.String(r.titleFile);
    w.Key("series").BeginObject();
    w.Key("length").Number(r.series.length);
    w.Key("endNumber").Number(r.series.endNumber);
    w.Key("endReason").String(r.series.endWhy);
    w.Key("photos").BeginArray();
    for (const SeriesPhoto& p : r.series.photos) {
        w.BeginObject();
        w.Key("number").Number(p.number);
        w.Key("file").String(p.file);
        w.Key("shown").Bool(p.verdict.decodes);
        // A photo that decodes carries its size; a skipped one carries the reason instead.
        if (p.verdict.decodes) {
            w.Key("width").Number(p.verdict.width);
            w.Key("height").Number(p.verdict.height);
        } else {
            w.Key("reason").String(p.verdict.why);
        }
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    // What each screen shows and plays, as fields.
    const auto shown = [&w](const Shown& s) {
        w.Key("caption");
        if (s.captionFile.empty()) w.Null(); else w.String(ToUtf8(s.caption));
        w.Key("captionFile");
        if (s.captionFile.empty()) w.Null(); else w.String(s.captionFile);
        w.Key("sound");
        if (s.soundFile.empty()) w.Null(); else w.String(s.soundFile);
        w.Key("soundPlays").Bool(s.soundPlays);
    };
    w.Key("titleScreen").BeginObject();
    shown(r.title);
    w.EndObject();
    w.Key("activities").BeginArray();
    for (const Shown& s : r.activities) {
        w.BeginObject();
        w.Key("number").Number(s.number);
        shown(s);
        w.EndObject();
    }
    w.EndArray();
    w.Key("confirmSound");
    if (r.confirmSound.empty()) w.Null(); else w.String(r.confirmSound);
    w.Key("confirmSoundPlays").Bool(r.confirmPlays);
    // Byte counts are cast to long long for Number.
    w.Key("keptBytes").Number(static_cast<long long>(r.keptBytes));
    w.Key("machineMemory").Number(static_cast<long long>(r.machineMemory));
    w.Key("findings").BeginArray();
    for (const Finding& f : r.findings) {
        w.BeginObject();
        w.Key("level").String(f.level == Level::Problem ? "problem" : f.level == Level::Note ? "note" : "info");
        w.Key("code").String(CodeName(f.code));
        w.Key("file").String(f.file);
        w.Key("message").String(f.message);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return w.Text() + "\n";
}

}  // namespace vamora_content
