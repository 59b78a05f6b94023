/*
 * Implements the content folder's naming, series and caption rules declared with it. Numbered
 * names feed SeriesPhotoPath and ActivitySoundPath, and IsContentName checks folder entries
 * against the same pattern. The path-based LoadSeries wraps its loader so that a photo that cannot
 * be opened ends the counting loop. ReadCaption finds the shown bytes itself, lets ShownText
 * decode them, and the file form also marks a caption cut when the file runs past the window it
 * examined.
 */
#include "WindowsMobileLibraries/KelContent/KelContent.h"

#include <algorithm>
#include <cctype>

#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "platform/fs/fs.h"

namespace kelcontent {

namespace {

// Line ends and blanks draw nothing.
bool DrawsNothing(unsigned char b) { return b == '\n' || b == '\r' || b == ' ' || b == '\t'; }

}  // namespace

CString NumberedName(const CString& prefix, int n, const CString& extension) {
    return prefix + IntText5(n) + extension;
}

std::string NumberedName(char prefix, int n, const std::string& extension) {
    return std::string(1, prefix) + IntText5(n).ToUtf8() + extension;
}

CString CompanionPath(const CString& imagePath, const CString& extension) {
    // Paths of four characters or fewer give an empty base, so the result is the extension alone;
    // "a.jpg" with ".txt" gives "a.txt".
    const int baseLength = imagePath.GetLength() > 4 ? imagePath.GetLength() - 4 : 0;
    return imagePath.Left(baseLength) + extension;
}

bool IsContentName(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto lowered = [](const char16_t* wide) {
        std::string s = CString(wide).ToUtf8();
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    const std::string title = lowered(kTitlePhotoName);
    // Both sides are lower-cased, so TitlePhoto.JPG matches; the title caption's name is derived
    // from the title photo through CompanionPath.
    if (lower == title || lower == lowered(CompanionPath(kTitlePhotoName, _T(".txt")).GetString()) ||
        lower == lowered(kTitleSoundName))
        return true;
    // The confirmation sound's name may be composed or not: its plain letters are enough here.
    if (lower.size() > 7 && lower.compare(0, 2, "nu") == 0 && lower.compare(lower.size() - 4, 4, ".wav") == 0)
        return true;
    // A numbered name is a letter, at least five digits and a four-character extension, so at
    // least ten characters; "b00007.jpg" gives first 'b', digits "00007" and extension ".jpg".
    if (lower.size() < 10) return false;
    const char first = lower[0];
    const std::string extension = lower.substr(lower.size() - 4);
    const std::string digits = lower.substr(1, lower.size() - 5);
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
    const char series = static_cast<char>(std::tolower(static_cast<unsigned char>(kSeriesPrefix[0])));
    const char alternative = static_cast<char>(std::tolower(static_cast<unsigned char>(kAlternativePrefix[0])));
    // Series names may be photos, captions or sounds; the alternative prefix is accepted only for
    // sounds.
    if (first == series) return extension == ".jpg" || extension == ".txt" || extension == ".wav";
    return first == alternative && extension == ".wav";
}

CString SeriesPhotoPath(const CString& prefix, int n) { return NumberedName(prefix, n, _T(".jpg")); }

bool SeriesGoesOn(const CString& photoPath) { return FileExists(photoPath) != FALSE; }

int SeriesReport::Last() const {
    // Numbers are pushed in rising order, so each list's back() is its highest.
    return std::max(loaded.empty() ? 0 : loaded.back(), skipped.empty() ? 0 : skipped.back());
}

SeriesReport LoadSeries(const std::function<std::optional<std::string>(int n)>& load) {
    SeriesReport report;
    // The loop ends only when load answers nothing; an empty answer marks n loaded, and any other
    // text marks it skipped, keeping why aligned with skipped.
    for (int n = 1;; ++n) {
        std::optional<std::string> why = load(n);
        if (!why) {
            report.end = n;
            return report;
        }
        if (why->empty()) {
            report.loaded.push_back(n);
        } else {
            report.skipped.push_back(n);
            report.why.push_back(std::move(*why));
        }
    }
}

SeriesReport LoadSeries(const CString& prefix, const std::function<std::string(int n, const CString& path)>& load) {
    return LoadSeries([&](int n) -> std::optional<std::string> {
        const CString path = SeriesPhotoPath(prefix, n);
        if (!SeriesGoesOn(path)) return std::nullopt;
        return load(n, path);
    });
}

CString ActivitySoundPath(const CString& folder, int n) {
    // Only the series sound is checked for existence; the alternative path is returned without a
    // check.
    const CString own = NumberedName(folder + kSeriesPrefix, n, _T(".wav"));
    if (FileExists(own)) return own;
    return NumberedName(folder + kAlternativePrefix, n, _T(".wav"));
}

Caption ReadCaption(const unsigned char* bytes, std::size_t size) {
    Caption c;
    c.opened = true;
    c.fileBytes = size;
    const std::size_t shown = std::min<std::size_t>(size, kShownBytes);
    std::size_t length = 0;
    while (length < shown && bytes[length] != 0) ++length;
    c.endsAtZero = length < shown;
    c.plainAscii = std::all_of(bytes, bytes + length, [](unsigned char b) { return b < 0x80; });
    // A caption ending at a zero byte is never cut; otherwise one visible byte past the shown ones
    // cuts it, while 100 shown bytes followed by 50 newlines do not.
    c.cut = !c.endsAtZero && !std::all_of(bytes + shown, bytes + size, DrawsNothing);
    const std::size_t asked = kShownBytes + kLookAheadBytes;
    // Up to three more bytes let ShownText judge a UTF-8 character that begins in the last shown
    // byte.
    c.text = ShownText(bytes, static_cast<int>(std::min(size, asked)), &c.utf8);
    return c;
}

Caption ReadCaption(const CString& textPath) {
    // Past the shown bytes only whether anything visible follows is wanted; a file longer than
    // what is looked at counts as cut.
    const auto bytes = platform::fs::ReadFile(textPath, kShownBytes + kLookPastBytes + 1);
    if (!bytes) {
        Caption none;
        none.why = platform::fs::WhyNotOpened(textPath);
        return none;
    }
    Caption c = ReadCaption(bytes->data(), bytes->size());
    // One byte more than shown plus look-past is asked for, so getting more than that sum means
    // the file goes on past what was examined.
    if (bytes->size() > kShownBytes + kLookPastBytes && !c.endsAtZero) c.cut = true;
    return c;
}

// A 240-pixel-wide screen gives a 240 x 180 photo.
CSize PhotoSize(int screenWidth) { return CSize(screenWidth, 3 * screenWidth / 4); }

bool LargerThanPlace(CSize photo, CSize place) {
    // The products are widened to 64 bits so that the pixel counts of large pictures cannot
    // overflow int.
    return static_cast<long long>(photo.cx) * photo.cy > static_cast<long long>(place.cx) * place.cy;
}

int TitleCaptionWidth(CSize photo, CSize place) { return LargerThanPlace(photo, place) ? place.cx : photo.cx; }

CRect BarPlace(int screenWidth, int screenHeight) { return CRect(0, kLowerY, screenWidth, screenHeight); }

std::string PictureBoundText() {
    return std::to_string(platform::kMaxPictureSide) + " pixels a side or " +
           std::to_string(platform::kMaxPicturePixels / (1024 * 1024)) + " megapixels";
}

}  // namespace kelcontent
