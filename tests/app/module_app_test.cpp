// The whole program on content folders of its own, started headless as its entry starts it:
// the screens it composes, the random order its taps walk, and the sounds on its timers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "WindowsMobileLibraries/KelGraphics/KelButtonPanel.h"
#include "WindowsMobileLibraries/KelModules/KelVamoraModule.h"
#include "platform/core/clock.h"
#include "platform/sound/sound.h"
#include "platform/system/system.h"
#include "platform/win/win.h"
#include "tests/support/Golden.h"
#include "tests/support/images/image_files.h"
#include "tests/support/ModuleAppFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

constexpr std::uint32_t kTitleFill = 0x00B4B4FF;     // 180, 180, 255
constexpr std::uint32_t kActivityFill = 0x0078FF78;  // 120, 255, 120
constexpr std::uint32_t kRed = 0x00FF0000;
constexpr std::uint32_t kGrey = 0x005A5A5A;

std::string Name(const char* prefix, int n, const char* extension) {
    return prefix + IntText5(n).ToUtf8() + extension;
}

// Activities 1..n, photo k in colours[k-1], with captions and sounds; a title photo and sounds.
void MakeContent(const ContentFolder& c, const std::vector<RgbPixel>& colours) {
    c.TwoColourPhoto("TitlePhoto.Jpg", 320, 240, 0x00FFD700, 0x00FF8C00);
    c.Bytes("TitlePhoto.txt", "Hej!");
    c.Sound("TitleSound.wav");
    c.Sound("NuGörViDet.wav");
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const int n = static_cast<int>(i) + 1;
        c.Photo(Name("B", n, ".jpg"), 64, 48, colours[i]);
        c.Bytes(Name("B", n, ".txt"), "Aktivitet " + std::to_string(n));
        c.Sound(Name("B", n, ".wav"));
    }
}

const std::vector<RgbPixel> kThree = {0x00C03030, 0x003030C0, 0x00C0C030};
// The photos are JPEGs of flat colours: the decoder's colour conversion moves a channel by up to 3.
constexpr int kJpegTolerance = 3;

// Which activity photo (by index) the screen shows at its centre, -1 for none of them.
int ShownActivity(const Screen& s, const std::vector<RgbPixel>& colours) {
    for (std::size_t k = 0; k < colours.size(); ++k)
        if (Near(s.At(240, 180), colours[k], kJpegTolerance)) return static_cast<int>(k);
    return -1;
}

bool IsTitleScreen(const Screen& s) { return s.At(400, 20) == kTitleFill && s.At(240, 600) == kTitleFill; }

TEST(ModuleApp, StartShowsTheTitleScreen) {
    if (!InOwnFolder([](const ContentFolder& c) { MakeContent(c, kThree); })) return;
    RunningApp app;
    ASSERT_NE(app.module, nullptr);
    EXPECT_EQ(app.module->m_strFolder, app.view->m_strProgramFolder + _T("UserData") + kPathSeparator);
    EXPECT_EQ(app.module->m_pDirectDraw, app.view->m_pDirectDraw);
    EXPECT_EQ(app.module->m_nCount, 3);

    const Screen s = ReadScreen();
    ASSERT_EQ(s.width, 480);
    ASSERT_EQ(s.height, 640);
    // The fill above and below the photo, with the two lines of text on it.
    EXPECT_EQ(s.At(470, 5), kTitleFill);
    EXPECT_EQ(s.At(470, 120), kTitleFill);
    EXPECT_TRUE(AllIn(s, CRect(0, 502, 480, 640), kTitleFill));
    const Box title = InkBox(s, CRect(0, 0, 480, 78), kTitleFill);
    ASSERT_FALSE(title.Empty());
    EXPECT_GE(title.left, 10);
    EXPECT_GE(title.top, 30);
    const Box subtitle = InkBox(s, CRect(0, 80, 480, 128), kTitleFill);
    ASSERT_FALSE(subtitle.Empty());
    EXPECT_GE(subtitle.left, 15);
    EXPECT_GE(subtitle.top, 80);
    EXPECT_LT(subtitle.bottom, 80 + 20);
    // The photo, scaled to 480 x 360 at (0, 135), left half and right half, in its grey frame.
    EXPECT_TRUE(Near(s.At(60, 200), 0x00FFD700, kJpegTolerance));
    EXPECT_TRUE(Near(s.At(420, 430), 0x00FF8C00, kJpegTolerance));
    for (CPoint frame : {CPoint(240, 135), CPoint(240, 495), CPoint(2, 300), CPoint(477, 300)}) {
        SCOPED_TRACE(testing::Message() << frame.x << "," << frame.y);
        EXPECT_EQ(s.At(frame.x, frame.y), kGrey);
    }
    // The title caption, rendered into the photo, lies about its middle.
    const Box caption = InkBox(s, CRect(20, 160, 460, 470), s.At(60, 200));
    EXPECT_FALSE(caption.Empty());

    EXPECT_TRUE(testsupport::ExpectMatchesGolden("app/title_screen", s));
}

