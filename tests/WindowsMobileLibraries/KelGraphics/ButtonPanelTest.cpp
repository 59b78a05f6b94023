/*
 * Tests CKelButtonPanel on the GraphicsTest fixture, which supplies a content folder of generated
 * files and a 480-pixel-wide back buffer. The tests cover the panel's default style and how style
 * setters affect only buttons added afterwards. They also cover adding photo and colour buttons,
 * loading a numbered series while skipping undecodable files, drawing index ranges, and hit
 * testing. Further tests check selection and highlighting among the first four buttons, and
 * argument checks that throw CInvalidArgException. Button cleanup is checked through
 * CKelDirectDraw::s_instanceCount.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "WindowsMobileLibraries/KelGraphics/KelButtonPanel.h"
#include "platform/core/exceptions.h"
#include "tests/support/GraphicsFixture.h"

using testsupport::ContentFolder;
using testsupport::GraphicsTest;
using testsupport::Near;
using testsupport::SurfacePixels;

namespace {

// The back buffer is filled with this value before drawing, so a pixel still holding it was not
// painted.
constexpr std::uint32_t kSentinel = 0x00123456;

using PanelTest = GraphicsTest;

// Plain buttons of 10 x 10 side by side on row 0: button i at (20 i, 0).
void AddRow(CKelButtonPanel& panel, int count) {
    // Buttons 10 wide at a 20-pixel pitch leave x 10 to 19 between neighbours hitting nothing. A
    // failed ASSERT_TRUE returns only from this helper, not from the test.
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(panel.AddColorButton(CPoint(20 * i, 0), CSize(10, 10), RGB(10 * i, 0, 0), false));
}

TEST_F(PanelTest, ValuesAfterConstruction) {
    CKelButtonPanel panel;
    EXPECT_EQ(panel.GetCount(), 0);
    EXPECT_EQ(panel.m_frameColor, 0x000000FFu);
    EXPECT_EQ(panel.m_frameWidth, 12);
    EXPECT_FALSE(panel.m_framed);
    EXPECT_EQ(panel.m_fontHeight, 82);
    EXPECT_EQ(panel.m_lastHit, -1);
    EXPECT_TRUE(panel.m_showCaptions);
}

TEST_F(PanelTest, SetFrameStyleTurnsCaptionsBackOn) {
    CKelButtonPanel panel;
    panel.SetShowCaptions(false);
    panel.SetFrameStyle(0x005A5A5A, true);
    EXPECT_EQ(panel.m_frameColor, 0x005A5A5Au);
    EXPECT_TRUE(panel.m_framed);
    // SetFrameStyle turns captions back on even after SetShowCaptions(false).
    EXPECT_TRUE(panel.m_showCaptions);
    panel.SetFrameWidth(3);
    panel.SetFontHeight(20);
    EXPECT_EQ(panel.m_frameWidth, 3);
    EXPECT_EQ(panel.m_fontHeight, 20);
}

TEST_F(PanelTest, AddButtonPlacesAndStylesThePhoto) {
    m_content.Photo("P.jpg", 64, 48, 0x00C83232);
    struct Row {
        const char* what;
        CPoint at;
        CSize size;
        bool centred;
        CPoint position;
        CSize displaySize;
    };
    // When centred, the position is the given point minus half the requested size. For example,
    // (100, 100) minus (200 / 2, 150 / 2) gives (0, 25), and (0, 0) with size (-3, 5) gives (0 -
    // (-1), 0 - 2) = (1, -2). A negative width makes the shown size the picture's own 64 by 48.
    const Row rows[] = {
        {"top-left", CPoint(0, 135), CSize(480, 360), false, CPoint(0, 135), CSize(480, 360)},
        {"centred", CPoint(100, 100), CSize(200, 150), true, CPoint(0, 25), CSize(200, 150)},
        {"centred halves truncate toward zero", CPoint(0, 0), CSize(-3, 5), true, CPoint(1, -2), CSize(64, 48)},
        {"a negative width gives the picture's own size", CPoint(7, 8), CSize(-1, 10), false, CPoint(7, 8),
         CSize(64, 48)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CKelButtonPanel panel;
        panel.SetFrameStyle(0x00010203, true);
        panel.SetFrameWidth(5);
        ASSERT_TRUE(panel.AddButton(m_content.File("P.jpg"), row.at, row.size, row.centred));
        ASSERT_EQ(panel.GetCount(), 1);
        CKelImageButton* b = panel.GetButton(0);
        EXPECT_EQ(b->m_position, row.position);
        EXPECT_EQ(b->m_displaySize, row.displaySize);
        EXPECT_EQ(b->m_frameColor, 0x00010203u);
        EXPECT_EQ(b->m_frameWidth, 5);
        EXPECT_TRUE(b->m_framed);
    }
}

TEST_F(PanelTest, AddButtonPassesFontHeightAndCaptionChoice) {
    m_content.Photo("P.jpg", 200, 100, 0x00FFFFFF);
    // The caption text is read from the .txt file that sits beside the photo.
    m_content.Bytes("P.txt", "HH");
    for (bool show : {true, false}) {
        SCOPED_TRACE(show);
        CKelButtonPanel panel;
        panel.SetFontHeight(30);
        panel.SetShowCaptions(show);
        ASSERT_TRUE(panel.AddButton(m_content.File("P.jpg"), CPoint(0, 0), CSize(200, 100), false));
        CKelImageButton* b = panel.GetButton(0);
        EXPECT_EQ(b->m_fontHeight, 30);
        EXPECT_EQ(b->m_caption, CString(u"HH"));
        bool inked = false;
        // Pixels of 0x00010101 are taken as caption ink, so they appear only when captions are
        // shown.
        for (std::uint32_t p : SurfacePixels(b)) inked = inked || p == 0x00010101;
        EXPECT_EQ(inked, show);
    }
}

TEST_F(PanelTest, AddButtonThatFailsLeavesThePanelUnchanged) {
    m_content.Bytes("Bad.jpg", "not a photo");
    CKelButtonPanel panel;
    AddRow(panel, 1);
    const int before = CKelDirectDraw::s_instanceCount;
    EXPECT_FALSE(panel.AddButton(m_content.File("Missing.jpg"), CPoint(0, 0), CSize(10, 10), false));
    EXPECT_FALSE(panel.AddButton(m_content.File("Bad.jpg"), CPoint(0, 0), CSize(10, 10), false));
    EXPECT_EQ(panel.GetCount(), 1);
    // Neither failed add leaves a drawing object behind or a button in the panel.
    EXPECT_EQ(CKelDirectDraw::s_instanceCount, before);  // the failed buttons are gone
}

TEST_F(PanelTest, AddColorButtonKeepsTheButtonDefaultsAndIsFilled) {
    struct Row {
        const char* what;
        CPoint at;
        CSize size;
        bool centred;
        CPoint position;
    };
    const Row rows[] = {{"top-left", CPoint(0, 420), CSize(480, 220), false, CPoint(0, 420)},
                        {"centred", CPoint(100, 100), CSize(200, 150), true, CPoint(0, 25)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CKelButtonPanel panel;
        panel.SetFrameStyle(0x00010203, false);
        panel.SetFrameWidth(3);
        // A colour button ignores the panel's frame style and width. It is always framed, with
        // colour 0x005A5A5A and width 12.
        EXPECT_TRUE(panel.AddColorButton(row.at, row.size, 0x000000FF, row.centred));
        CKelImageButton* b = panel.GetButton(0);
        EXPECT_EQ(b->m_position, row.position);
        EXPECT_EQ(b->m_displaySize, row.size);
        EXPECT_EQ(b->GetSize(), row.size);
        EXPECT_TRUE(b->m_framed);
        EXPECT_EQ(b->m_frameColor, 0x005A5A5Au);
        EXPECT_EQ(b->m_frameWidth, 12);
        // COLORREF 0x000000FF holds red in its low byte, and the surface pixel holds red in bits
        // 16 to 23, hence 0x00FF0000.
        EXPECT_EQ(SurfacePixels(b), std::vector<std::uint32_t>(static_cast<std::size_t>(row.size.cx * row.size.cy),
                                                        0x00FF0000));  // red
    }
}

TEST_F(PanelTest, LoadSeriesRunsToTheFirstMissingNumberAndSkipsWhatCannotBeDecoded) {
    struct Row {
        const char* what;
        std::vector<int> photos;
        std::vector<int> undecodable;
        std::vector<int> loaded;  // the numbers that became buttons, in index order
        int end;                  // the first number whose file cannot be opened
    };
    // Numbers are tried from 1 upward. A file that cannot be opened ends the series and becomes
    // end; an undecodable file is listed as skipped and loading goes on. For example, photos 1 and
    // 3 with 2 undecodable give loaded {1, 3}, skipped {2} and end 4.
    const Row rows[] = {
        {"none", {}, {}, {}, 1},
        {"the first is missing", {2, 3}, {}, {}, 1},
        {"a gap ends the series", {1, 2, 3, 5}, {}, {1, 2, 3}, 4},
        {"one", {1}, {}, {1}, 2},
        {"an undecodable photo is skipped", {1, 3}, {2}, {1, 3}, 4},
        {"an undecodable first photo", {2}, {1}, {2}, 3},
        {"undecodable photos only", {}, {1, 2}, {}, 3},
        {"an undecodable photo before a gap", {1, 4}, {2}, {1}, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ContentFolder folder;
        for (int n : row.photos) folder.Photo("B" + IntText5(n).ToUtf8() + ".jpg", 8, 6, RGB(n, 0, 0));
        for (int n : row.undecodable) folder.Bytes("B" + IntText5(n).ToUtf8() + ".jpg", "garbage");
        CKelButtonPanel panel;
        const int count = static_cast<int>(row.loaded.size());
        EXPECT_EQ(panel.LoadSeries(folder.Folder() + _T("B"), CPoint(0, 0), CSize(480, 360)), count);
        ASSERT_EQ(panel.GetCount(), count);
        EXPECT_EQ(panel.GetSeriesReport().loaded, row.loaded);
        EXPECT_EQ(panel.GetSeriesReport().skipped, row.undecodable);
        EXPECT_EQ(panel.GetSeriesReport().end, row.end);
        for (int k = 0; k < count; ++k) {
            const int n = row.loaded[static_cast<std::size_t>(k)];
            EXPECT_EQ(panel.GetSeriesNumber(k), n);
            EXPECT_EQ(panel.GetImagePath(k), folder.File("B" + IntText5(n).ToUtf8() + ".jpg"));
            // Each button's sound path is its photo path with .wav in place of .jpg.
            EXPECT_EQ(panel.GetSoundPath(k), folder.File("B" + IntText5(n).ToUtf8() + ".wav"));
            EXPECT_EQ(panel.GetButton(k)->m_position, CPoint(0, 0));
            EXPECT_EQ(panel.GetButton(k)->m_displaySize, CSize(480, 360));
        }
    }
}

TEST_F(PanelTest, DrawDrawsTheRangeInIndexOrder) {
    struct Row {
        const char* what;
        int first, last;
        std::vector<int> shown;
    };
    // -1 as first means from button 0, -1 as last means through the final button, and a first past
    // last draws nothing.
    const Row rows[] = {{"all", -1, -1, {0, 1, 2, 3}},
                        {"only the third", 2, 2, {2}},
                        {"from the second on", 1, -1, {1, 2, 3}},
                        {"up to the second", -1, 1, {0, 1}},
                        {"an empty range", 3, 2, {}}};
    CKelButtonPanel panel;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(panel.AddColorButton(CPoint(20 * i, 0), CSize(10, 10), RGB(40 + i, 0, 0), false));
    // An overlapping fifth would cover the others: keep the four apart and unframed.
    for (int i = 0; i < 4; ++i) panel.GetButton(i)->m_framed = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FillBack(kSentinel);
        panel.Draw(row.first, row.last);
        const auto pixels = BackPixels();
        for (int i = 0; i < 4; ++i) {
            const bool shown = std::find(row.shown.begin(), row.shown.end(), i) != row.shown.end();
            // Samples the centre of button i at x = 20 i + 5, y = 5 in the 480-wide buffer. RGB(40
            // + i, 0, 0) appears there as (0x28 + i) << 16.
            EXPECT_EQ(pixels[static_cast<std::size_t>(20 * i + 5 + 5 * 480)], shown ? (0x00000028u + i) << 16 : kSentinel)
                << "button " << i;
        }
    }
}

TEST_F(PanelTest, DrawShowsTheHighestIndexOnTopAndNothingWhenEmpty) {
    CKelButtonPanel empty;
    FillBack(kSentinel);
    empty.Draw(-1, -1);
    empty.Draw(0, 0);
    // An empty panel draws nothing and throws nothing, even for Draw(0, 0).
    EXPECT_EQ(BackPixels(), std::vector<std::uint32_t>(480 * 640, kSentinel));

    CKelButtonPanel panel;
    panel.AddColorButton(CPoint(0, 0), CSize(10, 10), RGB(255, 0, 0), false);
    panel.AddColorButton(CPoint(5, 0), CSize(10, 10), RGB(0, 255, 0), false);
    panel.GetButton(0)->m_framed = panel.GetButton(1)->m_framed = false;
    panel.Draw(-1, -1);
    // Buttons 0 and 1 overlap at x 5 to 9. Drawing in index order leaves the later green button on
    // top at x = 7.
    EXPECT_EQ(BackPixels()[7], 0x0000FF00u);
    EXPECT_EQ(panel.HitTest(CPoint(7, 5)), 0);  // while the hit test gives the lower index
}

TEST_F(PanelTest, DrawBeyondTheLastButtonIsAnInvalidArgument) {
    CKelButtonPanel panel;
    AddRow(panel, 2);
    // With two buttons, any first or last of 2 or more throws.
    EXPECT_THROW(panel.Draw(0, 2), CInvalidArgException);
    EXPECT_THROW(panel.Draw(5, 5), CInvalidArgException);
}

TEST_F(PanelTest, HitTestEdgesAndMisses) {
    CKelButtonPanel panel;
    panel.AddColorButton(CPoint(10, 20), CSize(30, 40), 0, false);
    struct Row {
        CPoint at;
        int hit;
    };
    // The hit area takes in the left and top edges and leaves out the right and bottom ones. For
    // example, x runs from 10 to 39 and y from 20 to 59, so (39, 59) hits while (40, 30) and (20,
    // 60) miss.
    const Row rows[] = {{CPoint(10, 20), 0},  {CPoint(39, 59), 0},  {CPoint(40, 30), -1},
                        {CPoint(20, 60), -1}, {CPoint(9, 30), -1},  {CPoint(20, 19), -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.at.x << "," << row.at.y);
        EXPECT_EQ(panel.HitTest(row.at), row.hit);
    }
}

TEST_F(PanelTest, SelectAtRemembersOnlyHits) {
    CKelButtonPanel panel;
    AddRow(panel, 3);
    // SelectAt returns the hit index, and it updates m_lastHit only when something was hit.
    EXPECT_EQ(panel.SelectAt(CPoint(45, 5)), 2);
    EXPECT_EQ(panel.m_lastHit, 2);
    EXPECT_EQ(panel.SelectAt(CPoint(15, 5)), -1);  // between buttons 0 and 1
    EXPECT_EQ(panel.m_lastHit, 2);
    EXPECT_EQ(panel.SelectAt(CPoint(0, 0)), 0);
    EXPECT_EQ(panel.m_lastHit, 0);
}

TEST_F(PanelTest, HitTestExtraLooksAtButtonsFourAndFiveOnly) {
    CKelButtonPanel panel;
    AddRow(panel, 6);
    panel.GetButton(0)->m_position = CPoint(80, 0);  // on top of button 4: not looked at
    // Only indices 4 and 5 are examined, so button 0 moved over button 4 changes nothing.
    EXPECT_EQ(panel.HitTestExtra(CPoint(85, 5)), 4);
    EXPECT_EQ(panel.HitTestExtra(CPoint(105, 5)), 5);
    EXPECT_EQ(panel.HitTestExtra(CPoint(5, 5)), -1);

    CKelButtonPanel small;
    AddRow(small, 5);
    // Fewer than six buttons makes HitTestExtra throw.
    EXPECT_THROW(small.HitTestExtra(CPoint(5, 5)), CInvalidArgException);
}

TEST_F(PanelTest, ToggleSelectAmongTheFirstFour) {
    CKelButtonPanel panel;
    panel.SetFrameStyle(0x00111111, true);
    AddRow(panel, 5);
    const COLORREF c = 0x0000FF00;
    auto colours = [&] {
        std::vector<COLORREF> out;
        for (int i = 0; i < 5; ++i) out.push_back(panel.GetButton(i)->m_frameColor);
        return out;
    };
    const COLORREF p = 0x00111111;
    const COLORREF d = 0x005A5A5A;  // button 4 keeps its own default
    // Selecting one of buttons 0 to 3 gives it colour c and deselects the others, which take the
    // panel colour p. Toggling the selected button again deselects it and returns false, and -1
    // deselects all four and returns false. Button 4 is never touched.
    EXPECT_TRUE(panel.ToggleSelect(1, c));
    EXPECT_EQ(colours(), (std::vector<COLORREF>{p, c, p, p, d}));
    EXPECT_TRUE(panel.GetButton(1)->m_selected);
    EXPECT_TRUE(panel.ToggleSelect(3, c));
    EXPECT_EQ(colours(), (std::vector<COLORREF>{p, p, p, c, d}));
    EXPECT_FALSE(panel.GetButton(1)->m_selected);
    EXPECT_FALSE(panel.ToggleSelect(3, c));
    EXPECT_EQ(colours(), (std::vector<COLORREF>{p, p, p, p, d}));
    EXPECT_FALSE(panel.GetButton(3)->m_selected);
    EXPECT_TRUE(panel.ToggleSelect(0, c));
    EXPECT_FALSE(panel.ToggleSelect(-1, c));
    EXPECT_EQ(colours(), (std::vector<COLORREF>{p, p, p, p, d}));
    EXPECT_FALSE(panel.GetButton(0)->m_selected);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(panel.GetButton(i)->m_framed);

    CKelButtonPanel three;
    AddRow(three, 3);
    // Fewer than four buttons throws, even for -1.
    EXPECT_THROW(three.ToggleSelect(0, c), CInvalidArgException);
    EXPECT_THROW(three.ToggleSelect(-1, c), CInvalidArgException);
}

TEST_F(PanelTest, HighlightFramesOneOfTheFirstFour) {
    CKelButtonPanel panel;
    AddRow(panel, 5);
    panel.Highlight(2, 0x0000FF00);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(panel.GetButton(i)->m_framed, i == 2);
        // Only the highlighted button is framed, in the given colour. The other three of the first
        // four are unframed and given 0x00FF0000.
        EXPECT_EQ(panel.GetButton(i)->m_frameColor, i == 2 ? 0x0000FF00u : 0x00FF0000u);
    }
    EXPECT_TRUE(panel.GetButton(4)->m_framed);
    panel.Highlight(-1, 0x0000FF00);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(panel.GetButton(i)->m_framed);

    CKelButtonPanel three;
    AddRow(three, 3);
    // Fewer than four buttons throws, even for -1.
    EXPECT_THROW(three.Highlight(-1, 0), CInvalidArgException);
}

TEST_F(PanelTest, GettersCompareOnlyAgainstTheCount) {
    m_content.Photo("P.Jpg", 8, 6, 0);
    CKelButtonPanel panel;
    ASSERT_TRUE(panel.AddButton(m_content.File("P.Jpg"), CPoint(0, 0), CSize(8, 6), false));
    // The photo was added as P.Jpg, yet the expected paths are built from the stem with lower-case
    // extensions.
    EXPECT_EQ(panel.GetImagePath(0), m_content.File("P.jpg"));
    EXPECT_EQ(panel.GetSoundPath(0), m_content.File("P.wav"));
    EXPECT_EQ(panel.GetTextPath(0), m_content.File("P.txt"));
    EXPECT_TRUE(panel.GetImagePath(1).IsEmpty());
    EXPECT_TRUE(panel.GetSoundPath(1).IsEmpty());
    EXPECT_TRUE(panel.GetTextPath(7).IsEmpty());
    // An index at or past the count gives an empty path or a null button, and SetSoundPath does
    // nothing; a negative index throws.
    EXPECT_EQ(panel.GetButton(1), nullptr);
    panel.SetSoundPath(1, _T("x.wav"));  // nothing
    panel.SetSoundPath(0, _T("y.wav"));
    EXPECT_EQ(panel.GetSoundPath(0), CString(u"y.wav"));
    EXPECT_THROW(panel.GetButton(-1), CInvalidArgException);
    EXPECT_THROW(panel.GetImagePath(-1), CInvalidArgException);
    EXPECT_THROW(panel.GetSoundPath(-1), CInvalidArgException);
    EXPECT_THROW(panel.GetTextPath(-1), CInvalidArgException);
    EXPECT_THROW(panel.SetSoundPath(-1, _T("z.wav")), CInvalidArgException);
}

TEST_F(PanelTest, StyleChangesDoNotRestyleButtonsAlreadyAdded) {
    m_content.Photo("P.jpg", 8, 6, 0);
    CKelButtonPanel panel;
    panel.SetFrameStyle(0x00000011, true);
    ASSERT_TRUE(panel.AddButton(m_content.File("P.jpg"), CPoint(0, 0), CSize(8, 6), false));
    panel.SetFrameStyle(0x00000022, false);
    panel.SetFrameWidth(2);
    ASSERT_TRUE(panel.AddButton(m_content.File("P.jpg"), CPoint(0, 0), CSize(8, 6), false));
    EXPECT_EQ(panel.GetButton(0)->m_frameColor, 0x00000011u);
    EXPECT_TRUE(panel.GetButton(0)->m_framed);
    // Button 0 keeps the default width of 12 because SetFrameWidth(2) came after it was added.
    EXPECT_EQ(panel.GetButton(0)->m_frameWidth, 12);
    EXPECT_EQ(panel.GetButton(1)->m_frameColor, 0x00000022u);
    EXPECT_FALSE(panel.GetButton(1)->m_framed);
    EXPECT_EQ(panel.GetButton(1)->m_frameWidth, 2);
}

TEST_F(PanelTest, DestructorDeletesEveryButton) {
    m_content.Photo("P.jpg", 8, 6, 0);
    const int before = CKelDirectDraw::s_instanceCount;
    {
        CKelButtonPanel panel;
        AddRow(panel, 3);
        ASSERT_TRUE(panel.AddButton(m_content.File("P.jpg"), CPoint(0, 0), CSize(8, 6), false));
        // Each button, photo or colour, accounts for one CKelDirectDraw instance.
        EXPECT_EQ(CKelDirectDraw::s_instanceCount, before + 4);
    }
    // Destroying the panel releases the instances of all four buttons.
    EXPECT_EQ(CKelDirectDraw::s_instanceCount, before);
}

}  // namespace
