/*
 * Parses the arguments of vamora-content and runs one command: check and preview read a content
 * folder; import, remove, move and caption change it; init, undo, redo and versions work on its
 * version history. Parse turns the words after the command into positional words, a screen size
 * and import options, and each command then checks its own count of positional words, answering 2
 * on misuse. Every change goes through ChangeFolder, which hands the edit the folder that
 * kelversions::Change gives it and writes the edit's log only when the change held. Commands that
 * measure captions keep a HeadlessDevice alive for as long as they run.
 */
#include "tools/vamora-content/cli.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "WindowsMobileLibraries/KelContent/KelContent.h"
#include "WindowsMobileLibraries/KelVersions/KelHistory.h"
#include "WindowsMobileLibraries/KelVersions/KelVersions.h"
#include "platform/device/device.h"
#include "tools/vamora-content/check.h"
#include "tools/vamora-content/edit.h"
#include "tools/vamora-content/folder.h"
#include "tools/vamora-content/import.h"
#include "tools/vamora-content/preview.h"

namespace vamora_content {

namespace {

// The program's own content folder: UserData beside this executable, as beside the program.
std::string DefaultFolder() { return GetProgramFolder().ToUtf8() + "UserData"; }

// What the words after the command come to; a non-empty error stops parsing, and RunCommandLine
// then answers 2 without running anything.
struct Parsed {
    std::vector<std::string> positional;
    bool json = false;
    ScreenSize screen;
    ImportOptions import;
    std::string error;
};

// from is the index of the first word after the command; the loop stops at the first error, so
// only the first mistake is reported.
Parsed Parse(const std::vector<std::string>& args, std::size_t from) {
    Parsed p;
    // Takes the word after an option as its value and moves i past it; when the option is the last
    // word it sets the error instead, e.g. "--to needs a value".
    auto value = [&](std::size_t& i, const std::string& option) -> std::optional<std::string> {
        if (i + 1 >= args.size()) {
            p.error = option + " needs a value";
            return std::nullopt;
        }
        return args[++i];
    };
    bool options = true;
    for (std::size_t i = from; i < args.size() && p.error.empty(); ++i) {
        const std::string& a = args[i];
        // A lone "-", a single character and any word not starting with a dash are positional, but
        // a word such as "-x" is read as an option, so a caption or file name beginning with a
        // dash must follow "--".
        if (!options || a == "-" || a.size() < 2 || a[0] != '-') {
            p.positional.push_back(a);
        } else if (a == "--") {
            // What follows is a file, a folder or a caption, even when it begins with a dash.
            options = false;
        } else if (a == "--json") {
            p.json = true;
        } else if (a == "--screen") {
            if (auto v = value(i, a)) {
                if (auto s = ParseScreen(*v)) p.screen = *s;
                else p.error = "--screen takes WxH, for example 480x640";
            }
        } else if (a == "--to") {
            if (auto v = value(i, a)) p.import.to = *v;
        } else if (a == "--fit") {
            if (auto v = value(i, a)) {
                if (*v == "crop") p.import.fit = Fit::Crop;
                else if (*v == "pad") p.import.fit = Fit::Pad;
                else p.error = "--fit takes crop or pad";
            }
        } else if (a == "--caption") {
            if (auto v = value(i, a)) p.import.caption = *v;
        } else if (a == "--sound") {
            if (auto v = value(i, a)) p.import.sound = *v;
        } else if (a == "--title") {
            if (auto v = value(i, a)) p.import.title = *v;
        } else if (a == "--title-sound") {
            if (auto v = value(i, a)) p.import.titleSound = *v;
        } else if (a == "--confirm-sound") {
            if (auto v = value(i, a)) p.import.confirmSound = *v;
        } else if (a == "--replace") {
            if (auto v = value(i, a)) {
                if (*v == "title") {
                    p.import.replaceTitle = true;
                } else {
                    char* end = nullptr;
                    const long n = std::strtol(v->c_str(), &end, 10);
                    // *end is non-zero when characters follow the digits, so "3a" is refused;
                    // "title" was taken above, and numbers run from 1 to 9999999.
                    if (v->empty() || *end || n < 1 || n > 9999999) p.error = "--replace takes an activity number or title";
                    else p.import.replace = static_cast<int>(n);
                }
            }
        } else {
            p.error = "unknown option " + a;
        }
    }
    // Copied after the loop, so --screen counts for an import wherever it stands among the words.
    p.import.screen = p.screen;
    return p;
}

// The device the program's drawing needs, headless and silent, for as long as a command runs.
class HeadlessDevice {
public:
    // Starts the device headless at the given screen size; the destructor shuts it down, so it
    // lasts exactly as long as this object's scope.
    explicit HeadlessDevice(ScreenSize s) {
        platform::device::Start(platform::device::Headless(s.width, s.height));
    }
    ~HeadlessDevice() { platform::device::Shutdown(); }
    // Not copyable, so the device is shut down only once.
    HeadlessDevice(const HeadlessDevice&) = delete;
    HeadlessDevice& operator=(const HeadlessDevice&) = delete;
};

// A change to a content folder: a versioned one gets it as a new version, recorded for undo as
// step (read once the change is made, so that edit may fill it in); a hand-made one is edited in
// place. edit(folder, log, why) makes it and answers the command's exit code; its log goes to
// out, and what stopped it to err.
int ChangeFolder(const std::string& content, const kelversions::Step& step,
                 const std::function<int(const std::string& folder, std::string& log, std::string& why)>& edit,
                 std::ostream& out, std::ostream& err) {
    std::string log, error;
    // Starts at 1 so that a change that never runs edit still counts as failed.
    int rc = 1;
    kelversions::AllowGroupWrites();
    // The callback answers true only when edit returned 0, which is what tells Change whether the
    // change went through.
    const bool done = kelversions::Change(content, step, [&](const std::filesystem::path& folder, std::string& why) {
        rc = edit(folder.string(), log, why);
        return rc == 0;
    }, error);
    // A change made in a new version that was then not switched to was not made: what the
    // change says it wrote is not said.
    if (!done && rc == 0) rc = 1;
    else out << log;
    // Any failure, from the edit or from Change, is reported with Change's error text.
    if (rc != 0) err << "vamora-content: " << error << "\n";
    return rc;
}

// The caption of activity n (0: the title photo's) as the program shows it, to name the
// activity in the history; empty when it has none.
std::string CaptionOf(const std::string& folder, int n) {
    // Activity 0 reads the title photo's companion caption; any other number reads the series
    // caption file with that number.
    const std::string name = n == 0 ? kelcontent::CompanionPath(kelcontent::kTitlePhotoName, u".txt").ToUtf8()
                                    : NumberedName(static_cast<char>(kelcontent::kSeriesPrefix[0]), n, ".txt");
    // The name under which the file is actually present in the folder, or none when it is not
    // there.
    const auto on = FoundAs(folder, name);
    return on ? kelcontent::ReadCaption(CString::FromUtf8(Join(folder, *on))).text.ToUtf8() : std::string();
}

// What an import was, for the history: one photo added or replaced, the title, a sound, or
// many photos at once. before: the series' end before it.
kelversions::Step ImportStep(const ImportOptions& o, const std::string& folder, int before) {
    using kelversions::Kind;
    // A title given without photos to import is a change of the title photo.
    if (o.title && o.sources.empty()) return {Kind::Title, 0, CaptionOf(folder, 0)};
    if (o.replace) return {Kind::Photo, *o.replace, CaptionOf(folder, *o.replace)};
    // With no photos, no title and no replacement, only sounds were imported.
    if (o.sources.empty()) return {Kind::Sound, 0, {}};
    const int end = SeriesEnd(folder);
    // SeriesEnd is one past the last activity, so growth by exactly one means one photo was added,
    // taking number before: a series of 4 has end 5 before and 6 after, and the new activity is 5.
    if (end == before + 1) return {Kind::Add, before, CaptionOf(folder, before)};
    return {Kind::Import, 0, {}};
}

// A step of the history in the tool's words: the caption of activity 3 ("Leka ute").
std::string Described(const kelversions::Step& s) {
    using kelversions::Kind;
    // Activity 0 stands for the title.
    const std::string of = s.activity > 0 ? "activity " + std::to_string(s.activity) : "the title";
    std::string what;
    switch (s.kind) {
    case Kind::Caption: what = "the caption of " + of; break;
    case Kind::Remove: what = "the removal of " + of; break;
    case Kind::Add: what = "the new " + (s.activity > 0 ? of : std::string("activity")); break;
    case Kind::Move: what = "the move of " + of; break;
    case Kind::Photo: what = "the photo of " + of; break;
    case Kind::Sound: what = s.activity > 0 ? "the sound of " + of : "a sound"; break;
    case Kind::Title: what = "the title photo"; break;
    case Kind::Clear: what = "the clearing of the folder"; break;
    case Kind::Import: what = "an import"; break;
    case Kind::Change: what = "a change"; break;
    }
    // Without a caption the step is named by its kind alone.
    if (s.caption.empty()) return what;
    std::string caption;
    // A caption's line breaks are shown as " / " and carriage returns are dropped, so
    // "Leka\r\nute" becomes "Leka / ute" on one line.
    for (char c : s.caption) caption += c == '\n' ? std::string(" / ") : c == '\r' ? std::string() : std::string(1, c);
    return what + " (\"" + caption + "\")";
}

// An activity number as the person writes it: 1 upwards.
std::optional<int> Number(const std::string& text) {
    char* end = nullptr;
    // Cleared first so that an overflow reported by strtol through errno is not confused with one
    // left from an earlier call.
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    // Refuses empty text, trailing characters, overflow and numbers outside 1 to 9999999.
    if (text.empty() || *end || errno || n < 1 || n > 9999999) return std::nullopt;
    return static_cast<int>(n);
}

}  // namespace

std::string Usage() {
    return "usage:\n"
           "  vamora-content check [FOLDER] [--json] [--screen WxH]\n"
           "  vamora-content preview [FOLDER] OUTDIR [--screen WxH]\n"
           "  vamora-content import SOURCE... --to FOLDER [--fit crop|pad] [--screen WxH]\n"
           "                 [--caption TEXT] [--sound FILE] [--replace N|title] [--title PHOTO]\n"
           "                 [--title-sound FILE] [--confirm-sound FILE]\n"
           "  vamora-content remove N [FOLDER]\n"
           "  vamora-content move N M [FOLDER]\n"
           "  vamora-content caption N|title TEXT [FOLDER] [--screen WxH]\n"
           "  vamora-content init [FOLDER]       (make a hand-made folder versioned)\n"
           "  vamora-content undo [FOLDER]       (take back the last change)\n"
           "  vamora-content redo [FOLDER]       (bring back the last change undone)\n"
           "  vamora-content versions [FOLDER]\n";
}

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Without arguments the usage is an error written to err with exit 2; asking for help writes
    // it to out with exit 0.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? err : out) << Usage();
        return args.empty() ? 2 : 0;
    }
    const std::string& command = args[0];
    // Not a command for people: the preview's second step, in which the tool runs again from a
    // private folder beside the content (the program finds its folder beside its executable) and
    // renders the screens there. Only the preview's own run, which names it, takes it.
    const char* rendering = std::getenv(kRenderStepVariable);
    // Taken only with exactly two arguments and the environment variable set to "1"; otherwise
    // "render-screens" falls through to the normal parsing and is rejected as an unknown command.
    if (command == "render-screens" && args.size() == 3 && rendering && std::string(rendering) == "1") {
        const auto screen = ParseScreen(args[2]);
        // A screen size that does not parse answers 2, as misuse does.
        return screen ? RenderScreens(args[1], *screen) : 2;
    }
    const Parsed p = Parse(args, 1);
    if (!p.error.empty()) {
        err << "vamora-content: " << p.error << "\n" << Usage();
        return 2;
    }
    if (command == "check") {
        if (p.positional.size() > 1) {
            err << "vamora-content: check takes one folder\n" << Usage();
            return 2;
        }
        const std::string folder = p.positional.empty() ? DefaultFolder() : p.positional[0];
        // Started before Check, which measures captions with the program's drawing.
        HeadlessDevice device(p.screen);
        CheckOptions options;
        options.screenWidth = p.screen.width;
        options.screenHeight = p.screen.height;
        const CheckResult result = Check(folder, options);
        out << (p.json ? JsonReport(result) : TextReport(result));
        return result.ExitCode();
    }
    if (command == "preview") {
        // One positional word is OUTDIR alone; with two, the first is the folder.
        if (p.positional.empty() || p.positional.size() > 2) {
            err << "vamora-content: preview takes [FOLDER] OUTDIR\n" << Usage();
            return 2;
        }
        const std::string folder = p.positional.size() == 2 ? p.positional[0] : DefaultFolder();
        const std::string outdir = p.positional.back();
        std::string error;
        const int rc = Preview(folder, outdir, p.screen, error);
        if (rc != 0) err << "vamora-content: " << error << "\n";
        else out << "screens written to " << outdir << " (title.png, one per activity, contact-sheet.png)\n";
        return rc;
    }
    if (command == "import") {
        ImportOptions options = p.import;
        // Every positional word is a source to import.
        options.sources = p.positional;
        if (options.to.empty()) {
            err << "vamora-content: import needs --to FOLDER\n" << Usage();
            return 2;
        }
        if (const std::string misuse = ImportMisuse(options); !misuse.empty()) {
            err << "vamora-content: " << misuse << "\n" << Usage();
            return 2;
        }
        HeadlessDevice device(p.screen);
        const std::string content = options.to;
        // named keeps the folder as the person gave it for messages, while options.to is pointed
        // at the folder Change hands over.
        options.named = content;
        // Filled in by the edit once the import has succeeded; ChangeFolder takes it by reference,
        // so the history sees the filled-in step.
        kelversions::Step step;
        return ChangeFolder(content, step, [&](const std::string& folder, std::string& log, std::string& why) {
            // Counted in the folder being changed, before the import, so ImportStep can tell
            // whether exactly one activity was added.
            const int before = SeriesEnd(folder);
            options.to = folder;
            const int rc = Import(options, log, why);
            if (rc == 0) step = ImportStep(options, folder, before);
            return rc;
        }, out, err);
    }
    if (command == "remove" || command == "move" || command == "caption") {
        // remove needs one word and move and caption need two, and one more word may follow as the
        // folder.
        const std::size_t needs = command == "remove" ? 1 : 2;
        const auto& a = p.positional;
        std::optional<int> n = a.empty() ? std::nullopt : Number(a[0]);
        const bool title = command == "caption" && !a.empty() && a[0] == "title";
        std::optional<int> m = command == "move" && a.size() > 1 ? Number(a[1]) : std::nullopt;
        // "caption title Hej" passes although n is empty, because title stands in for the number;
        // move also needs its second number to parse.
        if (a.size() < needs || a.size() > needs + 1 || (!n && !title) || (command == "move" && !m)) {
            err << "vamora-content: " << command
                << (command == "remove" ? " takes an activity number N and an optional FOLDER"
                    : command == "move" ? " takes two activity numbers N M and an optional FOLDER"
                                        : " takes an activity number N or title, the TEXT and an optional FOLDER")
                << "\n" << Usage();
            return 2;
        }
        const std::string folder = a.size() > needs ? a[needs] : DefaultFolder();
        // Known to be there by now; the optimiser cannot tell.
        const int number = n.value_or(0), to = m.value_or(0);
        EditOptions options;
        options.screen = p.screen;
        options.named = folder;
        std::optional<HeadlessDevice> device;
        // Only caption measures text, so only it starts the device.
        if (command == "caption") device.emplace(p.screen);
        using kelversions::Kind;
        kelversions::Step step{command == "remove" ? Kind::Remove : command == "move" ? Kind::Move : Kind::Caption,
                               title ? 0 : number, {}};
        return ChangeFolder(folder, step, [&](const std::string& version, std::string& log, std::string& why) {
            // The activity as the person knew it; a caption by the one it is given.
            step.caption = command == "caption" && !a[1].empty() ? a[1] : CaptionOf(version, step.activity);
            if (command == "remove") return RemoveActivity(version, number, options, log, why);
            if (command == "move") return MoveActivity(version, number, to, options, log, why);
            return SetCaption(version, title ? 0 : number, a[1], options, log, why);
        }, out, err);
    }
    if (command == "init" || command == "undo" || command == "redo" || command == "versions") {
        if (p.positional.size() > 1) {
            err << "vamora-content: " << command << " takes an optional FOLDER\n" << Usage();
            return 2;
        }
        const std::string folder = p.positional.empty() ? DefaultFolder() : p.positional[0];
        std::string error;
        // A path that exists but is no folder is refused here; a path that does not exist is left
        // to kelversions to report.
        if (std::error_code ec; std::filesystem::exists(folder, ec) && !std::filesystem::is_directory(folder, ec)) {
            err << "vamora-content: " << folder << " is not a folder: name the content folder\n";
            return 1;
        }
        kelversions::AllowGroupWrites();
        if (command == "init") {
            if (!kelversions::Init(folder, error)) {
                err << "vamora-content: " << error << "\n";
                return 1;
            }
        } else if (command == "undo" || command == "redo") {
            // Walk.Done() is false when there was nothing to undo or redo, or when it failed; its
            // error says which.
            const kelversions::Walk walk = command == "undo" ? kelversions::Undo(folder) : kelversions::Redo(folder);
            if (!walk.Done()) {
                err << "vamora-content: " << walk.error << "\n";
                return 1;
            }
            out << (command == "undo" ? "took back " : "brought back ") << Described(walk.step) << "\n";
        }
        // Looked up after init, undo and redo as well, so each ends by saying which version is
        // shown.
        const auto layout = kelversions::FindLayout(folder, error);
        if (!layout) {
            err << "vamora-content: " << error << "\n";
            return 1;
        }
        // A hand-made folder is not an error: the command answers 0 with a hint to use init.
        if (!layout->versioned) {
            out << folder << " is a folder made by hand, not versioned (vamora-content init makes it so)\n";
            return 0;
        }
        if (command == "versions") {
            // Each version is listed with a mark on the one shown and, when QuickVerify finds it
            // not whole, the reason.
            for (int v : kelversions::ListVersions(*layout)) {
                const auto verdict = kelversions::QuickVerify(kelversions::VersionFolder(*layout, v));
                out << kelversions::VersionFolder(*layout, v).filename().string()
                    << (v == layout->number ? " (shown)" : "")
                    << (verdict.whole == kelversions::Whole::Yes ? "" : " not whole: " + verdict.why) << "\n";
            }
            const kelversions::Reach reach = kelversions::LookAtHistory(folder);
            if (reach.undo) out << "undo takes back " << Described(*reach.undo) << "\n";
            if (reach.redo) out << "redo brings back " << Described(*reach.redo) << "\n";
            return 0;
        }
        out << layout->link.string() << " shows version " << layout->current.filename().string() << "\n";
        return 0;
    }
    err << "vamora-content: unknown command " << command << "\n" << Usage();
    return 2;
}

}  // namespace vamora_content
