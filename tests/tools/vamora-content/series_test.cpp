// The tool's series against the program's own loading of the same folder: the panel that loads
// the activities and the tool's check must find the same numbers shown, skipped and ending it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "WindowsMobileLibraries/KelGraphics/KelButtonPanel.h"
#include "tests/support/GraphicsFixture.h"
#include "tests/tools/vamora-content/ToolFixtures.h"
#include "tools/vamora-content/folder.h"
#include "tools/vamora-content/photo.h"

namespace {

using testsupport::ContentFolder;
using SeriesAgreementTest = testsupport::GraphicsTest;

// Numbers holds the photo numbers that load and that are skipped, and the number at which the
// series ends.
struct Numbers {
    std::vector<int> loaded;
    std::vector<int> skipped;
    int end = 0;
};

TEST_F(SeriesAgreementTest, TheToolFindsTheSeriesThePanelLoads) {
    // Wider than the decoder takes whole, with data for every block: decoded at a reduced scale.
    const auto overLimit = tooltest::Jpeg(tooltest::TopBottom(16392, 8, 0x00FF0000, 0x000000FF));
    const auto photo = [](const ContentFolder& f, const std::string& name) { f.Photo(name, 64, 48, 0x00336699); };
    struct Case {
        const char* what;
        std::function<void(const ContentFolder&)> make;
        Numbers expected;
    };
    // The cases pin the ending rules: a missing number ends the series (gap: 4 is never reached,
    // end 3), an undecodable or empty file is skipped and the series goes on (end 4 and 3), a
    // folder in a photo's place ends it (end 2), and letter case in names is ignored.
    const std::vector<Case> cases = {
        {"no photos", [](const ContentFolder&) {}, {{}, {}, 1}},
        {"a gap",
         [&](const ContentFolder& f) {
             photo(f, "B00001.jpg");
             photo(f, "B00002.jpg");
             photo(f, "B00004.jpg");
         },
         {{1, 2}, {}, 3}},
        {"a photo that does not decode mid-series",
         [&](const ContentFolder& f) {
             photo(f, "B00001.jpg");
             f.Bytes("B00002.jpg", "not a photo at all");
             photo(f, "B00003.jpg");
         },
         {{1, 3}, {2}, 4}},
        {"an empty photo",
         [&](const ContentFolder& f) {
             f.Bytes("B00001.jpg", "");
             photo(f, "B00002.jpg");
         },
         {{2}, {1}, 3}},
        {"a folder in a photo's place",
         [&](const ContentFolder& f) {
             photo(f, "B00001.jpg");
             std::filesystem::create_directory(f.Path() / "B00002.jpg");
             photo(f, "B00003.jpg");
         },
         {{1}, {}, 2}},
        {"a name in other letters' case",
         [&](const ContentFolder& f) {
             photo(f, "b00001.JPG");
             photo(f, "B00002.jpg");
         },
         {{1, 2}, {}, 3}},
        {"a JPEG over the size limits",
         [&](const ContentFolder& f) {
             photo(f, "B00001.jpg");
             tooltest::WriteBytes(f.Path() / "B00002.jpg", overLimit);
         },
         {{1, 2}, {}, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContentFolder f;
        c.make(f);

        // As the activity screen sets its panel up: a 480-pixel screen, captions drawn beneath.
        CKelButtonPanel panel;
        // The panel is configured as the activity screen configures it, so its report reflects the
        // program's own loading.
        panel.SetFrameStyle(0x000000FF, true);
        panel.SetShowCaptions(false);
        const int count = panel.LoadSeries(f.Folder() + _T("B"), CPoint(0, 0), CSize(480, 360));
        const CKelSeriesReport& program = panel.GetSeriesReport();

        // The tool examines each photo against the same 480x360 box the panel loads into, so both
        // sides judge the same decode size.
        const vamora_content::Series tool = vamora_content::SeriesOf(
            f.Path().string(), [](const std::string& path) { return vamora_content::ExaminePhoto(path, 480, 360); });
        Numbers found;
        // Each photo goes to loaded or skipped by whether it decodes, keeping the tool's order, so
        // the vectors compare element by element.
        for (const auto& p : tool.photos) (p.verdict.decodes ? found.loaded : found.skipped).push_back(p.number);
        found.end = tool.endNumber;

        // The program is held to the expected numbers first and the tool then to the program, so a
        // failure shows which side disagrees.
        EXPECT_EQ(program.loaded, c.expected.loaded);
        EXPECT_EQ(program.skipped, c.expected.skipped);
        EXPECT_EQ(program.end, c.expected.end);
        EXPECT_EQ(found.loaded, program.loaded);
        EXPECT_EQ(found.skipped, program.skipped);
        EXPECT_EQ(found.end, program.end);
        // The tool's series length must equal the count LoadSeries returned.
        EXPECT_EQ(tool.length, count);
    }
}

}  // namespace