TEST(ModuleApp, AnUpperTapShowsTheActivityScreen) {
    if (!InOwnFolder([](const ContentFolder& c) { MakeContent(c, kThree); })) return;
    RunningApp app(SecondGiving({2, 0, 1}));
    app.Tap(240, 100);
    const Screen s = ReadScreen();
    ASSERT_EQ(ShownActivity(s, kThree), 2);
    // The photo at (0, 0), 480 x 360, framed; the fill around the caption.
    EXPECT_TRUE(Near(s.At(20, 20), kThree[2], kJpegTolerance));
    EXPECT_TRUE(Near(s.At(460, 340), kThree[2], kJpegTolerance));
    EXPECT_EQ(s.At(240, 2), kGrey);
    EXPECT_EQ(s.At(240, 360), kGrey);
    EXPECT_EQ(s.At(470, 380), kActivityFill);
    // The caption from (10, 372), between the photo's frame and the bar's.
    const Box caption = InkBox(s, CRect(0, 367, 480, 413), kActivityFill);
    ASSERT_FALSE(caption.Empty());
    EXPECT_GE(caption.left, 10);
    EXPECT_LT(caption.left, 20);
    EXPECT_GE(caption.top, 372);
    // The red bar from row 420 to the bottom, framed.
    EXPECT_EQ(s.At(240, 420), kGrey);
    EXPECT_TRUE(AllIn(s, CRect(7, 427, 473, 633), kRed));
    EXPECT_EQ(s.At(240, 639), kGrey);
    EXPECT_EQ(std::count(s.pixels.begin(), s.pixels.end(), kTitleFill), 0);  // the title layer is covered

    EXPECT_TRUE(testsupport::ExpectMatchesGolden("app/activity_screen", s));
}

// A phone's photo of 12 megapixels keeps only what its place shows: the screen is the stretched
// copy of the whole photo, as it always was.
TEST(ModuleApp, ATwelveMegapixelPhotoShowsInItsPlace) {
    if (!InOwnFolder([](const ContentFolder& c) {
            MakeContent(c, kThree);
            const std::vector<std::uint8_t> photo = testsupport::EncodeJpeg(testsupport::Pattern(4000, 3000, 8));
            c.Bytes("B00003.jpg", std::string(photo.begin(), photo.end()));
            c.Bytes("B00003.txt", "Tolv megapixlar");
        }))
        return;
    RunningApp app(SecondGiving({2, 0, 1}));
    CKelImageButton* button = app.module->m_pSeriesPanel->GetButton(2);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetSize(), CSize(480, 360));
    app.Tap(240, 100);
    EXPECT_TRUE(testsupport::ExpectMatchesGolden("app/activity_12mp", ReadScreen()));
}

TEST(ModuleApp, TapsWalkTheRandomOrder) {
    if (!InOwnFolder([](const ContentFolder& c) { MakeContent(c, kThree); })) return;
    RunningApp app(SecondGiving({2, 0, 1}));
    struct Step {
        int y;
        int shown;  // -1: the title screen
    };
    const Step steps[] = {{100, 2}, {500, -1}, {100, 0}, {500, -1}, {100, 1}, {500, -1}, {100, 2}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "tap at y " << step.y << ", expecting " << step.shown);
        app.Tap(240, step.y);
        const Screen s = ReadScreen();
        if (step.shown < 0) {
            EXPECT_TRUE(IsTitleScreen(s));
        } else {
            EXPECT_EQ(ShownActivity(s, kThree), step.shown);
        }
    }
}

