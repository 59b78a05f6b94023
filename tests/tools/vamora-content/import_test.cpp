// vamora-content import: phone photos, captions and recordings into a content folder the device
// reads, and input it refuses without writing anything.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/device/device.h"
#include "tests/support/ContentFiles.h"
#include "tests/support/Pictures.h"
#include "tests/support/images/image_files.h"
#include "tests/tools/vamora-content/HeadlessTest.h"
#include "tests/tools/vamora-content/ToolFixtures.h"
#include "tools/vamora-content/check.h"
#include "tools/vamora-content/import.h"
#include "tools/vamora-content/photo.h"
#include "platform/device/png.h"
#include "tools/vamora-content/sound.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ContentFolder;
using tooltest::Picture;
using vamora_content::ImportOptions;

constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kPad = 0x78FF78;

using testsupport::Near;

// Imported photos are scaled and saved as JPEG again: a channel may move by up to 12.
constexpr int kReencodedTolerance = 12;

class ImportTest : public tooltest::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        fs::create_directories(sources.Path());
    }

    std::string Source(const std::string& name) const { return (sources.Path() / name).string(); }
    std::string To() const { return (target.Path() / "UserData").string(); }

    int Import(ImportOptions o) {
        if (o.to.empty()) o.to = To();
        log.clear();
        error.clear();
        return vamora_content::Import(o, log, error);
    }
    Picture Decoded(const std::string& name) const {
        std::string why;
        auto p = vamora_content::LoadUpright((fs::path(To()) / name).string(), why);
        EXPECT_TRUE(p) << why;
        return p ? *p : Picture{};
    }

    ContentFolder sources;
    ContentFolder target;
    std::string log, error;
};

// A portrait photo upright: red above, blue below.
Picture Portrait() { return tooltest::TopBottom(300, 400, kRed, kBlue); }

bool IsBaselineJpeg(const std::vector<std::uint8_t>& b) {
    for (std::size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) return b[i + 1] == 0xC0;
    return false;
}

