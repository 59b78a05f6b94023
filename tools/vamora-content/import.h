// vamora-content import: makes or extends a content folder from a phone's or camera's photos,
// captions and recordings, in the forms and names the device reads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "WindowsMobileLibraries/KelContent/KelContent.h"
#include "tools/vamora-content/edit.h"
#include "tools/vamora-content/photo.h"
#include "tools/vamora-content/preview.h"

namespace vamora_content {

struct ImportOptions {
    std::vector<std::string> sources;  // photos, with their recordings and sidecar captions
    std::string to;                    // the content folder, made when missing
    // The content folder as the person named it, for what is said, where `to` is another folder
    // that becomes it (a new version being written); empty: `to`.
    std::string named;
    Fit fit = Fit::Pad;
    ScreenSize screen;
    std::optional<std::string> caption;  // for the one photo given
    std::optional<std::string> sound;    // for the one photo given
    std::optional<int> replace;          // the activity number to write over (one photo)
    bool replaceTitle = false;
    std::optional<std::string> title;    // the title photo's source
    std::optional<std::string> titleSound;    // a recording for TitleSound.wav
    std::optional<std::string> confirmSound;  // a recording for NuGörViDet.wav
    // For tests: the seam in the edit's file operations (ApplyChange's).
    WriteFaults* faults = nullptr;
};

// A screen colour as 0x00RRGGBB, the order the tool's pictures keep.
constexpr std::uint32_t RgbOf(COLORREF c) {
    return static_cast<std::uint32_t>(GetRValue(c)) << 16 | static_cast<std::uint32_t>(GetGValue(c)) << 8 |
           GetBValue(c);
}
// The activity background: a padded photo merges with the screen around it.
constexpr std::uint32_t kActivityBackgroundRgb = RgbOf(kelcontent::kActivityBackground);
// The title screen's background, for the title photo.
constexpr std::uint32_t kTitleBackgroundRgb = RgbOf(kelcontent::kTitleBackground);

// Why the options do not make one import (a command-line mistake), or empty when they do.
std::string ImportMisuse(const ImportOptions& options);

// Writes everything or nothing, as one edit (ApplyChange): each file is staged under a hidden name
// in the folder first, a journal names them, and only then do the visible names change; a file
// the import replaces under another letter case goes in the same change. Lines for the person go to log (a photo the
// series already holds is a note there); 0 on success, 1 with a message in error for input that
// cannot be used (a caption that would not show whole among it) or a write that failed, 2 for
// options that ImportMisuse refuses. The device must have been started (captions are measured).
int Import(const ImportOptions& options, std::string& log, std::string& error);

// The temporary files in a folder that an import of an earlier version of the tool, stopped by
// force (kill -9, a power cut), left behind: only names of its own pattern, .vamora-import-<process>-XXXXXX whose process
// is gone (or .vamora-import-XXXXXX, as earlier versions named them, untouched for a minute).
// Import removes them before it writes; check names them.
std::vector<std::string> LeftTemporaryFiles(const std::string& folder);

}  // namespace vamora_content