TEST(ModuleApp, TheLowerRegionBeginsAtRow420) {
    if (!InOwnFolder([](const ContentFolder& c) { MakeContent(c, kThree); })) return;
    RunningApp app;
    const Screen start = ReadScreen();
    app.Tap(240, 420);  // the lower region of the title screen: the screen stays
    EXPECT_EQ(ReadScreen().pixels, start.pixels);
    app.Tap(240, 419);
    const Screen activity = ReadScreen();
    EXPECT_NE(ShownActivity(activity, kThree), -1);
    app.Tap(240, 419);  // the photo's region: a confirmation, no new screen
    EXPECT_EQ(ReadScreen().pixels, activity.pixels);
    EXPECT_EQ(app.TakeSounds(), (Sounds{{"NuGörViDet.wav", 0}}));
    app.Tap(240, 420);
    EXPECT_TRUE(IsTitleScreen(ReadScreen()));
}

TEST(ModuleApp, SoundsRunOnTheTimersAfterEachPaint) {
    if (!InOwnFolder([](const ContentFolder& c) {
            MakeContent(c, kThree);
            fs::remove(c.Path() / "B00001.wav");  // activity 1 has only its L sound
            c.Sound("L00001.wav");
        }))
        return;
    RunningApp app(SecondGiving({2, 0, 1}));
    app.MarkTime();  // the first paint happened at start
    platform::RunFor(17000);
    EXPECT_EQ(app.TakeSounds(), (Sounds{{"TitleSound.wav", 1000}, {"TitleSound.wav", 9000}, {"TitleSound.wav", 17000}}));

    app.Tap(240, 100);
    platform::RunFor(40200);
    EXPECT_EQ(app.TakeSounds(), (Sounds{{"B00003.wav", 200}, {"B00003.wav", 20200}, {"B00003.wav", 40200}}));

    // The confirmation comes at once; the activity sound waits for the next paint.
    app.Tap(240, 100);
    platform::RunFor(45000);
    EXPECT_EQ(app.TakeSounds(), (Sounds{{"NuGörViDet.wav", 0}}));

    // On the title screen a lower tap only stops the title sound.
    app.Tap(240, 500);
    platform::RunFor(1000);
    EXPECT_EQ(app.TakeSounds(), (Sounds{{"TitleSound.wav", 1000}}));
    app.Tap(240, 500);
    platform::RunFor(30000);
    EXPECT_TRUE(app.TakeSounds().empty());

    // The next activity, index 0, has only its L sound.
    app.Tap(240, 100);
    platform::RunFor(200);
    EXPECT_EQ(app.TakeSounds(), (Sounds{{"L00001.wav", 200}}));
}

TEST(ModuleApp, AStaleTimerFiresWithoutEffect) {
    if (!InOwnFolder([](const ContentFolder& c) { MakeContent(c, kThree); })) return;
    RunningApp app;
    const Screen before = ReadScreen();
    const UINT recorded = app.module->m_nTimerID;
    const UINT_PTR stale = SetTimer(nullptr, 0, 300, TimerProc);
    app.MarkTime();
    platform::RunFor(2000);
    EXPECT_EQ(app.TakeSounds(), (Sounds{{"TitleSound.wav", 1000}}));
    EXPECT_NE(app.module->m_nTimerID, recorded);  // the chain went on by itself
    EXPECT_TRUE(KillTimer(nullptr, stale));
    EXPECT_EQ(ReadScreen().pixels, before.pixels);
}

