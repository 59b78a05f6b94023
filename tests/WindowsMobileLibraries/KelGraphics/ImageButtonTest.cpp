/*
 * Tests for CKelImageButton, run on the GraphicsTest fixture. Each test writes photos and caption
 * files into a content folder, either the fixture's m_content or a local ContentFolder. It then
 * builds a button through Load or a constructor and checks one of three things: its fields, its
 * own surface through SurfacePixels, or what DrawAt leaves on the back buffer. Drawing tests first
 * fill the back buffer with kSentinel, so any pixel the call leaves alone shows up. Surface
 * release is checked by reading CKelDirectDraw::s_instanceCount before and after.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "WindowsMobileLibraries/KelGraphics/KelImageButton.h"
#include "platform/imaging/imaging.h"
#include "tests/support/GraphicsFixture.h"
#include "tests/support/Pictures.h"
#include "tests/support/images/image_files.h"

using testsupport::ContentFolder;
using testsupport::GraphicsTest;
using testsupport::Near;
using testsupport::SurfacePixels;

namespace {

// Colour of the plain photos that captions are drawn over, and the background InkBox ignores when
// it looks for drawn text.
constexpr std::uint32_t kWhite = 0x00FFFFFF;
// The darkest pixel a caption is expected to leave on a white photo.
constexpr std::uint32_t kInk = 0x00010101;
// Back-buffer fill before each draw: any pixel still holding it was not touched by the call.
constexpr std::uint32_t kSentinel = 0x00123456;

// Reorders the photo constructor's arguments (path, font height, ok, drawCaption) so tests can
// pass ok first and leave captions on and the font height at 0 by default.
std::unique_ptr<CKelImageButton> Load(const CString& path, bool* ok, bool drawCaption = true, int fontHeight = 0) {
    return std::make_unique<CKelImageButton>(path, fontHeight, ok, drawCaption);
}

using testsupport::Box;
using testsupport::InkBox;

using ButtonTest = GraphicsTest;

// The button photos are JPEGs of a flat colour: the decoder's colour conversion moves a channel
// by up to 3.
constexpr int kJpegTolerance = 3;

// The base name drops the last four characters of the file name. The image, sound and text paths
// are then that base with ".jpg", ".wav" and ".txt" added, whatever extension the file had.
TEST_F(ButtonTest, CompanionNamesAreRebuiltFromTheBaseName) {
    struct Row {
        const char* file;  // as written on disk and given to the button
        const char* base;
        const char* image;
    };
    const Row rows[] = {
        {"Photo.Jpg", "Photo", "Photo.jpg"},  // the extension comes back in lower case
        {"B00007.jpg", "B00007", "B00007.jpg"},
        {"pic.jpeg", "pic.", "pic..jpg"},  // four characters go, whatever they are
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        // Each row writes its own photo into the shared folder; the names differ, so the rows do
        // not overwrite each other.
        m_content.Photo(row.file, 4, 3, 0x00C83232);
        bool ok = false;
        auto button = Load(m_content.File(row.file), &ok);
        ASSERT_TRUE(ok);
        const CString base = m_content.File(row.base);
        EXPECT_EQ(button->m_baseName, base);
        EXPECT_EQ(button->m_imagePath, m_content.File(row.image));
        EXPECT_EQ(button->m_soundPath, base + _T(".wav"));
        EXPECT_EQ(button->m_textPath, base + _T(".txt"));
    }
}

// Both constructors must leave the same default style: framed, unselected, a grey frame 12 pixels
// wide, Standard type. Only the font height depends on the argument.
TEST_F(ButtonTest, StyleAfterEitherConstructor) {
    struct Row {
        int fontArgument;
        int fontHeight;
    };
    // A font argument of zero or below becomes 82 (0 and -3 both give 82); a positive one is kept
    // as given, even 1.
    const Row rows[] = {{0, 82}, {-3, 82}, {1, 1}, {40, 40}};
    m_content.Photo("P.jpg", 4, 3, 0x00C83232);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fontArgument);
        bool photoOk = false;
        CKelImageButton photo(m_content.File("P.jpg"), row.fontArgument, &photoOk, true);
        bool plainOk = false;
        // The plain constructor takes a width and height (5 by 6 here) in place of a file, so it
        // has no image path and no caption.
        CKelImageButton plain(5, 6, row.fontArgument, &plainOk);
        ASSERT_TRUE(photoOk);
        ASSERT_TRUE(plainOk);
        for (CKelImageButton* b : {&photo, &plain}) {
            EXPECT_TRUE(b->m_framed);
            EXPECT_FALSE(b->m_selected);
            EXPECT_EQ(b->m_frameColor, 0x005A5A5Au);
            EXPECT_EQ(b->m_frameWidth, 12);
            EXPECT_EQ(b->m_fontHeight, row.fontHeight);
            EXPECT_EQ(b->m_type, Standard);
        }
        EXPECT_EQ(plain.GetSize(), CSize(5, 6));
        EXPECT_TRUE(plain.m_imagePath.IsEmpty());
        EXPECT_TRUE(plain.m_caption.IsEmpty());
    }
}

// The surface takes the photo's pixel size, and every pixel stays within the JPEG tolerance of the
// colour that was written.
TEST_F(ButtonTest, PhotoIsLoadedAtItsOwnSize) {
    m_content.Photo("P.jpg", 64, 48, 0x00C83232);
    bool ok = false;
    auto button = Load(m_content.File("P.jpg"), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(button->GetSize(), CSize(64, 48));
    for (std::uint32_t p : SurfacePixels(button.get())) ASSERT_TRUE(Near(p, 0x00C83232, kJpegTolerance)) << std::hex << p;
}

// A missing, non-image or empty photo clears ok and stops construction before the names are set
// and before the caption is read, even though P.txt exists. Afterwards no surface is left behind.
TEST_F(ButtonTest, PhotoThatCannotBeLoadedEndsConstructionEarly) {
    struct Row {
        const char* what;
        const char* bytes;  // null: no file at all
    };
    const Row rows[] = {{"missing", nullptr}, {"not an image", "hello, this is text"}, {"empty", ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ContentFolder folder;
        if (row.bytes) folder.Bytes("P.jpg", row.bytes);
        folder.Bytes("P.txt", "caption");
        // Counted after the folder is set up, so only surfaces made by the button itself can
        // change it.
        const int before = CKelDirectDraw::s_instanceCount;
        // Starts true so the test can see the constructor clear it.
        bool ok = true;
        auto button = Load(folder.File("P.jpg"), &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(button->m_pSurface, nullptr);
        EXPECT_TRUE(button->m_imagePath.IsEmpty());
        EXPECT_TRUE(button->m_baseName.IsEmpty());
        EXPECT_TRUE(button->m_caption.IsEmpty());
        // Destroying the failed button must leave the surface count where it was: nothing was
        // kept.
        button.reset();
        EXPECT_EQ(CKelDirectDraw::s_instanceCount, before);
    }
}

// ReadCaption takes at most the first 100 bytes and stops at a zero byte. It decodes them as UTF-8
// when they are valid. If any sequence is invalid, the whole text is read as Windows-1252. A UTF-8
// sequence cut by the limit is dropped instead: 99 'x' plus C3 A5 is 101 bytes, the cut falls
// after C3, and the text read is the 99 'x' only. A lone lead byte that ends a file is a
// Windows-1252 letter. A byte-order mark is kept as U+FEFF.
TEST_F(ButtonTest, ReadCaption) {
    const std::string hundred(100, 'a');
    struct Row {
        const char* what;
        std::string bytes;  // file contents; "<none>" for no file
        std::u16string caption;
    };
    std::vector<Row> rows = {
        {"plain", "Äta frukost", u"Äta frukost"},
        {"line break kept", "Måla\r\nen tavla", u"Måla\r\nen tavla"},
        {"Windows-1252", "\xC4ta frukost, l\xE4sa", u"Äta frukost, läsa"},
        {"invalid UTF-8 in the middle is Windows-1252", "\xC3\xA5 and \xE5", u"Ã¥ and å"},
        {"first 100 bytes only", hundred + "bcd", std::u16string(100, u'a')},
        {"a zero byte ends it", std::string("Gå ut\0och gå", 13), u"Gå ut"},
        {"UTF-8 cut by the limit drops the cut character", std::string(99, 'x') + "\xC3\xA5", std::u16string(99, u'x')},
        {"a three-byte character cut after two bytes", std::string(98, 'x') + "\xE2\x82\xAC", std::u16string(98, u'x')},
        {"a four-byte character cut after one byte", std::string(99, 'x') + "\xF0\x9F\x98\x80",
         std::u16string(99, u'x')},
        {"a four-byte character cut after three bytes", std::string(97, 'x') + "\xF0\x9F\x98\x80",
         std::u16string(97, u'x')},
        {"UTF-8 before a character cut by the limit", "\xC3\xA5" + std::string(97, 'x') + "\xC3\xA5",
         u"å" + std::u16string(97, u'x')},
        {"a lone lead byte ending a file of 100 bytes is Windows-1252", std::string(99, 'x') + "\xE5",
         std::u16string(99, u'x') + u"å"},
        {"a zero byte past the limit ends the character there", std::string(99, 'x') + std::string("\xC3\0\xA5", 3),
         std::u16string(99, u'x') + u"Ã"},
        {"Windows-1252 at the limit stays whole", "l\xE4sa" + std::string(95, 'x') + "\xE5",
         u"läsa" + std::u16string(95, u'x') + u"å"},
        {"empty file", "", u""},
        {"no file", "<none>", u""},
        {"no byte-order mark handling", "\xEF\xBB\xBFHej", u"\uFEFFHej"},
    };
    // A Windows-1252 letter at the limit that is also a UTF-8 lead byte: the bytes after it decide.
    const std::pair<char, char16_t> letters[] = {{'\xC4', u'Ä'}, {'\xC5', u'Å'}, {'\xD6', u'Ö'}, {'\xE4', u'ä'},
                                                 {'\xE5', u'å'}};
    // Each letter sits at byte 99 with "rt" after it. 'r' cannot continue a UTF-8 sequence, so the
    // letter is read as Windows-1252 and the text past the limit is dropped.
    for (auto [byte, letter] : letters) {
        rows.push_back({"a Windows-1252 letter at the limit, text after it", std::string(99, 'x') + byte + "rt",
                        std::u16string(99, u'x') + letter});
    }
    m_content.Photo("P.jpg", 4, 3, kWhite);
    for (const Row& row : rows) {
        // The row index, taken from the row's place in the vector, tells apart the five rows that
        // share a description.
        SCOPED_TRACE(testing::Message() << row.what << " (row " << (&row - rows.data()) << ")");
        // Each row gets its own file T<index>.txt, so the "no file" row cannot pick up a file that
        // an earlier row wrote.
        const std::string name = std::string("T") + std::to_string(&row - rows.data()) + ".txt";
        if (row.bytes != "<none>") m_content.Bytes(name, row.bytes);
        bool ok = false;
        // The button is only needed to call ReadCaption; its own caption file P.txt is never
        // written here.
        auto button = Load(m_content.File("P.jpg"), &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(button->ReadCaption(m_content.File(name)).str(), row.caption);
    }
}

// The caption file beside the photo is read even when captions are not drawn.
TEST_F(ButtonTest, PhotoConstructorReadsTheCaptionBesideThePhoto) {
    m_content.Photo("B00001.jpg", 4, 3, kWhite);
    m_content.Bytes("B00001.txt", "Läsa en bok");
    bool ok = false;
    auto button = Load(m_content.File("B00001.jpg"), &ok, false);
    ASSERT_TRUE(ok);
    EXPECT_EQ(button->m_caption, CString(u"Läsa en bok"));
}

// A 300 by 200 white photo with "HHHH" at font height 40. Every pixel must be a grey, the darkest
// exactly kInk, and the ink must sit around the photo's centre.
TEST_F(ButtonTest, CaptionIsRenderedCentredInAlmostBlack) {
    m_content.Photo("P.jpg", 300, 200, kWhite);
    m_content.Bytes("P.txt", "HHHH");
    bool ok = false;
    auto button = Load(m_content.File("P.jpg"), &ok, true, 40);
    ASSERT_TRUE(ok);
    const auto pixels = SurfacePixels(button.get());
    const Box ink = InkBox(pixels, 300, kWhite);
    ASSERT_FALSE(ink.Empty());
    // Almost black, smoothed at the glyphs' edges over the white photo: greys only, the darkest
    // the text colour itself.
    std::uint32_t darkest = kWhite;
    for (std::uint32_t p : pixels) {
        // Red, green and blue must be equal. The shift by 16 also takes in the top byte, so that
        // byte must be zero as well.
        ASSERT_TRUE((p & 0xFF) == ((p >> 8) & 0xFF) && (p & 0xFF) == (p >> 16)) << std::hex << p;
        darkest = std::min(darkest, p);
    }
    EXPECT_EQ(darkest, kInk);
    // The H's bearings are alike on both sides, so the ink is centred as the text block is.
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 149.5, 2.0);
    EXPECT_GT(ink.top, 100 - 40);
    EXPECT_LT(ink.bottom, 100 + 40);
    EXPECT_GT(ink.right - ink.left, 60);  // 40-pixel letters, bold: four of them
}

// "HHHH" over "HH". The ink is grouped into lines, both lines must start at the same column, and
// the block as a whole must be centred.
TEST_F(ButtonTest, TwoLineCaptionIsABlockWithLinesAtItsLeftEdge) {
    m_content.Photo("P.jpg", 300, 200, kWhite);
    m_content.Bytes("P.txt", "HHHH\r\nHH");
    bool ok = false;
    auto button = Load(m_content.File("P.jpg"), &ok, true, 40);
    ASSERT_TRUE(ok);
    const auto pixels = SurfacePixels(button.get());
    // Split the ink into the rows of the two lines.
    std::vector<Box> lines;
    bool inLine = false;
    // Consecutive rows holding ink form one line; a row without ink ends it. Two lines come out
    // only if a blank row separates them.
    for (int y = 0; y < 200; ++y) {
        // Copies image row y, 300 pixels wide, so that InkBox can be asked about that row alone.
        const std::vector<std::uint32_t> row(pixels.begin() + y * 300, pixels.begin() + (y + 1) * 300);
        const Box b = InkBox(row, 300, kWhite);
        if (b.Empty()) {
            inLine = false;
            continue;
        }
        if (!inLine) lines.push_back(Box{});
        inLine = true;
        Box& line = lines.back();
        line.left = std::min(line.left, b.left);
        line.right = std::max(line.right, b.right);
        line.top = std::min(line.top, y);
        line.bottom = std::max(line.bottom, y);
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].left, lines[1].left);
    EXPECT_GT(lines[0].right, lines[1].right);
    EXPECT_NEAR((lines[0].left + lines[0].right) / 2.0, 149.5, 2.0);
    // The block's vertical middle, from the first line's top to the second line's bottom, must lie
    // within 12 pixels of row 100.
    EXPECT_NEAR((lines[0].top + lines[1].bottom) / 2.0, 100.0, 12.0);
}

// The same text, once as UTF-8 and once as Windows-1252 bytes, must decode to the same caption and
// leave identical pixels.
TEST_F(ButtonTest, Utf8AndWindows1252CaptionsDrawTheSameGlyphs) {
    m_content.Photo("A.jpg", 300, 200, kWhite);
    m_content.Photo("B.jpg", 300, 200, kWhite);
    m_content.Bytes("A.txt", "M\xC3\xA5la \xC3\x84\xC3\x96");
    m_content.Bytes("B.txt", "M\xE5la \xC4\xD6");
    bool okA = false;
    bool okB = false;
    auto a = Load(m_content.File("A.jpg"), &okA, true, 40);
    auto b = Load(m_content.File("B.jpg"), &okB, true, 40);
    ASSERT_TRUE(okA && okB);
    EXPECT_EQ(a->m_caption, CString(u"Måla ÄÖ"));
    EXPECT_EQ(b->m_caption, a->m_caption);
    const auto pa = SurfacePixels(a.get());
    EXPECT_FALSE(InkBox(pa, 300, kWhite).Empty());
    EXPECT_EQ(pa, SurfacePixels(b.get()));
}

// No caption file, an empty one, or captions switched off all leave the photo without ink. With
// captions off, the text is still read into m_caption.
TEST_F(ButtonTest, NothingIsRenderedWithoutACaptionOrWithCaptionsOff) {
    struct Row {
        const char* what;
        const char* caption;  // null: no file
        bool drawCaption;
        const char16_t* read;
    };
    const Row rows[] = {{"no caption file", nullptr, true, u""},
                        {"empty caption file", "", true, u""},
                        {"captions off", "Hej", false, u"Hej"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ContentFolder folder;
        folder.Photo("P.jpg", 120, 90, kWhite);
        if (row.caption) folder.Bytes("P.txt", row.caption);
        bool ok = false;
        auto button = Load(folder.File("P.jpg"), &ok, row.drawCaption, 30);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(InkBox(SurfacePixels(button.get()), 120, kWhite).Empty());
        EXPECT_EQ(button->m_caption, CString(row.read));
    }
}

// The picture rectangle and a one-pixel frame around the stored place, everything else sentinel.
std::vector<std::uint32_t> Expected(CRect picture, std::uint32_t colour, CRect frame, bool framed,
                                    std::uint32_t frameColour) {
    // The expected back buffer is 480 by 640 pixels, stored row by row at index y*480+x. The
    // picture fills the half-open rectangle. The frame is the one-pixel outline of the stored
    // place, clipped to the buffer. For a frame of (10,20,50,50), rows 20 and 50 are set from x 10
    // to 50, and columns 10 and 50 from y 20 to 49.
    std::vector<std::uint32_t> out(480 * 640, kSentinel);
    for (int y = picture.top; y < picture.bottom; ++y)
        for (int x = picture.left; x < picture.right; ++x) out[static_cast<std::size_t>(y * 480 + x)] = colour;
    if (framed) {
        auto put = [&](int x, int y) {
            if (x >= 0 && x < 480 && y >= 0 && y < 640) out[static_cast<std::size_t>(y * 480 + x)] = frameColour;
        };
        // A 1-pixel outline box: the horizontal edges reach the right edge's column, the vertical
        // ones stop short of the bottom edge's row.
        for (int x = frame.left; x <= frame.right; ++x) {
            put(x, frame.top);
            put(x, frame.bottom);
        }
        for (int y = frame.top; y < frame.bottom; ++y) {
            put(frame.left, y);
            put(frame.right, y);
        }
    }
    return out;
}

// DrawAt copies the picture at the given point and size. The frame, however, surrounds the stored
// m_position and m_displaySize. A negative width copies the picture at its own 8 by 6 size.
TEST_F(ButtonTest, DrawAtCopiesThePictureScaledThenFramesTheStoredPlace) {
    m_content.Photo("P.jpg", 8, 6, 0x00C83232);
    bool ok = false;
    auto button = Load(m_content.File("P.jpg"), &ok);
    ASSERT_TRUE(ok);
    // The colour as decoded, so the expected pixels can be matched exactly despite JPEG drift.
    const std::uint32_t colour = SurfacePixels(button.get())[0];
    struct Row {
        const char* what;
        CPoint at;
        CSize size;
        CPoint stored;
        CSize storedSize;
        bool framed;
        CRect picture;
    };
    const Row rows[] = {
        {"stretched, framed where it is stored", CPoint(10, 20), CSize(40, 30), CPoint(10, 20), CSize(40, 30), true,
         CRect(10, 20, 50, 50)},
        {"the frame follows the stored place, not the arguments", CPoint(0, 0), CSize(16, 12), CPoint(100, 200),
         CSize(30, 20), true, CRect(0, 0, 16, 12)},
        {"a negative width copies the picture at its own size", CPoint(30, 40), CSize(-1, 500), CPoint(30, 40),
         CSize(8, 6), true, CRect(30, 40, 38, 46)},
        {"unframed", CPoint(10, 20), CSize(40, 30), CPoint(10, 20), CSize(40, 30), false, CRect(10, 20, 50, 50)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FillBack(kSentinel);
        button->m_position = row.stored;
        button->m_displaySize = row.storedSize;
        button->m_framed = row.framed;
        button->m_frameWidth = 1;
        // Given as 0x000000FF, the frame comes out on the back buffer as 0x00FF0000: the two use
        // opposite positions for red and blue.
        button->m_frameColor = 0x000000FF;
        button->DrawAt(row.at, row.size);
        const CRect frame(row.stored.x, row.stored.y, row.stored.x + row.storedSize.cx,
                          row.stored.y + row.storedSize.cy);
        EXPECT_EQ(BackPixels(), Expected(row.picture, colour, frame, row.framed, 0x00FF0000));
    }
}

// The default frame is grey 0x5A5A5A. It covers at least 5 pixels on either side of each stored
// edge, but does not reach 8 pixels beyond the top or bottom edge.
TEST_F(ButtonTest, DrawAtFrameHasTheButtonsWidth) {
    m_content.Photo("P.jpg", 8, 6, 0x00C83232);
    bool ok = false;
    auto button = Load(m_content.File("P.jpg"), &ok);
    ASSERT_TRUE(ok);
    FillBack(kSentinel);
    button->m_position = CPoint(100, 100);
    button->m_displaySize = CSize(200, 100);
    button->DrawAt(button->m_position, button->m_displaySize);  // grey, 12 wide
    const auto pixels = BackPixels();
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * 480 + x)]; };
    const std::uint32_t grey = 0x005A5A5A;
    for (int d : {-5, 0, 5}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(at(200, 100 + d), grey);  // top edge
        EXPECT_EQ(at(200, 200 + d), grey);  // bottom edge
        EXPECT_EQ(at(100 + d, 150), grey);  // left edge
        EXPECT_EQ(at(300 + d, 150), grey);  // right edge
    }
    EXPECT_TRUE(Near(at(200, 150), 0x00C83232, kJpegTolerance));  // inside
    EXPECT_EQ(at(200, 100 - 8), kSentinel);
    EXPECT_EQ(at(200, 200 + 8), kSentinel);
}

// MakeOther puts another window over the view's bottom-right corner, away from the frame. DrawAt
// still copies the picture but draws no frame at all.
TEST_F(ButtonTest, DrawAtOnACoveredViewCopiesThePictureButDrawsNoFrame) {
    m_content.Photo("P.jpg", 8, 6, 0x00C83232);
    bool ok = false;
    auto button = Load(m_content.File("P.jpg"), &ok);
    ASSERT_TRUE(ok);
    const std::uint32_t colour = SurfacePixels(button.get())[0];
    m_windows->MakeOther(CRect(400, 600, 480, 640));  // above the frame, over a corner of the view
    FillBack(kSentinel);
    button->m_position = CPoint(10, 20);
    button->m_displaySize = CSize(40, 30);
    button->m_frameWidth = 1;
    button->DrawAt(button->m_position, button->m_displaySize);
    EXPECT_EQ(BackPixels(), Expected(CRect(10, 20, 50, 50), colour, CRect(), false, 0));
}

// A picture drawn at other sizes shows exactly as a stretched copy of it.
TEST_F(ButtonTest, APictureShowsExactlyAsAStretchedCopyOfIt) {
    // A patterned 400 by 300 photo, drawn without a frame. It must match pixel for pixel a
    // CopyFrom of the button onto the back buffer at the same point and size. The sizes include
    // shrinking, enlarging to 460 by 600, and (-1, 0) for its own size.
    testsupport::Picture picture = testsupport::Pattern(400, 300, 8);
    ASSERT_TRUE(testsupport::WriteJpeg(m_content.Path() / "P.jpg", picture));
    bool ok = false;
    auto button = Load(m_content.File("P.jpg"), &ok);
    ASSERT_TRUE(ok);
    button->m_framed = false;
    struct Row {
        CPoint at;
        CSize size;
    };
    const Row rows[] = {{CPoint(0, 0), CSize(120, 90)},  {CPoint(7, 9), CSize(120, 90)},
                        {CPoint(3, 4), CSize(100, 50)},  {CPoint(10, 10), CSize(460, 600)},
                        {CPoint(5, 5), CSize(-1, 0)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.size.cx << "x" << row.size.cy << " at " << row.at.x << "," << row.at.y);
        FillBack(kSentinel);
        Back()->CopyFrom(button.get(), row.at, row.size);
        const auto expected = BackPixels();
        FillBack(kSentinel);
        button->DrawAt(row.at, row.size);
        EXPECT_EQ(BackPixels(), expected);
    }
}

// A photo with more pixels than its place keeps only its picture at the place's size, and its
// caption is drawn into that, at the size the place shows it: pixel for pixel the stretched copy
// of the whole photo with the caption drawn on it there. A photo of no more pixels than its place
// gets the caption at its own size, then stretched with it, as always. Decoded ahead (as a series
// is) or by the button itself, the same.
TEST_F(ButtonTest, APhotoLargerThanItsPlaceKeepsExactlyWhatItShowsThere) {
    // The expected image comes from a whole-photo button. When KeptAtPlace holds, that button is
    // loaded without its caption, shrunk to the place, and only then gets its caption. The photo
    // has 400*300 = 120000 pixels. A place of 450 by 200 (90000) is kept at 450 by 200, though
    // wider. A place of 300 by 400 (120000) is not fewer, so it keeps 400 by 300.
    testsupport::Picture picture = testsupport::Pattern(400, 300, 8);
    ASSERT_TRUE(testsupport::WriteJpeg(m_content.Path() / "P.jpg", picture));
    m_content.Bytes("P.txt", "Hej\r\nsommar");
    struct Row {
        const char* what;
        CSize place;
        bool drawCaption;
        CSize kept;
    };
    const Row rows[] = {
        {"smaller, with its caption", CSize(120, 90), true, CSize(120, 90)},
        {"smaller, captions off", CSize(120, 90), false, CSize(120, 90)},
        {"other proportions", CSize(100, 50), true, CSize(100, 50)},
        {"wider but fewer pixels", CSize(450, 200), true, CSize(450, 200)},
        {"as many pixels", CSize(300, 400), true, CSize(400, 300)},
        {"larger", CSize(460, 600), true, CSize(400, 300)},
        {"not known", CSize(-1, 0), true, CSize(400, 300)},
    };
    const CPoint at(7, 9);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        bool ok = false;
        const bool atPlace = CKelSurface::KeptAtPlace(CSize(400, 300), row.place);
        // The caption is drawn at load only when the photo keeps its own size; otherwise it would
        // be drawn before the shrink.
        auto whole = Load(m_content.File("P.jpg"), &ok, row.drawCaption && !atPlace);
        ASSERT_TRUE(ok);
        if (atPlace) {
            whole->ShrinkTo(row.place);
            if (row.drawCaption) whole->DrawCaption(whole->m_caption);
        }
        FillBack(kSentinel);
        Back()->CopyFrom(whole.get(), at, row.place);
        const auto expected = BackPixels();

        // Built with the place, this button decides for itself whether to keep the photo at the
        // place's size.
        auto placed = std::make_unique<CKelImageButton>(m_content.File("P.jpg"), 0, &ok, row.drawCaption, row.place);
        ASSERT_TRUE(ok);
        HRESULT hr = E_FAIL;
        // Decodes the photo ahead for the place, as for a series. The test releases its reference
        // once the second button is built.
        IBitmapImage* decoded =
            CKelSurface::DecodeFile(m_content.File("P.jpg"), row.place, &hr);
        ASSERT_NE(decoded, nullptr);
        auto ahead = std::make_unique<CKelImageButton>(m_content.File("P.jpg"), decoded, hr, 0, &ok, row.drawCaption,
                                                       row.place);
        decoded->Release();
        ASSERT_TRUE(ok);
        for (CKelImageButton* button : {placed.get(), ahead.get()}) {
            EXPECT_EQ(button->GetSize(), row.kept);
            button->m_framed = false;
            FillBack(kSentinel);
            button->DrawAt(at, row.place);
            EXPECT_EQ(BackPixels(), expected);
        }
    }
}

// Where memory runs out, the photo is named on stderr and does not load.
TEST_F(ButtonTest, APhotoThatCannotBeDecodedForWantOfMemoryIsNamed) {
    // The file B00007.jpg is never written. The failure comes from the null image and
    // E_OUTOFMEMORY passed in. The message names the file without its folder.
    testing::internal::CaptureStderr();
    bool ok = true;
    CKelImageButton button(m_content.File("B00007.jpg"), nullptr, E_OUTOFMEMORY, 0, &ok, false, CSize(480, 360));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_EQ(said, "Vamora: B00007.jpg: not shown: there is not enough memory for it\n");
}

// Each button, photo or plain, raises the surface count by one, and deleting both brings it back.
TEST_F(ButtonTest, DeletingAButtonReleasesItsSurface) {
    m_content.Photo("P.jpg", 8, 6, 0x00C83232);
    const int before = CKelDirectDraw::s_instanceCount;
    bool ok = false;
    auto* photo = new CKelImageButton(m_content.File("P.jpg"), 0, &ok, true);
    auto* plain = new CKelImageButton(3, 3, 0, &ok);
    EXPECT_EQ(CKelDirectDraw::s_instanceCount, before + 2);
    delete photo;
    delete plain;
    EXPECT_EQ(CKelDirectDraw::s_instanceCount, before);
}

}  // namespace