std::vector<std::uint8_t> Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ImportTest, PhonePhotosAndARecordingMakeAFolderThatPassesCheckAndShowsUpright) {
    tooltest::WriteBytes(Source("portrait.jpg"), tooltest::Jpeg(tooltest::StoredForOrientation6(Portrait()), 6));
    tooltest::WriteText(Source("portrait.txt"), "\xEF\xBB\xBF" "Äta frukost\n");
    if (!tooltest::WriteMp3(Source("portrait.mp3"))) GTEST_SKIP() << "libsndfile here writes no MP3";
    if (!tooltest::WriteHeic(Source("phone.heic"), tooltest::TopBottom(240, 320, kRed, kBlue)))
        GTEST_SKIP() << "libheif here has no HEVC encoder";
    ASSERT_TRUE(platform::png::Write(Source("flat.png"), tooltest::TopBottom(320, 240, kRed, kBlue)));

    ImportOptions o;
    o.sources = {Source("portrait.jpg"), Source("portrait.mp3"), Source("phone.heic"), Source("flat.png")};
    ASSERT_EQ(Import(o), 0) << error;
    EXPECT_EQ(tooltest::Listing(To()), (std::vector<std::string>{"B00001.jpg", "B00001.txt", "B00001.wav",
                                                                 "B00002.jpg", "B00003.jpg"}));
    for (const char* photo : {"B00001.jpg", "B00002.jpg", "B00003.jpg"}) {
        EXPECT_TRUE(IsBaselineJpeg(Bytes(fs::path(To()) / photo))) << photo;
        const Picture p = Decoded(photo);
        EXPECT_EQ(p.width, 480);
        EXPECT_EQ(p.height, 360);
    }
    // The caption as UTF-8 without the mark and the line end; the recording as 16-bit PCM WAV.
    const auto caption = Bytes(fs::path(To()) / "B00001.txt");
    EXPECT_EQ(std::string(caption.begin(), caption.end()), "Äta frukost");
    const auto wav = Bytes(fs::path(To()) / "B00001.wav");
    EXPECT_TRUE(vamora_content::PlaysAsWav(wav));
    EXPECT_EQ(wav[34], 16);  // bits per sample

    const auto checked = vamora_content::Check(To(), {});
    EXPECT_EQ(checked.ExitCode(), 0);
    for (const auto& f : checked.findings) EXPECT_NE(f.level, vamora_content::Level::Problem) << f.message;

    const fs::path screens = target.Path() / "screens";
    const auto run = tooltest::RunTool({"preview", To(), screens.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* screen : {"B00001.png", "B00002.png", "B00003.png"}) {
        const auto shown = platform::png::Read((screens / screen).string());
        ASSERT_TRUE(shown) << screen;
        EXPECT_TRUE(Near(shown->At(240, 60), kRed, kReencodedTolerance)) << screen << " is not upright: " << std::hex << shown->At(240, 60);
        EXPECT_TRUE(Near(shown->At(240, 300), kBlue, kReencodedTolerance)) << screen << " is not upright: " << std::hex << shown->At(240, 300);
    }
    // The portrait photos are padded with the activity background at their sides, a flat colour
    // saved in the JPEG beside the photo: the decoder moves it by up to 2.
    constexpr int kPadTolerance = 2;
    for (const char* screen : {"B00001.png", "B00002.png"})
        EXPECT_TRUE(Near(platform::png::Read((screens / screen).string())->At(40, 180), kPad, kPadTolerance)) << screen;
}

// A pictogram on a transparent background whose hidden colour is black is written as the
// program shows it: over white.
TEST_F(ImportTest, ATransparentPictogramIsWrittenOverWhite) {
    testsupport::Picture pictogram = testsupport::Flat(640, 480, {0, 0, 0, 0});
    for (int y = 200; y < 280; ++y)
        for (int x = 280; x < 360; ++x) pictogram.at(x, y) = {0, 0, 255, 255};
    ASSERT_TRUE(testsupport::WritePng(Source("pictogram.png"), pictogram, testsupport::PngKind::Rgba));
    ImportOptions o;
    o.sources = {Source("pictogram.png")};
    ASSERT_EQ(Import(o), 0) << error;
    const Picture p = Decoded("B00001.jpg");
    EXPECT_TRUE(Near(p.At(20, 20), 0xFFFFFF, kReencodedTolerance)) << std::hex << p.At(20, 20);
    EXPECT_TRUE(Near(p.At(240, 180), kBlue, kReencodedTolerance)) << std::hex << p.At(240, 180);
}

TEST_F(ImportTest, CropCutsTheMiddleOutAndPadCentresTheWholePhoto) {
    tooltest::WriteBytes(Source("p.jpg"), tooltest::Jpeg(Portrait()));
    ImportOptions crop;
    crop.sources = {Source("p.jpg")};
    crop.fit = vamora_content::Fit::Crop;
    crop.screen = {320, 480};
    ASSERT_EQ(Import(crop), 0) << error;
    const Picture c = Decoded("B00001.jpg");
    ASSERT_EQ(c.width, 320);
    ASSERT_EQ(c.height, 240);
    EXPECT_TRUE(Near(c.At(5, 5), kRed, kReencodedTolerance));
    EXPECT_TRUE(Near(c.At(5, 234), kBlue, kReencodedTolerance));

    ImportOptions pad;
    pad.sources = {Source("p.jpg")};
    ASSERT_EQ(Import(pad), 0) << error;
    const Picture p = Decoded("B00002.jpg");
    ASSERT_EQ(p.width, 480);
    EXPECT_TRUE(Near(p.At(5, 180), kPad, kReencodedTolerance));
    EXPECT_TRUE(Near(p.At(474, 180), kPad, kReencodedTolerance));
    EXPECT_TRUE(Near(p.At(240, 5), kRed, kReencodedTolerance));
    EXPECT_TRUE(Near(p.At(240, 354), kBlue, kReencodedTolerance));
}

TEST_F(ImportTest, ScalingAveragesWhatEachPixelCovers) {
    // A one-pixel checkerboard: nearest-pixel scaling would keep black or white.
    Picture board;
    board.width = 960;
    board.height = 720;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 960; ++x) board.pixels.push_back((x + y) % 2 ? 0xFFFFFF : 0x000000);
    const Picture s = vamora_content::Scale(board, 480, 360);
    // Halving covers two whites and two blacks: their mean, 0x7F.8 in each channel, rounded either way.
    constexpr int kRoundingTolerance = 1;
    for (int y : {0, 100, 359})
        for (int x : {0, 241, 479}) EXPECT_TRUE(Near(s.At(x, y), 0x808080, kRoundingTolerance)) << std::hex << s.At(x, y);
    // Down by a third: every output pixel still near the mean. A pixel covers 1.5 by 1.5 squares, so
    // its weights split unevenly between black and white; nearest-pixel scaling would be 0x80 off.
    constexpr int kUnevenCoverTolerance = 30;
    const Picture t = vamora_content::Scale(board, 320, 240);
    EXPECT_TRUE(Near(t.At(100, 100), 0x808080, kUnevenCoverTolerance));
}