TEST(ModuleApp, OnAWideScreenThePhotoCoversTheCaption) {
    if (!InOwnFolder([](const ContentFolder& c) { MakeContent(c, kThree); })) return;
    RunningApp app(SecondGiving({2, 0, 1}), "640x480");
    // The title photo, 640 x 480 from row 135, is cut at the screen's bottom, not left out.
    const Screen title = ReadScreen();
    EXPECT_TRUE(Near(title.At(100, 300), 0x00FFD700, kJpegTolerance)) << std::hex << title.At(100, 300);
    EXPECT_TRUE(Near(title.At(100, 479), 0x00FFD700, kJpegTolerance)) << std::hex << title.At(100, 479);
    EXPECT_TRUE(Near(title.At(540, 479), 0x00FF8C00, kJpegTolerance)) << std::hex << title.At(540, 479);
    app.Tap(320, 100);
    const Screen s = ReadScreen();
    ASSERT_EQ(s.width, 640);
    // The photo is 640 x 480: it reaches past row 372, and the bar (drawn after it) from 420.
    EXPECT_TRUE(Near(s.At(320, 200), kThree[2], kJpegTolerance));
    const Box caption = InkBox(s, CRect(20, 372, 620, 410), s.At(320, 390));
    EXPECT_TRUE(caption.Empty());
    EXPECT_TRUE(Near(s.At(320, 390), kThree[2], kJpegTolerance));
    EXPECT_EQ(s.At(320, 450), kRed);
}

TEST(ModuleApp, OnA420RowScreenTheBarHasNoHeightAndEveryTapIsUpper) {
    if (!InOwnFolder([](const ContentFolder& c) { MakeContent(c, kThree); })) return;
    RunningApp app(SecondGiving({2, 0, 1}), "480x420");
    app.assertionsExpected = true;  // the bar's surface of no height cannot be made
    app.Tap(240, 100);
    const Screen s = ReadScreen();
    ASSERT_EQ(s.height, 420);
    EXPECT_EQ(ShownActivity(s, kThree), 2);
    EXPECT_FALSE(InkBox(s, CRect(0, 367, 480, 412), kActivityFill).Empty());  // the caption shows
    EXPECT_EQ(std::count(s.pixels.begin(), s.pixels.end(), kRed), 0);
    // The lowest row is still above the bar: a tap there confirms and leaves the activity.
    app.TakeSounds();
    app.Tap(240, 419);
    EXPECT_EQ(app.module->m_nState, CKelVamoraModule::STATE_SUGGESTION);
    EXPECT_EQ(app.TakeSounds(), (Sounds{{"NuGörViDet.wav", 0}}));
    EXPECT_EQ(ReadScreen().pixels, s.pixels);
}

TEST(ModuleApp, WithoutActivitiesTheTitleScreenStays) {
    if (!InOwnFolder([](const ContentFolder& c) { MakeContent(c, {}); })) return;
    RunningApp app;
    ASSERT_EQ(app.module->m_nCount, 0);
    const Screen title = ReadScreen();
    EXPECT_TRUE(IsTitleScreen(title));
    app.Tap(240, 100);
    EXPECT_EQ(app.module->m_nState, CKelVamoraModule::STATE_TITLE);
    EXPECT_EQ(ReadScreen().pixels, title.pixels);
    // The title sound goes on as before the tap; only a tap on the lower region stops it.
    platform::RunFor(20000);
    const Sounds heard = app.TakeSounds();
    EXPECT_GE(heard.size(), 2u);
    for (const auto& sound : heard) EXPECT_EQ(sound.first, "TitleSound.wav");
    app.Tap(240, 500);
    platform::RunFor(20000);
    EXPECT_TRUE(app.TakeSounds().empty());
}

TEST(ModuleApp, AnUndecodablePhotoIsSkippedAndTheButtonsKeepTheirOwnNumbers) {
    if (!InOwnFolder([](const ContentFolder& c) {
            MakeContent(c, kThree);
            c.Bytes("B00002.jpg", "this is no photo");
            fs::remove(c.Path() / "B00003.wav");  // activity 3 has only its L sound
            c.Sound("L00003.wav");
        }))
        return;
    RunningApp app(SecondGiving({1, 0}));
    ASSERT_EQ(app.module->m_nCount, 2);
    ASSERT_EQ(app.module->m_pSeriesPanel->GetCount(), 2);
    // Index 1 is photo 3, with the caption and the sound of number 3.
    const struct {
        int photo;
        const char* sound;
    } shown[] = {{2, "L00003.wav"}, {0, "B00001.wav"}};
    for (const auto& expected : shown) {
        SCOPED_TRACE(expected.sound);
        app.Tap(240, 100);
        const Screen s = ReadScreen();
        EXPECT_EQ(ShownActivity(s, kThree), expected.photo);
        EXPECT_FALSE(InkBox(s, CRect(0, 367, 480, 413), kActivityFill).Empty());
        platform::RunFor(200);
        EXPECT_EQ(app.TakeSounds(), (Sounds{{expected.sound, 200}}));
        app.Tap(240, 500);
        app.TakeSounds();
    }
    EXPECT_EQ(app.module->m_pSeriesPanel->GetButton(1)->m_caption, CString(_T("Aktivitet 3")));
}

