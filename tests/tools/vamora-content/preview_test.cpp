// vamora-content preview: every screen it saves is, pixel for pixel, the frame the program itself
// presents for the same content and screen size.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "WindowsMobileLibraries/KelGraphics/KelButtonPanel.h"
#include "WindowsMobileLibraries/KelGraphics/KelImageButton.h"
#include "tests/support/ModuleAppFixture.h"
#include "tests/tools/vamora-content/ToolFixtures.h"
#include "platform/device/png.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ContentFolder;
using testsupport::InOwnFolder;
using testsupport::RunningApp;

// Three activity photos are made, B00001 to B00003 as numbered by IntText5, with widths 64, 80 and
// 96 (64 + 16 * i) so no two screens look alike; each caption holds a non-ASCII letter, and the
// title has its own photo, caption and sound.
void MakeContent(const ContentFolder& c) {
    c.TwoColourPhoto("TitlePhoto.Jpg", 320, 240, 0x00FFD700, 0x00FF8C00);
    c.Bytes("TitlePhoto.txt", "Hej!");
    c.Sound("TitleSound.wav");
    const std::vector<testsupport::RgbPixel> colours = {0x00C03030, 0x003030C0, 0x00C0C030};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const std::string n = IntText5(static_cast<int>(i) + 1).ToUtf8();
        c.TwoColourPhoto("B" + n + ".jpg", 64 + 16 * static_cast<int>(i), 48, colours[i], 0x00FFFFFF);
        c.Bytes("B" + n + ".txt", "Aktivitet " + std::to_string(i + 1) + " å");
    }
    c.Sound("L00002.wav");
}

// Differing pixels between a saved screen and the device screen.
int Differences(const vamora_content::Picture& saved, const testsupport::Screen& screen) {
    // A size mismatch returns -1 rather than a count, so a screen saved at the wrong size can
    // never pass as having zero differing pixels.
    if (saved.width != screen.width || saved.height != screen.height) return -1;
    int n = 0;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) n += saved.At(x, y) != screen.At(x, y);
    return n;
}

void ExpectPreviewMatchesTheProgram(const char* screen) {
    // The content is read from UserData in the program folder, and the screens go to a sibling
    // "screens" folder, outside the content as the tool requires.
    const fs::path folder = fs::path(GetProgramFolder().ToUtf8()) / "UserData";
    const fs::path out = fs::path(GetProgramFolder().ToUtf8()) / "screens";
    // The tool runs first with the same WxH screen text the app is later started with, so both
    // frames are drawn at one size.
    const auto run = tooltest::RunTool({"preview", folder.string(), out.string(), "--screen", screen});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // Three activities must be loaded, matching the three B photos MakeContent writes; otherwise
    // the walk below would compare the wrong screens.
    RunningApp app(1'700'000'000, screen);
    ASSERT_NE(app.module, nullptr);
    ASSERT_EQ(app.module->m_nCount, 3);
    // A missing or unreadable PNG records a failure and yields an empty Picture, so the remaining
    // screens are still compared.
    auto saved = [&](const std::string& name) {
        auto p = platform::png::Read((out / (name + ".png")).string());
        EXPECT_TRUE(p) << name;
        return p ? *p : vamora_content::Picture{};
    };
    // The app starts on the title, so it is compared before any tap.
    EXPECT_EQ(Differences(saved("title"), testsupport::ReadScreen()), 0) << "title";
    // Through the order as a person taps it: each activity, then back to the title.
    const int barY = app.module->m_nLowerY;
    for (int i = 0; i < app.module->m_nCount; ++i) {
        app.Tap(5, 5);
        // m_arrOrder maps step i to the button shown; the saved file is named after that button's
        // base name with its folder stripped, e.g. ".../B00002" gives "B00002", and with no '/'
        // npos + 1 wraps to 0, keeping the whole name.
        const int k = app.module->m_arrOrder[i];
        const std::string name = app.module->m_pSeriesPanel->GetButton(k)->m_baseName.ToUtf8();
        const std::string base = name.substr(name.find_last_of('/') + 1);
        EXPECT_EQ(Differences(saved(base), testsupport::ReadScreen()), 0) << base;
        app.Tap(5, barY + 5);
    }
    // Only the contact sheet's existence is checked, not its pixels.
    EXPECT_TRUE(fs::exists(out / "contact-sheet.png"));
}

TEST(PreviewTest, EveryScreenIsTheProgramsOwnFrame) {
    // When InOwnFolder returns false the test ends here without failing.
    if (!InOwnFolder(MakeContent)) return;
    ExpectPreviewMatchesTheProgram("480x640");
}

TEST(PreviewTest, EveryScreenIsTheProgramsOwnFrameAtAnotherSize) {
    if (!InOwnFolder(MakeContent)) return;
    ExpectPreviewMatchesTheProgram("640x480");
}

// Screens that cannot be written are said as such, not as content the program could not show.
TEST(PreviewTest, ScreensThatCannotBeWrittenAreSaidForWhatTheyAre) {
    ContentFolder content;
    content.Photo("TitlePhoto.Jpg", 64, 48, 0x00FFD700);
    content.Photo("B00001.jpg", 64, 48, 0x00808080);
    // The process id keeps parallel runs from sharing one output folder.
    const fs::path out = content.Path().parent_path() / ("screens-" + std::to_string(getpid()));
    // A directory named title.png makes writing the first screen fail while the content stays
    // valid.
    fs::create_directories(out / "title.png");  // a folder where the picture goes
    const auto run = tooltest::RunTool({"preview", content.Path().string(), out.string()});
    // The folder is removed before the checks so nothing is left behind whatever they find.
    fs::remove_all(out);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("the screens cannot be written into " + out.string()), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("could not show"), std::string::npos) << run.err;
}

// The screens never go among the content's files: not into the folder shown (a version whose
// files the later versions share) nor below it, nor among the versions kept.
TEST(PreviewTest, ScreensAreNeverWrittenIntoTheContent) {
    // The content sits in root/UserData, and init is expected to keep version 000001 under
    // root/versions, as the listing below shows.
    ContentFolder root;
    const fs::path content = root.Path() / "UserData";
    fs::create_directories(content);
    ContentFolder photos(content);
    photos.Photo("TitlePhoto.Jpg", 64, 48, 0x00FFD700);
    photos.Photo("B00001.jpg", 64, 48, 0x00808080);
    const auto init = tooltest::RunTool({"init", content.string()});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    // Each target is refused: the content itself, a folder below it, the versions folder and a
    // kept version.
    const std::vector<fs::path> outs = {content, content / "screens", root.Path() / "versions",
                                        root.Path() / "versions" / "000001"};
    for (const fs::path& out : outs) {
        SCOPED_TRACE(out);
        const auto run = tooltest::RunTool({"preview", content.string(), out.string()});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("it is the content folder"), std::string::npos) << run.err;
        // The version's listing is checked after every refused run, so any stray screen written
        // there fails the case that wrote it.
        EXPECT_EQ(tooltest::Listing(root.Path() / "versions" / "000001"),
                  (std::vector<std::string>{".vamora-manifest", "B00001.jpg", "TitlePhoto.Jpg"}));
    }
}

TEST(PreviewTest, AFolderThatCannotBeReadIsRefused) {
    const fs::path none = fs::temp_directory_path() / "vamora-content-no-such-folder";
    const auto run = tooltest::RunTool({"preview", none.string(), (none / "out").string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("cannot be read"), std::string::npos) << run.err;
}

}  // namespace
