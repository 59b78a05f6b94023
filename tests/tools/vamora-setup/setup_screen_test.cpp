// The setup screen, headless on a manual clock: what it draws (the QR code read back from its
// frame by zbarimg), what it writes for the studio, and how it ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/core/clock.h"
#include "platform/device/device.h"
#include "platform/win/win.h"
#include "tools/vamora-setup/offer.h"
#include "tools/vamora-setup/screen.h"

namespace {

namespace fs = std::filesystem;
using vamora_setup::Language;
using vamora_setup::Outcome;
using vamora_setup::SetupScreen;

constexpr char kFingerprint[] =
    "3A:41:9C:0D:77:E2:18:5B:C4:90:AF:12:6E:D3:88:01:B7:5C:29:F0:64:1D:AB:93:0E:C8:47:72:D5:16:E9:3F";

// Reads the whole file as text; a file that is missing or unreadable gives an empty string.
std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A temporary ofstream opens the file, truncating it, and closes it at the end of the statement,
// so the text is on disk before the next line runs.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// What zbarimg reads in a picture, or nothing when it is not installed (then the test skips).
bool HaveZbar() { return std::system("command -v zbarimg >/dev/null 2>&1") == 0; }
// Runs zbarimg on one picture and returns what it printed with trailing newlines cut, so the
// result compares equal to a bare address; when popen fails the pipe is null, the loop never runs
// and the answer is empty.
std::string DecodeQr(const fs::path& png) {
    // -q and --raw leave only the decoded text on stdout; the path goes in single quotes for the
    // shell, and errors go to /dev/null.
    const std::string command = "zbarimg -q --raw '" + png.string() + "' 2>/dev/null";
    // pclose as the deleter closes the pipe when the function returns.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    // fgets stops at a newline or after 511 characters, so a longer line arrives in several pieces
    // that the loop appends in order.
    std::array<char, 512> buffer;
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class SetupScreenTest : public ::testing::Test {
protected:
    // The manual clock is set first, so every time the screen reads, the offer's expiry included,
    // moves only when a test calls RunFor; the name and fingerprint files exist before any screen
    // opens, and the headless device writes each frame it draws into frames(), where LastFrame
    // finds it.
    void SetUp() override {
        platform::UseManualClock();
        // The process id keeps two runs at once from sharing a folder; remove_all clears anything
        // a crashed run left behind.
        root = fs::temp_directory_path() / ("vamora-setup-test-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(folder());
        fs::create_directories(frames());
        Write(folder() / "name", "vamora-3f2a\n");
        Write(folder() / "fingerprint", std::string(kFingerprint) + "\n");
        platform::device::Options options = platform::device::Headless(480, 640);
        options.frameDir = frames().string();
        platform::device::Start(options);
    }
    // The device is shut down before its frame folder is removed.
    void TearDown() override {
        platform::device::Shutdown();
        fs::remove_all(root);
    }
    fs::path folder() const { return root / "pairing"; }
    fs::path frames() const { return root / "frames"; }
    // Returns the frame whose path sorts last, which the tests read as the latest drawn, or an
    // empty path when no frame has been written.
    fs::path LastFrame() const {
        fs::path last;
        for (const auto& entry : fs::directory_iterator(frames()))
            if (last.empty() || entry.path() > last) last = entry.path();
        return last;
    }
    // Taps the middle of the rectangle with integer division: {10, 20, 21, 31} is tapped at (15,
    // 25).
    static void Tap(const RECT& r) { platform::DeliverTap(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}); }

    fs::path root;
};

TEST_F(SetupScreenTest, ShowsTheAddressWithTheSecretAsAQrCodeAndWritesOnlyItsHash) {
    if (!HaveZbar()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    struct Case {
        Language language;
        std::string name;
    };
    // The longest name a device may be given still fits and reads.
    const Case cases[] = {{Language::Swedish, "vamora-3f2a"},
                          {Language::English, "vamora-3f2a"},
                          {Language::Swedish, std::string(63, 'k')}};
    // Each case rewrites the name file before a new screen opens, so the drawn address must come
    // from the file as it is at Open.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(folder() / "name", c.name + "\n");
        // Taken before Open: the offer.json expected below expires 900 seconds, fifteen minutes,
        // after this second.
        const std::int64_t now = platform::GetClock().UnixSeconds();
        SetupScreen screen(folder(), c.language);
        screen.Open();
        // Moves the manual clock 100 ms on, so the opened screen has drawn a frame for LastFrame.
        platform::RunFor(100);
        ASSERT_EQ(screen.Result(), Outcome::Showing);
        const vamora_setup::Offer& offer = screen.CurrentOffer();
        // The code holds the https address of the name with .local on port 8443, with the secret
        // after '#'; the 63-letter case shows that a name this long still decodes.
        EXPECT_EQ(DecodeQr(LastFrame()), "https://" + c.name + ".local:8443/pair#" + offer.secret);
        EXPECT_EQ(offer.secret.size(), 43u);
        // find_first_not_of returns npos only when every character of the code is in
        // kCodeAlphabet.
        EXPECT_EQ(offer.code.find_first_not_of(vamora_setup::kCodeAlphabet), std::string::npos);
        EXPECT_EQ(offer.code.size(), 8u);

        // Compared byte for byte: the SHA-256 hex of the secret, then of the code, then the expiry
        // in Unix seconds, in this spacing, with one final newline.
        const std::string json = Read(folder() / "offer.json");
        EXPECT_EQ(json, "{\"secret_sha256\": \"" + vamora_setup::Sha256Hex(offer.secret) + "\", \"code_sha256\": \"" +
                            vamora_setup::Sha256Hex(offer.code) + "\", \"expires\": " + std::to_string(now + 900) +
                            "}\n");
        // The secret itself appears nowhere in the file; only its hash does.
        EXPECT_EQ(json.find(offer.secret), std::string::npos);
        struct stat st {};
        ASSERT_EQ(::stat((folder() / "offer.json").c_str(), &st), 0);
        // The mask 07777 keeps the setuid, setgid and sticky bits as well as the permissions, so
        // any extra bit fails; 0660 is read and write for owner and group only.
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        // No .offer.json.new is left in the folder once the offer is written.
        EXPECT_FALSE(fs::exists(folder() / ".offer.json.new"));
    }
    // Each showing makes a secret of its own.
    SetupScreen a(folder(), Language::English), b(folder(), Language::English);
    a.Open();
    b.Open();
    // Two screens opened on the same folder at the same clock still draw different secrets.
    EXPECT_NE(a.CurrentOffer().secret, b.CurrentOffer().secret);
}

TEST_F(SetupScreenTest, TheButtonStartsTheKioskWithoutAPhoneAndTakesTheOfferBack) {
    SetupScreen screen(folder(), Language::Swedish);
    screen.Open();
    platform::RunFor(100);
    // A tap beside the button (on the code) is nothing.
    const RECT button = screen.ButtonRect();
    // The button's own columns, 150 to 200 pixels above its top, where the code is drawn.
    Tap(RECT{button.left, button.top - 200, button.right, button.top - 150});
    // A whole second after that tap the screen is still showing the offer.
    platform::RunFor(1000);
    EXPECT_EQ(screen.Result(), Outcome::Showing);
    // A tap on the button ends the screen as WithoutPhone, writes done and removes offer.json.
    Tap(button);
    platform::RunFor(100);
    EXPECT_EQ(screen.Result(), Outcome::WithoutPhone);
    EXPECT_TRUE(fs::exists(folder() / "done"));
    EXPECT_FALSE(fs::exists(folder() / "offer.json"));
}

TEST_F(SetupScreenTest, EndsWithinAPollOnceThePhoneUsedTheOffer) {
    // What an earlier pairing left says nothing about this one.
    Write(folder() / "offer.used", "{}");
    // The offer.used written before Open must not end the screen: after three polls it is still
    // showing.
    SetupScreen screen(folder(), Language::English);
    screen.Open();
    platform::RunFor(3 * vamora_setup::kPollMs);
    ASSERT_EQ(screen.Result(), Outcome::Showing);
    // The studio renames the offer it accepted.
    fs::rename(folder() / "offer.json", folder() / "offer.used");
    // One poll after offer.json became offer.used, the screen has ended as Paired, written done
    // and left no offer.json.
    platform::RunFor(vamora_setup::kPollMs);
    EXPECT_EQ(screen.Result(), Outcome::Paired);
    EXPECT_TRUE(fs::exists(folder() / "done"));
    EXPECT_FALSE(fs::exists(folder() / "offer.json"));
    // No timer stays armed after the pairing, so the screen has stopped polling.
    EXPECT_EQ(platform::ArmedTimerCount(), 0u) << "it goes on looking after a pairing";
}

TEST_F(SetupScreenTest, MakesANewOfferBeforeTheShownOneEndsOrWhenItIsWithdrawn) {
    SetupScreen screen(folder(), Language::English);
    screen.Open();
    platform::RunFor(100);
    const std::string first = screen.CurrentOffer().secret;
    // After 13 minutes, well before the 15-minute expiry, the same offer is still shown.
    platform::RunFor(13 * 60 * 1000);
    EXPECT_EQ(screen.CurrentOffer().secret, first);
    // One more minute, 14 in all, and a new offer has replaced it, with the new secret's hash
    // written to offer.json.
    platform::RunFor(60 * 1000);
    const std::string second = screen.CurrentOffer().secret;
    EXPECT_NE(second, first) << "the offer shown 14 minutes is not renewed before its end at 15";
    EXPECT_NE(Read(folder() / "offer.json").find(vamora_setup::Sha256Hex(second)), std::string::npos);
    // With the offer file removed, the screen writes a fresh offer within one poll and keeps
    // showing.
    fs::remove(folder() / "offer.json");
    platform::RunFor(vamora_setup::kPollMs);
    EXPECT_NE(screen.CurrentOffer().secret, second);
    EXPECT_TRUE(fs::exists(folder() / "offer.json"));
    EXPECT_EQ(screen.Result(), Outcome::Showing);
}

TEST_F(SetupScreenTest, ARenamedDeviceShowsItsNewAddress) {
    if (!HaveZbar()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    SetupScreen screen(folder(), Language::English);
    screen.Open();
    platform::RunFor(100);
    // Only the name file changes; within one poll the code is redrawn with the new address.
    Write(folder() / "name", "kitchen\n");
    platform::RunFor(vamora_setup::kPollMs);
    EXPECT_EQ(DecodeQr(LastFrame()), "https://kitchen.local:8443/pair#" + screen.CurrentOffer().secret);
}

TEST(SetupScreenLanguage, FollowsTheLocale) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        Language expected;
    };
    // LC_ALL outranks LC_MESSAGES, which outranks LANG; with none set the language is English, and
    // a "C" in LANG has no effect while LC_ALL is set.
    const Case cases[] = {{nullptr, nullptr, "sv_SE.UTF-8", Language::Swedish},
                          {nullptr, nullptr, "en_GB.UTF-8", Language::English},
                          {nullptr, nullptr, nullptr, Language::English},
                          {nullptr, "en_US.UTF-8", "sv_SE.UTF-8", Language::English},
                          {"sv_FI.UTF-8", "en_US.UTF-8", "C", Language::Swedish}};
    for (const Case& c : cases) {
        // A null value unsets the variable, so no case sees what the case before it set.
        for (auto [name, value] : {std::pair{"LC_ALL", c.all}, {"LC_MESSAGES", c.messages}, {"LANG", c.lang}}) {
            if (value) ::setenv(name, value, 1);
            else ::unsetenv(name);
        }
        // The fifth case gives Swedish for sv_FI just as sv_SE does in the first case.
        EXPECT_EQ(vamora_setup::LanguageFromLocale(), c.expected) << (c.lang ? c.lang : "(no LANG)");
    }
}

}  // namespace