TEST_F(ImportTest, TheNextFreeNumbersFollowTheSeriesAndTheTitlePhotoHasItsOwnName) {
    fs::create_directories(To());
    ContentFolder existing(To());
    existing.Photo("B00001.jpg", 64, 48, 0x00808080);
    existing.Photo("B00002.jpg", 64, 48, 0x00808080);
    tooltest::WriteBytes(Source("a.jpg"), tooltest::Jpeg(Portrait()));
    tooltest::WriteBytes(Source("b.jpg"), tooltest::Jpeg(Portrait()));
    ImportOptions o;
    o.sources = {Source("a.jpg"), Source("b.jpg")};
    o.title = Source("a.jpg");
    ASSERT_EQ(Import(o), 0) << error;
    EXPECT_EQ(tooltest::Listing(To()), (std::vector<std::string>{"B00001.jpg", "B00002.jpg", "B00003.jpg",
                                                                 "B00004.jpg", "TitlePhoto.jpg"}));
    // The title photo is padded with the title screen's own background.
    EXPECT_TRUE(Near(Decoded("TitlePhoto.jpg").At(5, 180), vamora_content::kTitleBackgroundRgb, kReencodedTolerance));
}

// A versioned folder is written as a new version beside it; what the tool says names the folder
// the caregiver gave, never the version being written.
TEST_F(ImportTest, InAVersionedFolderWhatTheToolSaysNamesTheFolderGiven) {
    tooltest::WriteBytes(Source("a.jpg"), tooltest::Jpeg(Portrait()));
    tooltest::WriteBytes(Source("b.jpg"), tooltest::Jpeg(Portrait()));
    ASSERT_EQ(tooltest::RunTool({"import", Source("a.jpg"), "--title", Source("a.jpg"), "--to", To()}).exitCode, 0);
    ASSERT_EQ(tooltest::RunTool({"init", To()}).exitCode, 0);
    ASSERT_TRUE(fs::is_symlink(To()));
    // Writes past the first byte fail as on a full disk; the tool's lines go through a pipe.
    const std::string full = "sh -c '(trap \"\" XFSZ; ulimit -f 0; \"$0\" \"$@\"; echo exit $?) 2>&1 | cat'";
    struct Row {
        const char* what;
        std::vector<std::string> args;
        std::string prefix;
        std::string said;  // in what it writes, stdout and stderr
    };
    const std::vector<Row> rows = {
        {"a title photo that is there already", {"import", "--title", Source("b.jpg"), "--to", To()}, "",
         "TitlePhoto.jpg is already in " + To() + " (as TitlePhoto.jpg)"},
        {"an import", {"import", Source("b.jpg"), "--to", To()}, "", "wrote " + To() + "/B00002.jpg"},
        {"a caption on a full disk", {"caption", "1", "Hej", To()}, full, "cannot write B00001.txt in " + To() + ": "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const tooltest::Run run = tooltest::RunTool(row.args, row.prefix);
        const std::string said = run.out + run.err;
        EXPECT_NE(said.find(row.said), std::string::npos) << said;
        EXPECT_EQ(said.find(".draft-"), std::string::npos) << said;
    }
}

// A change written whole but not switched to (here the link's working name is taken) is not
// reported as done: only why it was not made is said.
TEST_F(ImportTest, AVersionThatCannotBeSwitchedToIsNotSaidToBeWritten) {
    tooltest::WriteBytes(Source("a.jpg"), tooltest::Jpeg(Portrait()));
    tooltest::WriteBytes(Source("b.jpg"), tooltest::Jpeg(Portrait()));
    ASSERT_EQ(tooltest::RunTool({"import", Source("a.jpg"), "--title", Source("a.jpg"), "--to", To()}).exitCode, 0);
    ASSERT_EQ(tooltest::RunTool({"init", To()}).exitCode, 0);
    const fs::path to(To());
    fs::create_directories(to.parent_path() / ("." + to.filename().string() + ".vamora-link") / "taken");
    const fs::path before = fs::read_symlink(to);
    const std::vector<std::vector<std::string>> changes = {{"caption", "1", "Hej", To()},
                                                           {"import", Source("b.jpg"), "--to", To()}};
    for (const auto& args : changes) {
        SCOPED_TRACE(args[0]);
        const tooltest::Run run = tooltest::RunTool(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out.find("wrote"), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("cannot make the link"), std::string::npos) << run.err;
        EXPECT_EQ(fs::read_symlink(to), before);
    }
}

TEST_F(ImportTest, ASidecarWrittenOnTheHandheldIsWrittenAgainAsUtf8) {
    tooltest::WriteBytes(Source("p.jpg"), tooltest::Jpeg(Portrait()));
    tooltest::WriteText(Source("p.txt"), "\xC4ta frukost\r\n");
    ImportOptions o;
    o.sources = {Source("p.jpg")};
    ASSERT_EQ(Import(o), 0) << error;
    const auto caption = Bytes(fs::path(To()) / "B00001.txt");
    EXPECT_EQ(std::string(caption.begin(), caption.end()), "Äta frukost");
}

TEST_F(ImportTest, ReplaceWritesOverOneActivityAndNothingElse) {
    fs::create_directories(To());
    ContentFolder existing(To());
    existing.Photo("B00001.jpg", 64, 48, 0x00808080);
    existing.Bytes("B00001.txt", "old");
    tooltest::WriteBytes(Source("new.jpg"), tooltest::Jpeg(tooltest::TopBottom(400, 300, kBlue, kBlue)));
    ImportOptions o;
    o.sources = {Source("new.jpg")};
    o.caption = "new";
    o.replace = 1;
    ASSERT_EQ(Import(o), 0) << error;
    EXPECT_TRUE(Near(Decoded("B00001.jpg").At(240, 180), kBlue, kReencodedTolerance));
    const auto caption = Bytes(fs::path(To()) / "B00001.txt");
    EXPECT_EQ(std::string(caption.begin(), caption.end()), "new");
    o.replace = 3;
    EXPECT_NE(Import(o), 0);
    EXPECT_NE(error.find("gap"), std::string::npos) << error;
}

TEST_F(ImportTest, AFolderInTheWayOfAReplacedFileIsRefusedBeforeAnythingIsWritten) {
    // The photo is renamed into place before its caption: a caption that cannot take its name
    // must be found before then, or the activity is left with a new photo and no new caption.
    fs::create_directories(To());
    ContentFolder existing(To());
    existing.Photo("B00001.jpg", 64, 48, 0x00808080);
    fs::create_directories(fs::path(To()) / "B00001.txt");
    const auto photoBefore = Bytes(fs::path(To()) / "B00001.jpg");
    tooltest::WriteBytes(Source("new.jpg"), tooltest::Jpeg(tooltest::TopBottom(400, 300, kBlue, kBlue)));
    ImportOptions o;
    o.sources = {Source("new.jpg")};
    o.caption = "new";
    o.replace = 1;
    EXPECT_EQ(Import(o), 1);
    EXPECT_NE(error.find("B00001.txt"), std::string::npos) << error;
    EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
    EXPECT_EQ(Bytes(fs::path(To()) / "B00001.jpg"), photoBefore);
    EXPECT_EQ(tooltest::Listing(To()), (std::vector<std::string>{"B00001.jpg", "B00001.txt"}));
}

TEST_F(ImportTest, BadInputIsRefusedClearlyAndNothingIsWritten) {
    tooltest::WriteBytes(Source("good.jpg"), tooltest::Jpeg(Portrait()));
    tooltest::WriteText(Source("broken.jpg"), "this is no photo");
    struct Case {
        std::string name;
        ImportOptions options;
        std::string message;
    };
    auto with = [&](std::vector<std::string> s) {
        ImportOptions o;
        o.sources = std::move(s);
        return o;
    };
    std::vector<Case> cases;
    cases.push_back({"unreadable source", with({Source("good.jpg"), Source("missing.jpg")}), "missing.jpg: no such file"});
    cases.push_back({"undecodable photo", with({Source("good.jpg"), Source("broken.jpg")}), "not a JPEG or PNG"});
    cases.push_back({"missing recording", with({Source("good.jpg")}), "missing.mp3: no such file"});
    cases.back().options.sound = Source("missing.mp3");
    cases.push_back({"not a recording", with({Source("good.jpg")}), "not a WAV, FLAC, Ogg or MP3 recording"});
    cases.back().options.sound = Source("broken.jpg");
    fs::create_directories(Source("album.jpg"));
    cases.push_back({"a folder given as a photo", with({Source("album.jpg")}), "album.jpg: it is a folder, not a photo"});
    cases.push_back({"long caption", with({Source("good.jpg")}), "101 bytes"});
    cases.back().options.caption = std::string(99, 'a') + "\xC3\xA5";
    cases.push_back({"full disk", with({Source("good.jpg"), Source("good.jpg"), Source("good.jpg")}), "No space left on device"});
    vamora_content::WriteFaults full;
    full.failAt = 2;
    cases.back().options.faults = &full;
    cases.push_back({"file already there", with({Source("good.jpg")}), "B00002.txt is already in"});
    cases.back().options.caption = "Hej";

    fs::create_directories(To());
    ContentFolder existing(To());
    existing.Photo("B00001.jpg", 64, 48, 0x00808080);
    existing.Bytes("B00002.txt", "a caption waiting for its photo");
    const auto before = tooltest::Listing(To());
    for (const Case& c : cases) {
        EXPECT_NE(Import(c.options), 0) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(tooltest::Listing(To()), before) << c.name;
    }
}

TEST_F(ImportTest, ARefusedImportMakesNoFolder) {
    tooltest::WriteText(Source("broken.jpg"), "this is no photo");
    ImportOptions o;
    o.sources = {Source("broken.jpg")};
    EXPECT_NE(Import(o), 0);
    EXPECT_FALSE(fs::exists(To()));
}

TEST_F(ImportTest, AFullFileSystemLeavesNoHalfFile) {
    // A real full disk where the test may mount one; the simulated one above runs everywhere.
    const fs::path small = target.Path() / "small";
    fs::create_directories(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
    struct Unmount {
        fs::path p;
        ~Unmount() { umount(p.c_str()); }
    } unmount{small};
    Picture noise;
    noise.width = 1200;
    noise.height = 900;
    std::uint32_t seed = 1;
    for (int i = 0; i < 1200 * 900; ++i) noise.pixels.push_back((seed = seed * 1664525u + 1013904223u) >> 8);
    tooltest::WriteBytes(Source("noise.jpg"), tooltest::Jpeg(noise));
    ImportOptions o;
    o.sources = {Source("noise.jpg"), Source("noise.jpg"), Source("noise.jpg")};
    o.to = small.string();
    o.screen = {1200, 1600};
    EXPECT_NE(Import(o), 0);
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_TRUE(tooltest::Listing(small).empty());
}

TEST_F(ImportTest, ACtrlCWhileWritingLeavesNoTemporaryFile) {
    tooltest::WriteBytes(Source("good.jpg"), tooltest::Jpeg(Portrait()));
    tooltest::WriteText(Source("good.txt"), "Hej");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGINT, SIG_DFL);
        ImportOptions o;
        o.sources = {Source("good.jpg")};
        vamora_content::WriteFaults faults;
        faults.each = [] { raise(SIGINT); };
        o.faults = &faults;
        Import(o);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_TRUE(tooltest::Listing(To()).empty());
}

// 16-bit samples of a mono PCM WAV's data chunk.
std::vector<short> WavSamples(const std::vector<std::uint8_t>& wav) {
    std::vector<short> samples;
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        const std::uint32_t size = wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | static_cast<std::uint32_t>(wav[at + 7]) << 24;
        if (std::equal(wav.begin() + static_cast<std::ptrdiff_t>(at), wav.begin() + static_cast<std::ptrdiff_t>(at) + 4, "data")) {
            for (std::size_t i = at + 8; i + 1 < at + 8 + size && i + 1 < wav.size(); i += 2)
                samples.push_back(static_cast<short>(wav[i] | wav[i + 1] << 8));
            break;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

std::vector<float> Tone(float peak, int count) {
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) samples[static_cast<std::size_t>(i)] = peak * static_cast<float>(std::sin(i * 0.1));
    return samples;
}

// A recording's level is kept whatever its kind: a float WAV is not silence, and a peak beyond
// full scale is clipped, not wrapped round to its other side.
TEST_F(ImportTest, ARecordingKeepsItsLevelAndIsClippedBeyondFullScale) {
    struct Row {
        const char* file;
        int format;
        float peak;
        int high;  // the imported peak, +-2
    };
    const Row rows[] = {
        {"half.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.5f, 16384},
        {"loud.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1.5f, 32767},
        {"half16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5f, 16384},
        {"half.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.5f, 16384},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        ASSERT_TRUE(tooltest::WriteRecording(Source(row.file), row.format, Tone(row.peak, 8000), 8000));
        std::string why;
        const auto wav = vamora_content::ConvertToWav(Source(row.file), why);
        ASSERT_TRUE(wav) << why;
        const std::vector<short> samples = WavSamples(*wav);
        ASSERT_EQ(samples.size(), 8000u);
        const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
        EXPECT_NEAR(*high, row.high, 2);
        EXPECT_NEAR(*low, -std::min(row.high + 1, 32768), 2);
        // Clipped: where the tone is beyond full scale every sample stays at the top.
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (row.peak * std::sin(static_cast<double>(i) * 0.1) > 1.01) {
                ASSERT_EQ(samples[i], 32767) << i;
            }
        }
    }
}

// A FLAC cut while it was copied ends before the length its header states: refused with both
// lengths, and nothing is written.
TEST_F(ImportTest, ARecordingThatEndsBeforeItsStatedLengthIsRefused) {
    ASSERT_TRUE(tooltest::WriteRecording(Source("walk.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Tone(0.5f, 8000 * 20), 8000));
    const auto whole = Bytes(Source("walk.flac"));
    tooltest::WriteBytes(Source("walk.flac"), std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 3)));
    tooltest::WriteBytes(Source("walk.jpg"), tooltest::Jpeg(Portrait()));
    ImportOptions o;
    o.sources = {Source("walk.jpg"), Source("walk.flac")};
    EXPECT_EQ(Import(o), 1);
    EXPECT_NE(error.find("walk.flac: it ends after "), std::string::npos) << error;
    EXPECT_NE(error.find(" of the 20.0 s it states: the file is cut short"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(To()));
}

// An import killed while it writes leaves only hidden names the program never reads, and the
// next import removes them, and only them; so are the temporary files of an earlier tool's import.
TEST_F(ImportTest, WhatAKilledImportLeftIsRemovedByTheNext) {
    tooltest::WriteBytes(Source("good.jpg"), tooltest::Jpeg(Portrait()));
    tooltest::WriteText(Source("good.txt"), "Hej");
    fs::create_directories(To());
    // Names like the tool's own that are not its: a caregiver's, kept.
    const std::vector<std::string> theirs = {".vamora-import-notes.txt", "vamora-import-abcdef", ".vamora-import-1-ab"};
    for (const std::string& name : theirs) tooltest::WriteText(fs::path(To()) / name, "mine");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ImportOptions o;
        o.sources = {Source("good.jpg")};
        vamora_content::WriteFaults faults;
        // Killed once the first file is staged.
        faults.each = [&faults] {
            if (faults.count == 2) raise(SIGKILL);
        };
        o.faults = &faults;
        Import(o);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::vector<std::string> staged;
    for (const std::string& name : tooltest::Listing(To()))
        if (name.rfind(".vamora-edit.", 0) == 0) staged.push_back(name);
    EXPECT_FALSE(staged.empty());
    // An earlier tool's leftover, of a process that is gone.
    const std::string earlier = ".vamora-import-" + std::to_string(child) + "-abc123";
    tooltest::WriteText(fs::path(To()) / earlier, "half");
    vamora_content::CheckOptions options;
    const auto checked = vamora_content::Check(To(), options);
    EXPECT_EQ(checked.series.photos.size(), 0u);
    EXPECT_TRUE(checked.Has(vamora_content::Code::ImportLeftover));
    EXPECT_NE(vamora_content::TextReport(checked).find(earlier), std::string::npos);

    ImportOptions o;
    o.sources = {Source("good.jpg")};
    ASSERT_EQ(Import(o), 0) << error;
    EXPECT_NE(log.find("removed 1 temporary file left in "), std::string::npos) << log;
    EXPECT_TRUE(vamora_content::LeftTemporaryFiles(To()).empty());
    const auto names = tooltest::Listing(To());
    for (const std::string& name : theirs) EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    for (const std::string& name : staged) EXPECT_FALSE(fs::exists(fs::path(To()) / name)) << name;
    EXPECT_EQ(Bytes(fs::path(To()) / "B00001.txt"), (std::vector<std::uint8_t>{'H', 'e', 'j'}));
}

// Every byte of every file in a folder, by name.
std::map<std::string, std::vector<std::uint8_t>> Snapshot(const fs::path& folder) {
    std::map<std::string, std::vector<std::uint8_t>> all;
    for (const auto& e : fs::directory_iterator(folder)) all[e.path().filename().string()] = Bytes(e.path());
    return all;
}

// The import is one edit: it fails at its first file operation, then its second, and so on
// until it goes through. Every failure leaves every byte; the title photo found under another
// letter case is replaced within that one edit.
TEST_F(ImportTest, AnImportThatFailsAtAnyStepLeavesTheFolderAsItWas) {
    tooltest::WriteBytes(Source("a.jpg"), tooltest::Jpeg(Portrait()));
    tooltest::WriteText(Source("a.txt"), "Äta");
    tooltest::WriteBytes(Source("b.jpg"), tooltest::Jpeg(tooltest::TopBottom(400, 300, kBlue, kBlue)));
    tooltest::WriteBytes(Source("title.jpg"), tooltest::Jpeg(tooltest::TopBottom(400, 300, kRed, kRed)));
    fs::create_directories(To());
    ContentFolder existing(To());
    existing.Photo("B00001.jpg", 64, 48, 0x00808080);
    existing.Bytes("B00001.txt", "Ett");
    existing.Photo("titlephoto.JPG", 64, 48, 0x00404040);
    const auto before = Snapshot(To());
    ImportOptions o;
    o.sources = {Source("a.jpg"), Source("b.jpg")};
    o.title = Source("title.jpg");
    o.replaceTitle = true;
    int failAt = 1;
    for (;; ++failAt) {
        SCOPED_TRACE(failAt);
        vamora_content::WriteFaults faults;
        faults.failAt = failAt;
        o.faults = &faults;
        if (Import(o) == 0) break;
        EXPECT_NE(error.find("nothing was changed"), std::string::npos) << error;
        ASSERT_EQ(Snapshot(To()), before);
        ASSERT_LT(failAt, 100);
    }
    EXPECT_GT(failAt, 8);
    EXPECT_EQ(tooltest::Listing(To()), (std::vector<std::string>{"B00001.jpg", "B00001.txt", "B00002.jpg", "B00002.txt",
                                                                 "B00003.jpg", "TitlePhoto.jpg"}));
    EXPECT_TRUE(Near(Decoded("TitlePhoto.jpg").pixels.at(180 * 480 + 240), kRed, kReencodedTolerance));
}

// A caption or recording beside a photo is found as the device finds names: in another letter
// case or Unicode form, never dropped without a word.
TEST_F(ImportTest, ACaptionBesideThePhotoIsFoundInAnyLetterCaseOrUnicodeForm) {
    struct Case {
        const char* photo;
        const char* caption;
        const char* sound;
    };
    const Case cases[] = {
        {"IMG_0412.JPG", "IMG_0412.TXT", "IMG_0412.WAV"},
        {"\xC3\x96l.jpg", "O\xCC\x88l.txt", "O\xCC\x88l.wav"},  // composed photo, decomposed companions
        {"walk.jpg", "Walk.Txt", "WALK.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photo);
        fs::remove_all(To());
        fs::remove_all(sources.Path());
        fs::create_directories(sources.Path());
        tooltest::WriteBytes(Source(c.photo), tooltest::Jpeg(Portrait()));
        tooltest::WriteText(Source(c.caption), "Hej");
        ASSERT_TRUE(tooltest::WriteRecording(Source(c.sound), SF_FORMAT_WAV | SF_FORMAT_PCM_16, Tone(0.5f, 800), 8000));
        ImportOptions o;
        o.sources = {Source(c.photo)};
        ASSERT_EQ(Import(o), 0) << error;
        EXPECT_EQ(Bytes(fs::path(To()) / "B00001.txt"), (std::vector<std::uint8_t>{'H', 'e', 'j'}));
        EXPECT_TRUE(fs::exists(fs::path(To()) / "B00001.wav"));
    }
}

// What stands beside a photo as its caption or recording and is no file (a pipe, a device) is
// refused at once with its name: never waited on, never read without end. The tool is run, and
// a run that hangs is ended (exit code 137).
TEST_F(ImportTest, ACompanionThatIsNoFileIsRefusedWithoutWaiting) {
    struct Case {
        const char* what;
        const char* name;
        bool fifo;  // else a link to /dev/urandom
        const char* says;
    };
    const Case cases[] = {
        {"a pipe as the caption", "p.txt", true, "p.txt cannot be read as the caption"},
        {"a pipe as the recording", "p.wav", true, "it is not a file"},
        {"an endless device as the caption", "p.txt", false, "p.txt cannot be read as the caption"},
        {"an endless device as the title's caption", "t.txt", false, "t.txt cannot be read as the caption"},
    };
    tooltest::WriteBytes(Source("p.jpg"), tooltest::Jpeg(Portrait()));
    tooltest::WriteBytes(Source("t.jpg"), tooltest::Jpeg(Portrait()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Source(c.name));
        if (c.fifo) ASSERT_EQ(mkfifo(Source(c.name).c_str(), 0644), 0);
        else fs::create_symlink("/dev/urandom", Source(c.name));
        const bool title = std::string(c.name) == "t.txt";
        const auto run = title ? tooltest::RunTool({"import", "--title", Source("t.jpg"), "--to", To()}, tooltest::kEndsAHang)
                               : tooltest::RunTool({"import", Source("p.jpg"), "--to", To()}, tooltest::kEndsAHang);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(To()));
        fs::remove(Source(c.name));
    }
}

TEST_F(ImportTest, TheCommandLineRefusesWithAMessageAndAnExitCode) {
    const auto run = tooltest::RunTool({"import", Source("missing.jpg"), "--to", To()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("missing.jpg: no such file"), std::string::npos) << run.err;
    EXPECT_EQ(tooltest::RunTool({"import", Source("x.jpg")}).exitCode, 2);
    EXPECT_EQ(tooltest::RunTool({"import", Source("x.jpg"), "--to", To(), "--fit", "stretch"}).exitCode, 2);
}

// The rules check applies to captions, at import: a caption that would not show whole is refused.
TEST_F(ImportTest, ACaptionThatWouldNotShowWholeIsRefused) {
    tooltest::WriteBytes(Source("good.jpg"), tooltest::Jpeg(Portrait()));
    struct Case {
        const char* what;
        std::string caption;
        bool title;
        const char* message;
    };
    const Case cases[] = {
        {"wider than the screen", "Nu ska vi gå ut och gå en lång promenad i skogen och plocka svamp och bär", false,
         "too long for the screen"},
        {"two lines under the bar", "Fika\noch bulle", false, "the red bar under the caption covers"},
        {"a title caption wider than its photo", "Vad gör vi idag tillsammans?", true, "wider than the title photo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportOptions o;
        if (c.title) {
            tooltest::WriteText(Source("good.txt"), c.caption);
            o.title = Source("good.jpg");
        } else {
            o.sources = {Source("good.jpg")};
            o.caption = c.caption;
        }
        EXPECT_EQ(Import(o), 1);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(To()));
        fs::remove(Source("good.txt"));
    }
}

TEST_F(ImportTest, TheTitleAndConfirmationSoundsComeFromRecordings) {
    sources.Sound("hello.wav");
    sources.Sound("yes.wav");
    ImportOptions o;
    o.titleSound = Source("hello.wav");
    o.confirmSound = Source("yes.wav");
    ASSERT_EQ(Import(o), 0) << error;
    EXPECT_EQ(tooltest::Listing(To()), (std::vector<std::string>{"NuGörViDet.wav", "TitleSound.wav"}));
    for (const char* name : {"NuGörViDet.wav", "TitleSound.wav"})
        EXPECT_TRUE(vamora_content::PlaysAsWav(Bytes(fs::path(To()) / name))) << name;
    // Given again, the option names the one file it writes over.
    ASSERT_EQ(Import(o), 0) << error;
    const auto checked = vamora_content::Check(To(), {});
    EXPECT_TRUE(checked.Has(vamora_content::Code::TitleSound));
    EXPECT_TRUE(checked.Has(vamora_content::Code::ConfirmSound));
    o.titleSound = Source("good.jpg");
    EXPECT_EQ(Import(o), 1);
}

TEST_F(ImportTest, AReplaceThatDoesNotMatchIsRefusedAndTheSamePhotoTwiceIsANote) {
    tooltest::WriteBytes(Source("title.jpg"), tooltest::Jpeg(Portrait()));
    ImportOptions o;
    o.sources = {Source("title.jpg")};
    o.replaceTitle = true;
    EXPECT_EQ(Import(o), 2);
    EXPECT_NE(error.find("--replace title goes with --title"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(To()));
    EXPECT_EQ(tooltest::RunTool({"import", Source("title.jpg"), "--replace", "title", "--to", To()}).exitCode, 2);

    o.replaceTitle = false;
    ASSERT_EQ(Import(o), 0) << error;
    EXPECT_EQ(log.find("note:"), std::string::npos) << log;
    ASSERT_EQ(Import(o), 0) << error;
    EXPECT_NE(log.find("is the same photo as B00001.jpg (activity 1)"), std::string::npos) << log;
}

}  // namespace
