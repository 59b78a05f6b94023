// The content folder's rules, kept here once: the names the program forms, how the series runs
// and ends, which sound an activity plays, how a caption file is read and cut, where the photos,
// the caption and the bar sit on the screen, the screens' colours, and the largest picture held.
// The module, the panel and its buttons, the start-up report and the content tool all ask here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/picture_size.h"
#include "platform/core/wintypes.h"

namespace kelcontent {

// Names.

constexpr const char16_t* kTitlePhotoName = u"TitlePhoto.Jpg";
constexpr const char16_t* kTitleSoundName = u"TitleSound.wav";
constexpr const char16_t* kConfirmSoundName = u"NuGörViDet.wav";
// The prefix of the series' photos, captions and own sounds, and of the alternative sounds.
constexpr const char16_t* kSeriesPrefix = u"B";
constexpr const char16_t* kAlternativePrefix = u"L";

// prefix + n written with at least five digits + extension: "B", 7, ".jpg" give B00007.jpg.
CString NumberedName(const CString& prefix, int n, const CString& extension);
// The same as UTF-8, for the tool and the report: 'B', 7, ".jpg" give "B00007.jpg".
std::string NumberedName(char prefix, int n, const std::string& extension);
// A companion of a photo: its path with the last four characters (the extension and its dot)
// replaced; TitlePhoto.Jpg and ".txt" give TitlePhoto.txt.
CString CompanionPath(const CString& imagePath, const CString& extension);

// Whether a file of that name (UTF-8, as a folder lists it) is one the program may read: the title
// photo and its caption, the title and confirmation sounds, and the numbered photos, captions and
// sounds, in any letter case. Anything else in the folder (a log, a folder of frames) is never read.
bool IsContentName(const std::string& name);

// The series.

// The photo of series number n under a prefix path (the content folder + "B").
CString SeriesPhotoPath(const CString& prefix, int n);
// The series goes on while its next photo can be opened for reading.
bool SeriesGoesOn(const CString& photoPath);

// What loading a series found, number by number: which photos became buttons, which exist but
// could not be loaded and were skipped (and why), and the first number whose file cannot be
// opened, which ends the series.
struct SeriesReport {
    std::vector<int> loaded;          // the number of each button, in index order
    std::vector<int> skipped;         // numbers whose file exists but could not be loaded
    std::vector<std::string> why;     // for each skipped number, why
    int end = 0;                      // the first number whose file cannot be opened
    // The highest number that opened, loaded or skipped; 0 for none.
    int Last() const;
};

// The series rule: numbers count up from 1 while the numbered photo under prefix can be opened
// (SeriesGoesOn); load(n, path) loads photo n and answers why it could not, or empty when it did.
// A photo that opens but does not load is skipped, and the series goes on with the next number.
SeriesReport LoadSeries(const CString& prefix, const std::function<std::string(int n, const CString& path)>& load);
// The same where the loader finds the end itself (asking SeriesGoesOn): load(n) answers nothing
// for the number that ends the series.
SeriesReport LoadSeries(const std::function<std::optional<std::string>(int n)>& load);

// Sounds.

// Activity n plays its own "B" sound where that exists, else its "L" sound, untested.
CString ActivitySoundPath(const CString& folder, int n);

// Captions.

// The first bytes of a caption file that are shown, up to a zero byte.
constexpr int kShownBytes = 100;
// Read past them: enough to finish a UTF-8 character that begins in the last shown byte.
constexpr int kLookAheadBytes = 3;
// How far past the shown bytes a caption is looked at to tell whether anything visible is lost.
constexpr std::size_t kLookPastBytes = 64 * 1024;

// What is shown of a caption file's first bytes (read: how many of the kShownBytes +
// kLookAheadBytes asked for came): the text up to a zero byte, of it the first kShownBytes.
// Valid UTF-8 is taken as UTF-8, anything else as Windows-1252; a UTF-8 character that the
// limit cuts is judged with its bytes past it, and then left out. utf8, when given, says which.
CString ShownText(const unsigned char* bytes, int read, bool* utf8 = nullptr);

struct Caption {
    bool opened = false;
    std::string why;           // not opened though the name is there: why, for a person
    CString text;              // what is shown
    bool utf8 = true;          // read as UTF-8; false: as Windows-1252
    bool plainAscii = true;    // the same either way
    bool endsAtZero = false;   // a zero byte within the shown bytes ends it early
    // Something that would show is left out past the shown bytes. Line ends and blanks there
    // (an editor's last newline) draw nothing, so they cut nothing.
    bool cut = false;
    std::uint64_t fileBytes = 0;  // as far as it was read
};
// A caption file read as the program reads it, and what of it is left out. Only a regular file is
// read (a pipe or a device is refused at once, never waited on), and never past the size it had
// when it was opened.
Caption ReadCaption(const CString& textPath);
// The same for a file's bytes in memory.
Caption ReadCaption(const unsigned char* bytes, std::size_t size);

// Drawing.

// Every caption is bold.
constexpr int kWeight = 700;
// On an image button (the title photo): the device's default face at this cell height, almost
// black on the photo.
constexpr int kButtonHeight = 82;
constexpr COLORREF kCaptionColor = 0x00010101;
// Under an activity photo the module draws the caption in this face and cell height, from
// kActivityLeft, its text cell kActivityRise above the caption's base line at kActivityBaseY.
constexpr const char16_t* kActivityFace = u"TimesNew Roman";
constexpr int kActivityHeight = 35;
constexpr int kActivityLeft = 10;
constexpr int kActivityBaseY = 400;
constexpr int kActivityRise = 28;

// How a caption lies on the screen as it is drawn: the block's size, and what of it is hidden.
// The device must have been started (the caption is measured with the program's drawing).
struct CaptionFit {
    int width = 0;   // the widest line, in pixels
    int height = 0;  // all lines
    int lines = 0;
    int overWidth = 0;      // pixels past the photo's sides (title) or the screen's right edge
    bool underBar = false;  // a line below the first reaches the red bar
};
// onTitlePhoto: drawn into a title photo of photoWidth pixels; else under an activity photo on a
// screen of screenWidth x screenHeight. Line ends and blanks after the last word draw nothing.
CaptionFit FitCaption(const CString& text, bool onTitlePhoto, int photoWidth, int screenWidth, int screenHeight);

// The screen.

// Every photo is shown the screen's width wide and three quarters of that high.
CSize PhotoSize(int screenWidth);
// Whether a photo has more pixels than its place: it is then decoded to the place, and a title
// caption is drawn there at its own size.
bool LargerThanPlace(CSize photo, CSize place);
// The width a title caption may take on a photo of that size.
int TitleCaptionWidth(CSize photo, CSize place);
constexpr int kTitlePhotoTop = 135;  // the title photo's top row; an activity photo's is 0
// The first row of the lower tap region, and the top of the red bar.
constexpr int kLowerY = 420;
CRect BarPlace(int screenWidth, int screenHeight);

constexpr COLORREF kTitleBackground = 0x00FFB4B4;
constexpr COLORREF kActivityBackground = 0x0078FF78;
constexpr COLORREF kBarColor = 0x000000FF;
constexpr COLORREF kFrameColor = 0x005A5A5A;

// The largest picture held: platform::kMaxPictureSide a side, platform::kMaxPicturePixels in all.
// "16384 pixels a side or 64 megapixels", for a person.
std::string PictureBoundText();

}  // namespace kelcontent