TEST(ModuleApp, CaptionsInUtf8AndWindows1252DrawTheSameScreen) {
    if (!InOwnFolder([](const ContentFolder& c) {
            MakeContent(c, {0x00C03030, 0x00C03030});
            c.Bytes("B00001.txt", "Gå ut och gå, äta");
            c.Bytes("B00002.txt", "G\xE5 ut och g\xE5, \xE4ta");
        }))
        return;
    RunningApp app(SecondGiving({0, 1}));
    app.Tap(240, 100);
    const Screen first = ReadScreen();
    app.Tap(240, 500);
    app.Tap(240, 100);
    const Screen second = ReadScreen();
    EXPECT_EQ(app.module->m_arrOrder[app.module->m_nCurrent], 1);
    EXPECT_FALSE(InkBox(first, CRect(0, 367, 480, 413), kActivityFill).Empty());
    EXPECT_EQ(first.pixels, second.pixels);
}

}  // namespace

namespace {

// The bundled sample content, as the README's run command shows it: every activity has a photo
// and a caption that fits under it, every sound it names plays, and one activity has only its L
// sound. The screens go to the test output for a look.
TEST(SampleContent, EveryActivityShowsAPhotoAndACaptionAndIsHeard) {
    if (!InOwnFolder([](const ContentFolder& c) {
            for (const auto& entry : fs::directory_iterator(VAMORA_SAMPLE_DIR))
                fs::copy_file(entry.path(), c.Path() / entry.path().filename());
        }))
        return;
    RunningApp app;
    ASSERT_NE(app.module, nullptr);
    const int n = app.module->m_nCount;
    EXPECT_GE(n, 3);
    const fs::path shots = testsupport::CurrentGoldenDirs().output.parent_path() / "sample";
    fs::create_directories(shots);
    testsupport::WritePng(shots / "title.png", ReadScreen());
    app.MarkTime();
    platform::RunFor(1000);
    const Sounds title = app.TakeSounds();
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(title[0].first, "TitleSound.wav");
    platform::sound::WaitIdle();

    int onlyL = 0;
    for (int i = 0; i < n; ++i) {
        const int activity = app.module->m_arrOrder[i] + 1;
        SCOPED_TRACE(testing::Message() << "activity " << activity);
        app.Tap(240, 100);
        const Screen s = ReadScreen();
        testsupport::WritePng(shots / ("activity-" + std::to_string(activity) + ".png"), s);
        // A photo, not an empty frame: more than one colour inside it.
        EXPECT_FALSE(AllIn(s, CRect(20, 20, 460, 340), s.At(20, 20)));
        // The caption is one line, under the photo, ending before the screen does: a second line
        // would lie under the bar.
        const CString text = app.module->m_pSeriesPanel->GetButton(activity - 1)->m_caption;
        EXPECT_LT(text.Find(u'\n'), 0);
        EXPECT_LT(text.Find(u'\r'), 0);
        const Box caption = InkBox(s, CRect(0, 367, 480, 413), kActivityFill);
        ASSERT_FALSE(caption.Empty());
        EXPECT_LT(caption.right, 470);
        platform::RunFor(200);
        app.Tap(240, 100);  // the confirmation
        const auto records = platform::sound::Record();
        ASSERT_EQ(records.size(), 2u);
        const std::string played = records[0].path.substr(records[0].path.find_last_of('/') + 1);
        EXPECT_EQ(played.substr(1), IntText5(activity).ToUtf8() + ".wav");
        onlyL += played[0] == 'L' ? 1 : 0;
        for (const auto& r : records) EXPECT_TRUE(r.played) << r.path;
        app.TakeSounds();
        app.Tap(240, 500);
        app.TakeSounds();
    }
    EXPECT_EQ(onlyL, 1);
}

}  // namespace
