// vamora-content check: what the device will show and play of a content folder, and what not.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "WindowsMobileLibraries/KelContent/KelContent.h"
#include "tools/vamora-content/folder.h"

namespace vamora_content {

enum class Level {
    Info,     // what the device will do
    Note,     // worth knowing; everything is still shown and played
    Problem,  // something will not be shown or played, or not as meant
};

// What a finding is about.
enum class Code {
    Title, TitleUndecodable, TitleMissing,
    SeriesLength, Undecodable, Gap, Unused, NearMiss,
    Reduced, Memory, Turned, Squeezed, MemoryTotal,
    CaptionUnreadable, CaptionCut, CaptionZero, CaptionEncoding, CaptionWide, CaptionLow,
    CaptionSmall, FontMissing, ImportLeftover,
    SoundBoth, SoundB, SoundL, SoundNone, SoundUnplayable,
    TitleSound, TitleSoundMissing, ConfirmSound, ConfirmSoundMissing,
    Caption, Duplicate, EditInterrupted,
};
// The stable word for scripts that --json gives for it: "gap", "near-miss", "caption-cut", ...
const char* CodeName(Code code);

struct Finding {
    Level level = Level::Info;
    Code code = Code::Title;
    std::string file;  // the file it is about, or empty
    std::string message;
    // What a caregiver's words for the code need, without file names or pixels: "chars" (about
    // how many characters fit a line), "number" (an activity), "count", "text".
    std::map<std::string, std::string> values = {};
};

struct CheckOptions {
    int screenWidth = 480;
    int screenHeight = 640;
    std::uint64_t machineMemory = 0;  // bytes; 0: this machine's
    // How a photo is examined for its place; ExaminePhoto when empty. A caller that checks a
    // folder again and again may answer for the files it has examined before.
    std::function<PhotoVerdict(const std::string& path, int placeWidth, int placeHeight)> examine;
};

// What an activity, or the title screen, shows and plays.
struct Shown {
    int number = 0;            // the activity; 0 for the title screen
    std::string captionFile;   // empty: no caption
    std::u16string caption;    // as the device shows it
    std::string soundFile;     // the sound asked for; empty: none
    bool soundPlays = false;
};

struct CheckResult {
    std::string folder;
    bool readable = false;
    std::string why;        // when it cannot be read
    std::string titleFile;  // the name the title photo was found under, or empty
    Shown title;            // the title photo's caption and the title sound
    std::vector<Shown> activities;  // each activity shown, in the series' order
    std::string confirmSound;       // empty: none
    bool confirmPlays = false;
    Series series;
    std::uint64_t keptBytes = 0;  // what the loaded photos keep, each at most its place's size
    std::uint64_t machineMemory = 0;
    std::vector<Finding> findings;

    // 2: the folder cannot be read; 1: something will not be shown or played; 0: all will be.
    int ExitCode() const;
    bool Has(Code code) const;
};

// The caption rules: what a caption shows, and whether it shows whole (cut at 100 bytes, stopped
// by a zero byte, wider than its place, reaching into the red bar). width is the title photo's
// width for the title caption; an activity's takes the screen's. The device must have been
// started.
std::vector<Finding> CaptionFindings(const std::string& file, const kelcontent::Caption& caption, int width,
                                     bool title, const CheckOptions& options);
// The same for a caption file's bytes.
std::vector<Finding> CaptionFindings(const std::string& file, const std::vector<std::uint8_t>& bytes, int width,
                                     bool title, const CheckOptions& options);

// The device must have been started (captions are measured with the program's drawing).
CheckResult Check(const std::string& folder, const CheckOptions& options);

std::string TextReport(const CheckResult& result);
std::string JsonReport(const CheckResult& result);

}  // namespace vamora_content
