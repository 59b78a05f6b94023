/*
 * Builds the start-up report on the content folder from the panels as loaded, spoken line by line
 * through the notice service. ReportContent first names a folder that cannot be used, then checks
 * each loaded caption with CheckCaption and scans the folder with ReportAfterTheEnd for numbered
 * photos past the series end. It ends with one summary line of title, activities and sounds. The
 * helpers share no state; Listed and Name only format series numbers.
 */
#include "WindowsMobileLibraries/KelModules/KelContentReport.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "WindowsMobileLibraries/KelContent/KelContent.h"
#include "WindowsMobileLibraries/KelGraphics/KelButtonPanel.h"
#include "platform/core/notice.h"
#include "platform/fs/fs.h"
#include "platform/sound/sound.h"

namespace {

// Listed names at most this many numbers and counts the rest.
constexpr std::size_t kNamesListed = 5;

std::string Utf8(const CString& s) { return s.ToUtf8(); }
// A series name: 1 and ".jpg" give "B00001.jpg".
std::string Name(int n, const char* extension) {
    return kelcontent::NumberedName(static_cast<char>(kelcontent::kSeriesPrefix[0]), n, extension);
}

// "B00004, B00009 and 3 more"
std::string Listed(const std::vector<int>& numbers) {
    std::string text;
    const std::size_t shown = std::min(numbers.size(), kNamesListed);
    for (std::size_t i = 0; i < shown; ++i) {
        // A comma goes between names, and " and " before the last only when every number is named:
        // [1,2,3] gives "B00001, B00002 and B00003", while seven numbers give five names joined by
        // commas, then " and 2 more".
        if (i > 0) text += i + 1 == shown && numbers.size() == shown ? " and " : ", ";
        text += Name(numbers[i], "");
    }
    if (numbers.size() > shown) text += " and " + std::to_string(numbers.size() - shown) + " more";
    return text;
}

// A caption is read up to its first 100 bytes and up to a zero byte: say what is left out.
void CheckCaption(const CString& textPath) {
    const kelcontent::Caption caption = kelcontent::ReadCaption(textPath);
    // Only one line per caption, in this order: unopened, then a zero byte, then a cut at the byte
    // limit.
    if (!caption.opened)
        platform::notice::NotUsed(textPath, "no caption shown", caption.why);
    else if (caption.endsAtZero)
        platform::notice::NotUsed(textPath, "cut short", "the text stops at a zero byte");
    else if (caption.cut)
        platform::notice::NotUsed(textPath, "cut short",
                                  "only its first " + std::to_string(kelcontent::kShownBytes) + " bytes are shown");
}

// Series photos that exist after the number where the series ended are never shown.
void ReportAfterTheEnd(const CString& folder, int end) {
    int first = 0;
    int more = 0;
    for (const std::string& name : platform::fs::ListFolder(folder)) {
        const auto prefix = static_cast<unsigned char>(kelcontent::kSeriesPrefix[0]);
        // The shortest name accepted is one letter, one digit and ".jpg", six characters; the
        // prefix letter and the extension match in either case.
        if (name.size() < 6 || std::tolower(static_cast<unsigned char>(name[0])) != std::tolower(prefix)) continue;
        std::string lower = name.substr(name.size() - 4);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        const std::string digits = name.substr(1, name.size() - 5);
        // At most nine digits, so std::stoi below cannot overflow an int.
        if (lower != ".jpg" || digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        const int n = std::stoi(digits);
        if (n <= end) continue;
        // first keeps the smallest number past end and more counts every other one. With end 4 and
        // files 7, 5, 2: 7 sets first, 5 replaces it and makes more 1, 2 is skipped.
        if (first == 0 || n < first) {
            if (first != 0) ++more;
            first = n;
        } else {
            ++more;
        }
    }
    // first stays 0 until some number past end is found: no photo is left out.
    if (first == 0) return;
    const std::string endName = Name(end, ".jpg");
    const CString endPath = folder + CString::FromUtf8(endName);
    const char* why = ", which is missing";
    // The reason names what stands at the end number: a photo the loader would not show, a folder,
    // a file that cannot be opened, or nothing.
    if (kelcontent::SeriesGoesOn(endPath)) {
        why = ", which cannot be shown";
    } else {
        switch (platform::fs::GetFolderState(endPath)) {
            case platform::fs::FolderState::Readable:
            case platform::fs::FolderState::Unreadable: why = ", which is a folder, not a photo"; break;
            case platform::fs::FolderState::NotAFolder: why = ", which cannot be opened"; break;
            case platform::fs::FolderState::Missing: break;
        }
    }
    std::string text = Name(first, ".jpg");
    if (more > 0) text += " and " + std::to_string(more) + " more after it";
    text += ": not shown: the series ends at " + endName + why;
    platform::notice::Say(text);
}

}  // namespace

void ReportContent(const CString& folder, CKelButtonPanel* pTitlePanel, CKelButtonPanel* pSeriesPanel) {
    using platform::fs::FolderState;
    switch (platform::fs::GetFolderState(folder)) {
        // Each state has its own line; the report still goes on to the panels.
        case FolderState::Missing: platform::notice::Say("the content folder " + Utf8(folder) + " is missing: there is nothing to show"); break;
        case FolderState::NotAFolder: platform::notice::Say(Utf8(folder) + " is a file, not the content folder: there is nothing to show"); break;
        case FolderState::Unreadable: platform::notice::Say("the content folder " + Utf8(folder) + " cannot be read (no permission): there is nothing to show"); break;
        case FolderState::Readable: break;
    }

    // The name the module asks for, the one a line about a title photo that cannot be shown gives.
    const std::string titleName = Utf8(kelcontent::kTitlePhotoName);
    std::string title = "no title photo (" + titleName + ")";
    if (pTitlePanel && pTitlePanel->GetCount() > 0) {
        title = "title photo " + titleName;
        CheckCaption(pTitlePanel->GetTextPath(0));
    }

    // What the loader itself found: the number of each button, the numbers skipped (a photo that
    // exists but could not be loaded, after the last button too) and the number that ends the
    // series.
    const int count = pSeriesPanel ? pSeriesPanel->GetCount() : 0;
    for (int i = 0; i < count; ++i) CheckCaption(pSeriesPanel->GetTextPath(i));
    // Without a series panel the report binds to this empty one, so the code below needs no
    // further null checks.
    const CKelSeriesReport none;
    const CKelSeriesReport& series = pSeriesPanel ? pSeriesPanel->GetSeriesReport() : none;
    const std::vector<int>& loaded = series.loaded;
    const std::vector<int>& skipped = series.skipped;
    const int last = series.Last();
    // With no end recorded the series is taken to end just after its last loaded number.
    ReportAfterTheEnd(folder, series.end > 0 ? series.end : last + 1);

    std::string activities = std::to_string(count) + (count == 1 ? " activity" : " activities");
    if (count == 0 && skipped.empty()) {
        activities += " (no " + Name(1, ".jpg") + " that can be shown)";
    } else if (count == 0) {
        activities += " (" + Listed(skipped) + " skipped)";
    } else {
        // One activity numbered 1 gives just "B00001"; with last 4 and 2 skipped, "3 activities
        // (B00001-B00004, B00002 skipped)".
        activities += " (" + Name(1, "") + (last > 1 ? "-" + Name(last, "") : std::string());
        if (!skipped.empty()) activities += ", " + Listed(skipped) + " skipped";
        activities += ")";
    }

    // An activity's sound is its "B" sound, or else its "L" sound.
    std::vector<int> silent;
    for (int n : loaded) {
        // A non-empty answer from CheckSound marks the sound as one that will not play.
        if (!platform::sound::CheckSound(kelcontent::ActivitySoundPath(folder, n)).empty()) silent.push_back(n);
    }
    std::string sounds = "sounds: " + std::to_string(loaded.size() - silent.size()) + " of " + std::to_string(loaded.size());
    if (!silent.empty()) sounds += " (none for " + Listed(silent) + ")";
    if (!platform::sound::CheckSound(folder + kelcontent::kTitleSoundName).empty()) sounds += ", no title sound";
    if (!platform::sound::CheckSound(folder + kelcontent::kConfirmSoundName).empty()) sounds += ", no confirmation sound";

    // Everything ends in one line, for example "title photo ..., 3 activities (...), sounds: 2 of
    // 3 (none for B00004)".
    platform::notice::Say(title + ", " + activities + ", " + sounds);
}
