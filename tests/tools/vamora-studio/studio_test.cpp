// The studio's requests, as a browser or someone else on the network sends them: each hostile
// one refused with its words and no file changed; changes made as the content tool makes them.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "WindowsMobileLibraries/KelVersions/KelVersions.h"
#include "tests/tools/vamora-content/ToolFixtures.h"
#include "tools/vamora-content/cli.h"
#include "platform/device/png.h"
#include "tools/vamora-content/preview.h"
#include "tools/vamora-studio/error.h"
#include "tools/vamora-studio/host.h"
#include "tools/vamora-studio/studio.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using vamora_studio::Studio;
using vamora_studio::StudioOptions;

// Every file under the folder, hidden ones too, with its size and a hash of its bytes.
std::map<std::string, std::string> Files(const fs::path& folder) {
    // Keyed by path relative to the folder, with the size and std::hash of the bytes as the value,
    // so comparing two maps finds any file added, removed or changed; directories are not counted.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        files[fs::relative(e.path(), folder).string()] =
            std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
    }
    return files;
}

std::string JpegBytes(int w, int h) {
    // JPEG bytes from tooltest's helpers, copied into a string for a multipart part.
    const auto bytes = tooltest::Jpeg(tooltest::TopBottom(w, h, 0x3060A0, 0xE0C040));
    return {bytes.begin(), bytes.end()};
}

// A WAV of that many seconds, 8-bit mono at 1000 Hz: small on disk however long it plays.
std::string LongWav(int seconds) {
    // One data byte per sample at 1000 samples a second, so 7200 seconds is 7,200,000 bytes.
    const std::uint32_t data = static_cast<std::uint32_t>(seconds) * 1000;
    std::string w = "RIFF????WAVEfmt ";
    // Both helpers append numbers little-endian, low byte first, as WAV stores them.
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) w += static_cast<char>((v >> (8 * i)) & 0xFF); };
    auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) w += static_cast<char>((v >> (8 * i)) & 0xFF); };
    // The fmt chunk: size 16, PCM, one channel, 1000 Hz, 1000 bytes a second, one byte per block,
    // 8 bits.
    u32(16), u16(1), u16(1), u32(1000), u32(1000), u16(1), u16(8);
    w += "data";
    u32(data);
    // 128 is the midpoint of 8-bit unsigned samples, which is silence.
    w.append(data, static_cast<char>(128));
    // The RIFF size counts everything after its own field, 36 header bytes plus the data:
    // 7,200,036 for 7200 seconds.
    const std::uint32_t riff = static_cast<std::uint32_t>(w.size() - 8);
    for (int i = 0; i < 4; ++i) w[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xFF);
    return w;
}

// The first bytes of a PNG of 10000 x 10000 pixels: its header says so, nothing more is there.
std::string HundredMegapixelPng() {
    std::string p = "\x89PNG\r\n\x1a\n";
    // The IHDR chunk's length, 13, and its type; the explicit length keeps the zero bytes in the
    // string.
    p += std::string("\0\0\0\x0dIHDR", 8);
    // Width and height, big-endian: 10000 by 10000 is 100 million pixels.
    for (std::uint32_t v : {10000u, 10000u})
        for (int i = 3; i >= 0; --i) p += static_cast<char>((v >> (8 * i)) & 0xFF);
    // Bit depth 8 and colour type 2, then a CRC field that is not a real CRC and zeros in place of
    // image data.
    p += std::string("\x08\x02\0\0\0", 5) + "CRC!" + std::string(1000, '\0');
    return p;
}

// What the studio answers to bytes sent as they are: the status line and all after it, read to
// the connection's end.
std::string Raw(int port, const std::string& request, const char* from = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buf[4096];
        // Reads until the studio closes the connection or an error occurs, so an answer is
        // complete only once the studio closes.
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

class Served {
public:
    explicit Served(StudioOptions options, bool checkHost = true) {
        port = vamora_studio::Bind(server, "127.0.0.1", 0);
        // With checkHost, the studio expects exactly the host httplib's client names; without it,
        // options.host stays as the test set it.
        if (checkHost) options.host = "127.0.0.1:" + std::to_string(port);
        studio = std::make_unique<Studio>(std::move(options));
        studio->Register(server);
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Served() {
        server.stop();
        thread.join();
    }
    httplib::Client Client() const {
        httplib::Client c("127.0.0.1", port);
        // Fifty at once on a busy machine: a request may wait its turn for a while.
        c.set_read_timeout(60, 0);
        c.set_write_timeout(60, 0);
        c.set_connection_timeout(60, 0);
        return c;
    }
    // The session cookie the printed address gives.
    std::string LogIn() {
        // The token address answers with 303 and a session cookie, of which only name=value is
        // kept.
        auto r = Client().Get(("/?token=" + studio->Token()).c_str());
        EXPECT_TRUE(r && r->status == 303);
        const std::string set = r ? r->get_header_value("Set-Cookie") : "";
        return set.substr(0, set.find(';'));
    }
    // Reads the session's CSRF token from /api/state; a refused request gives an empty token.
    std::string Csrf(const std::string& cookie) {
        auto r = Client().Get("/api/state", {{"Cookie", cookie}});
        return r && r->status == 200 ? json::parse(r->body)["csrf"].get<std::string>() : "";
    }
    // Returns an empty object on any refusal, and Named then sends an empty version.
    json State(const std::string& cookie) {
        auto r = Client().Get("/api/state", {{"Cookie", cookie}});
        return r && r->status == 200 ? json::parse(r->body) : json::object();
    }
    // A change as the page makes it: named by the version shown now and, for `activity`, by that
    // activity's identity.
    json Named(const std::string& cookie, json body, int activity = 0) {
        // Fetched just before the change, so the version is the one current at the moment of
        // naming.
        const json state = State(cookie);
        body["version"] = state.value("version", "");
        // Only an activity whose number equals `activity` adds an id; if none matches, the body
        // has no id.
        for (const json& a : state.value("activities", json::array()))
            if (a["number"] == activity) body["id"] = a["id"];
        return body;
    }

    httplib::Server server;
    int port = 0;
    std::unique_ptr<Studio> studio;
    std::thread thread;
};

class StudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("vamora-studio-test-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::copy(VAMORA_SAMPLE_DIR, folder, fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(folder); }
    StudioOptions Options() const {
        StudioOptions o;
        o.folder = folder.string();
        return o;
    }
    fs::path folder;
};

struct Answer {
    int status = 0;
    std::string body;
};
Answer Of(const httplib::Result& r) {
    return r ? Answer{r->status, r->body} : Answer{-1, "no answer: " + httplib::to_string(r.error())};
}

httplib::MultipartFormDataItems Photo(const std::string& bytes, const std::string& filename = "photo.jpg") {
    return {{"photo", bytes, filename, "image/jpeg"}, {"caption", "Baka", "", ""}};
}

TEST_F(StudioTest, HostileRequestsAreRefusedWithTheirWordsAndChangeNoFile) {
    StudioOptions options = Options();
    Served s(options);
    const std::string cookie = s.LogIn();
    const std::string csrf = s.Csrf(cookie);
    ASSERT_FALSE(csrf.empty());
    // A valid session and token, for the rows that must get past both to reach the check they
    // test.
    const httplib::Headers ok{{"Cookie", cookie}, {"X-Vamora-CSRF", csrf}};
    const std::string photo = JpegBytes(640, 480);

    struct Row {
        const char* what;
        std::function<Answer()> send;
        int status;
        const char* words;
    };
    // Each row is checked by a substring of the body; some pin a whole JSON fragment, such as the
    // upload of 26 << 20 bytes (26 MiB) refused with megabytes 25.
    const std::vector<Row> rows = {
        {"no token", [&] { return Of(s.Client().Post("/api/remove", R"({"number":1})", "application/json")); }, 401,
         "no-session"},
        {"no token, the page", [&] { return Of(s.Client().Get("/")); }, 401, "token-needed"},
        {"a wrong token", [&] { return Of(s.Client().Get("/?token=0123456789abcdef0123456789abcdef0123456789abcdef")); },
         403, "token-wrong"},
        {"a made-up session",
         [&] {
             // A cookie of 64 characters that no session ever had.
             return Of(s.Client().Post("/api/remove", {{"Cookie", "vamora_studio=" + std::string(64, 'a')}},
                                       R"({"number":1})", "application/json"));
         },
         401, "no-session"},
        {"no CSRF token",
         [&] { return Of(s.Client().Post("/api/remove", {{"Cookie", cookie}}, R"({"number":1})", "application/json")); },
         403, "csrf"},
        {"a stale CSRF token",
         [&] {
             // A token of the right length that is not this session's.
             return Of(s.Client().Post("/api/remove", {{"Cookie", cookie}, {"X-Vamora-CSRF", std::string(64, '0')}},
                                       R"({"number":1})", "application/json"));
         },
         403, "csrf"},
        {"another Host (a page elsewhere naming this address)",
         [&] {
             // This Host header replaces the client's own, so the studio sees a name other than
             // the one it was given.
             return Of(s.Client().Post("/api/remove", {{"Cookie", cookie}, {"X-Vamora-CSRF", csrf}, {"Host", "evil.example:80"}},
                                       R"({"number":1})", "application/json"));
         },
         403, "wrong-host"},
        {"a file name with a path",
         [&] { return Of(s.Client().Post("/api/activity", ok, Photo(photo, "../../../etc/cron.d/x.jpg"))); }, 400,
         "bad-name"},
        {"a text file as a photo",
         [&] { return Of(s.Client().Post("/api/activity", ok, Photo("Mamma, det här är ingen bild.\n", "b.jpg"))); }, 415,
         "not-a-photo"},
        {"a 100-megapixel photo", [&] { return Of(s.Client().Post("/api/activity", ok, Photo(HundredMegapixelPng(), "big.png"))); },
         413, "too-many-pixels"},
        {"a two-hour recording",
         [&] {
             auto items = Photo(photo);
             // A recording of 7200 seconds, against a bound of 120 named in the answer's values.
             items.push_back({"voice", LongWav(7200), "voice.wav", "audio/wav"});
             return Of(s.Client().Post("/api/activity", ok, items));
         },
         413, R"("code":"recording-too-long","values":{"most":120)"},
        {"a new activity's caption far too long",
         [&] {
             auto items = Photo(photo);
             // The caption part, made 5000 letters long.
             items[1].content = std::string(5000, 'a');
             return Of(s.Client().Post("/api/activity", ok, items));
         },
         413, "caption-too-long"},
        {"an upload over the byte bound",
         [&] { return Of(s.Client().Post("/api/activity", ok, Photo(std::string(26u << 20, 'x')))); }, 413,
         R"("code":"too-large","values":{"megabytes":25})"},
        {"a move to a place that is not there",
         [&] {
             // A move from place 1 to place 9, which the sample does not have.
             return Of(s.Client().Post("/api/move", ok, s.Named(cookie, {{"from", 1}, {"to", 9}}, 1).dump(),
                                       "application/json"));
         },
         400, "not-saved"},
        {"a caption that will not show whole",
         [&] {
             // A caption too wide to show whole; the answer's values give its character count.
             return Of(s.Client().Post(
                 "/api/caption", ok,
                 s.Named(cookie, {{"number", 1}, {"text", "Åka till mormor och morfar på söndag"}}, 1).dump(),
                 "application/json"));
         },
         400, R"("code":"caption-wide","values":{"chars":")"},
        {"not JSON", [&] { return Of(s.Client().Post("/api/remove", ok, "number=1", "application/json")); }, 400,
         "not-understood"},
        {"a change with no version",
         [&] { return Of(s.Client().Post("/api/remove", ok, R"({"number":1})", "application/json")); }, 409, "stale"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row runs on the folder as the row before left it, and none may change any file.
        const auto before = Files(folder);
        const Answer a = row.send();
        EXPECT_EQ(a.status, row.status) << a.body;
        EXPECT_NE(a.body.find(row.words), std::string::npos) << a.body;
        EXPECT_EQ(Files(folder), before);
    }
}

TEST_F(StudioTest, BodiesAreBoundedBeforeAnyOfThemIsRead) {
    Served s(Options());
    const std::string cookie = s.LogIn();
    const std::string csrf = s.Csrf(cookie);
    // The same Host that Served set the studio to expect, so the host check passes.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(s.port) + "\r\n";
    const std::string session = "Cookie: " + cookie + "\r\nX-Vamora-CSRF: " + csrf + "\r\n";
    // Each sends its head alone: the answer comes though the body it announces never does.
    struct Row {
        const char* what;
        std::string head;
        int status;
        const char* code;
    };
    // 25165824 is 24 << 20: JSON this large is refused, although it is under the 25-megabyte bound
    // for uploads.
    const std::vector<Row> rows = {
        {"a compressed login", "POST /login HTTP/1.1\r\n" + host + "Content-Encoding: gzip\r\nContent-Length: 2000000\r\n", 415,
         "encoded-body"},
        {"a chunked body", "POST /api/remove HTTP/1.1\r\n" + host + session + "Transfer-Encoding: chunked\r\n", 411,
         "length-required"},
        {"a body of no stated length", "POST /api/remove HTTP/1.1\r\n" + host + session, 411, "length-required"},
        {"a body without a session", "POST /api/activity HTTP/1.1\r\n" + host + "Content-Length: 20000000\r\n", 401,
         "no-session"},
        {"a body to the page", "GET / HTTP/1.1\r\n" + host + "Content-Length: 20000000\r\n", 401, "no-session"},
        {"a login far too long", "POST /login HTTP/1.1\r\n" + host + "Content-Length: 200000\r\n", 413,
         "request-too-large"},
        {"24 MB of JSON with a session", "POST /api/caption HTTP/1.1\r\n" + host + session + "Content-Length: 25165824\r\n",
         413, "request-too-large"},
        {"another Host", "POST /login HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 20000000\r\n", 403, "wrong-host"},
    };
    const auto before = Files(folder);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Content-Type and the blank line end the head and no body follows, so each answer must
        // come from the head alone, and the studio must close the connection for Raw to return.
        const std::string answer = Raw(s.port, row.head + "Content-Type: application/json\r\n\r\n");
        // substr(0, 12) is "HTTP/1.1 " followed by the three status digits.
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + std::to_string(row.status)) << answer;
        EXPECT_NE(answer.find("\"code\":\"" + std::string(row.code) + "\""), std::string::npos) << answer;
    }
    // No row changed any file, not even the ones announcing 20 MB.
    EXPECT_EQ(Files(folder), before);
}

TEST_F(StudioTest, SlowClientsAreShutAtTheirDeadlineAndNeverKeepAnotherOut) {
    StudioOptions options = Options();
    // A 0.3-second deadline for a request's head keeps the test short.
    options.limits.headSeconds = 0.3;
    Served s(options);
    // Two hundred connections from one address, each sending a head that never ends.
    std::vector<int> slow;
    for (int i = 0; i < 200; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(s.port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::send(fd, "GET / HT", 8, MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    // Another client is answered meanwhile.
    const std::string answer =
        Raw(s.port, "GET /studio.css HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port) + "\r\n\r\n", "127.0.0.2");
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
    // Each slow one is closed by the studio: at once beyond the address's share, the others at
    // their deadline, without an answer.
    for (int fd : slow) {
        // 60 seconds bounds the wait; a connection left open makes recv fail with a timeout, which
        // the expectation below refuses.
        timeval wait{60, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        // 0 is an orderly close and ECONNRESET a reset; a received byte would be an answer, which
        // no slow client may get.
        EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n << " " << std::strerror(errno);
        ::close(fd);
    }
}

TEST(StudioHost, OnTheNetworkTheHostNamesThisDeviceWithItsPort) {
    char self[256] = "";
    // One byte is held back so the name still ends in a zero if gethostname cuts it short.
    ASSERT_EQ(::gethostname(self, sizeof self - 1), 0);
    const std::string name = self;
    const struct {
        std::string host;
        int port;
        bool names;
        std::string deviceName = "";
    } rows[] = {
        {"127.0.0.1:8443", 8443, true},      {"[::1]:8443", 8443, true},
        {name + ":8443", 8443, true},        {name + ".local:8443", 8443, true},
        {name + ".local", 443, true},        {"127.0.0.1:8444", 8443, false},
        {"127.0.0.1", 8443, false},          {"evil.example:8443", 8443, false},
        {name + ".evil.example:8443", 8443, false}, {"", 8443, false},
        {"[::1", 8443, false},
        // The name the device is published under by mDNS, which need not be its host name.
        {"vamora-ab12.local:8443", 8443, true, "vamora-ab12"}, {"VAMORA-AB12:8443", 8443, true, "vamora-ab12"},
        {"vamora-ab12.local:8444", 8443, false, "vamora-ab12"}, {"vamora-ab12.local:8443", 8443, false},
        {"vamora-ab12.local.evil.example:8443", 8443, false, "vamora-ab12"},
    };
    // Loopback and this host's name, with or without .local, count with the right port; with no
    // port, a name counts only for 443; another port, another domain, a name used as a prefix or
    // an unclosed bracket do not; the device name counts in any case, but only when it is given.
    for (const auto& row : rows)
        EXPECT_EQ(vamora_studio::NamesThisDevice(row.host, row.port, row.deviceName), row.names)
            << row.host << " on " << row.port;
}

TEST_F(StudioTest, FiftyUploadsAtOnceAreEachSavedWholeOrRefusedWithTheirWords) {
    // Fifty connections at once: each is let in and answered (an accept queue of the library's
    // five dropped some, which then got no answer at all).
    StudioOptions options = Options();
    // The sample holds five activities, so two more fit.
    options.limits.activities = 7;  // room for two more
    options.limits.connectionsPerAddress = 100;  // fifty phones, all on this one address
    Served s(options);
    const std::string cookie = s.LogIn();
    const httplib::Headers ok{{"Cookie", cookie}, {"X-Vamora-CSRF", s.Csrf(cookie)}};
    const std::string photo = JpegBytes(800, 600);
    // One slot per thread, so no two threads write the same element.
    std::vector<Answer> answers(50);
    std::vector<std::thread> threads;
    // Each made on the version it saw last, as fifty tabs would.
    for (std::size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back([&, i] {
            auto items = Photo(photo);
            // The version the thread saw last goes in as a multipart field beside the photo and
            // caption.
            items.push_back({"version", s.State(cookie)["version"], "", ""});
            answers[i] = Of(s.Client().Post("/api/activity", ok, items));
        });
    for (auto& t : threads) t.join();
    int saved = 0;
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.body);
        if (a.status == 200) {
            ++saved;
            continue;
        }
        // Every refusal is one of three: busy, the activity bound reached, or a version already
        // superseded.
        const bool busy = a.status == 503 && a.body.find("busy") != std::string::npos;
        const bool full = a.status == 409 && a.body.find("too-many-activities") != std::string::npos;
        const bool stale = a.status == 409 && a.body.find("stale") != std::string::npos;
        EXPECT_TRUE(busy || full || stale);
    }
    // Those saved made whole activities, one after the other, and no more than the bound.
    EXPECT_GE(saved, 1);
    // With room for two, at least one and at most two uploads are saved.
    EXPECT_LE(saved, 2);
    // The content tool's check finds the folder whole after the fifty uploads.
    const tooltest::Run check = tooltest::RunTool({"check", folder.string()});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    // Saved activities take the next numbers in turn: with two saved, B00006.jpg and B00007.jpg
    // exist and B00008.jpg does not.
    for (int n = 6; n <= 8; ++n)
        EXPECT_EQ(fs::exists(folder / ("B0000" + std::to_string(n) + ".jpg")), n < 6 + saved) << n;
}

TEST_F(StudioTest, WrongPasswordsAreSlowedUntilTheClockMovesOn) {
    StudioOptions options = Options();
    options.passwordHash = vamora_studio::HashPassword("rätt lösenord");
    std::atomic<double> now{1000};  // read by the studio's threads while the test moves it on
    options.clock = [&] { return now.load(); };
    // checkHost false leaves options.host as Options() made it.
    Served s(options, false);
    const auto before = Files(folder);
    auto login = [&](const std::string& password) {
        return Of(s.Client().Post("/login", httplib::Params{{"password", password}}));
    };
    int wrong = 0, slowed = 0;
    for (int i = 0; i < 100; ++i) {
        const Answer a = login("gissning " + std::to_string(i));
        // Login answers are HTML pages, so the code is read from a data-code attribute.
        if (a.status == 403 && a.body.find("data-code=\"wrong-password\"") != std::string::npos) ++wrong;
        else if (a.status == 429 && a.body.find("data-code=\"login-wait\"") != std::string::npos) ++slowed;
    }
    // Four wrong answers, then 96 waits, all within one second of the test clock.
    EXPECT_EQ(wrong, 4);
    EXPECT_EQ(slowed, 96);
    // While slowed, the right password waits too: the next try is not even weighed.
    EXPECT_EQ(login("rätt lösenord").status, 429);
    // After 61 seconds the wait is over and the right password gets in.
    now += 61;
    const auto r = s.Client().Post("/login", httplib::Params{{"password", "rätt lösenord"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 303);
    const std::string cookie = r->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    // A second login is a second session: the first one's CSRF token is stale for it.
    const std::string first = s.Csrf(cookie.substr(0, cookie.find(';')));
    const auto again = s.Client().Post("/login", httplib::Params{{"password", "rätt lösenord"}});
    ASSERT_TRUE(again);
    const std::string second = again->get_header_value("Set-Cookie");
    const Answer stale = Of(s.Client().Post("/api/remove", {{"Cookie", second.substr(0, second.find(';'))}, {"X-Vamora-CSRF", first}},
                                            R"({"number":1})", "application/json"));
    EXPECT_EQ(stale.status, 403);
    EXPECT_NE(stale.body.find("csrf"), std::string::npos);
    EXPECT_EQ(Files(folder), before);
}

TEST_F(StudioTest, ScreensAreTheProgramsFramesAndUndoGivesBackEveryByte) {
    Served s(Options());
    const std::string cookie = s.LogIn();
    const httplib::Headers ok{{"Cookie", cookie}, {"X-Vamora-CSRF", s.Csrf(cookie)}};
    const auto before = Files(folder);
    // Caption activity 2, then move it to place 4, each named by the version current at that
    // moment.
    const Answer caption = Of(s.Client().Post(
        "/api/caption", ok, s.Named(cookie, {{"number", 2}, {"text", "Gå till sjön"}}, 2).dump(), "application/json"));
    ASSERT_EQ(caption.status, 200) << caption.body;
    const Answer moved =
        Of(s.Client().Post("/api/move", ok, s.Named(cookie, {{"from", 2}, {"to", 4}}, 2).dump(), "application/json"));
    ASSERT_EQ(moved.status, 200) << moved.body;

    // The screens the page shows are the program's own on the folder as it now is.
    const fs::path out = folder.string() + "-screens";
    std::string error;
    // Preview renders the folder as the content program draws it into a sibling folder: title.png
    // and one B0000N.png per activity.
    ASSERT_EQ(vamora_content::Preview(folder.string(), out.string(), {}, error), 0) << error;
    const json state = json::parse(s.Client().Get("/api/state", {{"Cookie", cookie}})->body);
    ASSERT_EQ(state["activities"].size(), 5u);
    EXPECT_EQ(state["activities"][3]["caption"], "Gå till sjön");
    // i = 0 is the title screen, and i = 1 to 5 are activities 1 to 5 in the studio's order.
    for (std::size_t i = 0; i <= 5; ++i) {
        SCOPED_TRACE(i);
        const std::string url = i == 0 ? state["title"]["image"] : state["activities"][i - 1]["image"];
        const auto png = s.Client().Get(url.c_str(), {{"Cookie", cookie}});
        ASSERT_TRUE(png && png->status == 200);
        const fs::path served = out / "served.png";
        std::ofstream(served, std::ios::binary) << png->body;
        const auto mine = platform::png::Read(served.string());
        const auto program =
            platform::png::Read((out / (i == 0 ? std::string("title.png") : "B0000" + std::to_string(i) + ".png")).string());
        ASSERT_TRUE(mine && program);
        // Pixels are compared, not the bytes of the two PNG files.
        EXPECT_EQ(mine->pixels, program->pixels);
    }
    fs::remove_all(out);

    // One undo takes back the move; the caption stays, as it was before the move.
    const Answer undone = Of(s.Client().Post("/api/undo", ok, s.Named(cookie, {}).dump(), "application/json"));
    ASSERT_EQ(undone.status, 200);
    // The page is told what was taken back, in values it words.
    EXPECT_EQ(json::parse(undone.body)["values"], json({{"change", "moved"}, {"caption", "Gå till sjön"}}));
    // After the undo, the captioned activity is back at place 2.
    EXPECT_EQ(json::parse(s.Client().Get("/api/state", {{"Cookie", cookie}})->body)["activities"][1]["caption"],
              "Gå till sjön");
    // Only the move could be taken back; a second undo finds nothing.
    const Answer twice = Of(s.Client().Post("/api/undo", ok, s.Named(cookie, {}).dump(), "application/json"));
    EXPECT_EQ(twice.status, 409);
    EXPECT_NE(twice.body.find("nothing-to-undo"), std::string::npos);
    auto after = Files(folder);
    EXPECT_NE(after, before);
    // The studio's own files, whose names begin with .vamora-studio, are left out.
    std::erase_if(after, [](const auto& f) { return f.first.rfind(".vamora-studio", 0) == 0; });
    auto expected = before;
    // The only difference from the start is B00002.txt, holding exactly the caption's bytes with
    // no newline.
    expected["B00002.txt"] = std::to_string(std::string("Gå till sjön").size()) + ":" +
                             std::to_string(std::hash<std::string>{}("Gå till sjön"));
    EXPECT_EQ(after, expected);
}

TEST_F(StudioTest, WrongPasswordsSentAtOnceAreSlowedAsWhenSentOneByOne) {
    StudioOptions options = Options();
    options.passwordHash = vamora_studio::HashPassword("rätt lösenord");
    // The clock never moves, so no wait runs out while the guesses arrive.
    options.clock = [] { return 1000.0; };
    options.limits.connectionsPerAddress = 100;
    Served s(options, false);
    std::atomic<int> wrong = 0, slowed = 0;
    std::vector<std::thread> guesses;
    for (int i = 0; i < 12; ++i)
        guesses.emplace_back([&, i] {
            const Answer a = Of(s.Client().Post("/login", httplib::Params{{"password", "gissning " + std::to_string(i)}}));
            if (a.status == 403) ++wrong;
            else if (a.status == 429) ++slowed;
        });
    for (std::thread& g : guesses) g.join();
    // The same four free tries and eight waits as when the guesses come one by one, so the count
    // holds when tries overlap.
    EXPECT_EQ(wrong, 4);
    EXPECT_EQ(slowed, 8);
}

TEST_F(StudioTest, AChangeMadeByTheContentToolBesideTheStudioIsShownAtTheNextLook) {
    Served s(Options());
    const std::string cookie = s.LogIn();
    auto state = [&] { return json::parse(s.Client().Get("/api/state", {{"Cookie", cookie}})->body); };
    auto image = [&](const json& st) {
        const auto png = s.Client().Get(st["activities"][1]["image"].get<std::string>().c_str(), {{"Cookie", cookie}});
        return png && png->status == 200 ? png->body : std::string();
    };
    const json was = state();
    const std::string wasImage = image(was);
    ASSERT_FALSE(wasImage.empty());

    std::ostringstream out, err;
    // The content tool changes caption 2 in the same folder, beside the running studio.
    ASSERT_EQ(vamora_content::RunCommandLine({"caption", "2", "Ut och simma", folder.string()}, out, err), 0)
        << err.str();
    const json is = state();
    EXPECT_EQ(is["activities"][1]["caption"], "Ut och simma");
    // The screen served for activity 2 is drawn anew, not the one from before.
    EXPECT_TRUE(image(is) != wasImage) << "the screen drawn before the change";
    // Looked at again with nothing changed, the content is the same version.
    EXPECT_EQ(state()["version"], is["version"]);
}

TEST_F(StudioTest, UndoInAFolderMadeByHandNeverTakesBackAChangeMadeBesideTheStudio) {
    Served s(Options());
    const std::string cookie = s.LogIn();
    const httplib::Headers ok{{"Cookie", cookie}, {"X-Vamora-CSRF", s.Csrf(cookie)}};
    ASSERT_EQ(Of(s.Client().Post("/api/caption", ok, s.Named(cookie, {{"number", 2}, {"text", "Gå till sjön"}}, 2).dump(),
                                 "application/json")).status,
              200);
    // The tool changes caption 3 after the studio's own change.
    std::ostringstream out, err;
    ASSERT_EQ(vamora_content::RunCommandLine({"caption", "3", "Ut och simma", folder.string()}, out, err), 0)
        << err.str();
    auto visible = [&] {
        auto files = Files(folder);
        std::erase_if(files, [](const auto& f) { return f.first.rfind(".vamora-studio", 0) == 0; });
        return files;
    };
    const auto changed = visible();

    const Answer undo = Of(s.Client().Post("/api/undo", ok, s.Named(cookie, {}).dump(), "application/json"));
    // With an outside change after its own, the studio does not undo: 409 nothing-to-undo, the
    // files as they were, and canUndo false.
    EXPECT_EQ(undo.status, 409) << undo.body;
    EXPECT_NE(undo.body.find("nothing-to-undo"), std::string::npos) << undo.body;
    EXPECT_EQ(visible(), changed);
    EXPECT_FALSE(json::parse(s.Client().Get("/api/state", {{"Cookie", cookie}})->body)["canUndo"].get<bool>());
}

TEST_F(StudioTest, AVersionedFolderGetsEachChangeAsAWholeNewVersionAndUndoSwitchesBack) {
    // Versions sit beside the link, so the link gets a folder of its own.
    const fs::path home = folder.string() + "-home", content = home / "UserData";
    fs::remove_all(home);
    fs::create_directories(home);
    fs::rename(folder, content);
    std::string error;
    // Init makes UserData a versioned layout; FindLayout reports its current folder and version
    // number.
    ASSERT_TRUE(kelversions::Init(content, error)) << error;
    const auto was = kelversions::FindLayout(content, error);
    ASSERT_TRUE(was && was->versioned) << error;
    // The files of the version current before any change.
    const auto before = Files(was->current);

    StudioOptions o;
    o.folder = content.string();
    Served s(o);
    const std::string cookie = s.LogIn();
    const httplib::Headers ok{{"Cookie", cookie}, {"X-Vamora-CSRF", s.Csrf(cookie)}};
    auto captionOf2 = [&] {
        return json::parse(s.Client().Get("/api/state", {{"Cookie", cookie}})->body)["activities"][1]["caption"];
    };
    const json oldCaption = captionOf2();
    const Answer caption = Of(s.Client().Post(
        "/api/caption", ok, s.Named(cookie, {{"number", 2}, {"text", "Gå till sjön"}}, 2).dump(), "application/json"));
    ASSERT_EQ(caption.status, 200) << caption.body;

    const auto is = kelversions::FindLayout(content, error);
    ASSERT_TRUE(is) << error;
    // One caption change makes exactly one new version.
    EXPECT_EQ(is->number, was->number + 1);
    const auto verdict = kelversions::Verify(is->current);
    EXPECT_EQ(verdict.whole, kelversions::Whole::Yes) << verdict.why;
    // The old version's files are untouched; the change went into the new version.
    EXPECT_EQ(Files(was->current), before);
    auto expected = Files(is->current);
    EXPECT_EQ(expected["B00002.txt"], std::to_string(std::string("Gå till sjön").size()) + ":" +
                                          std::to_string(std::hash<std::string>{}("Gå till sjön")));
    // No .vamora-studio file is in the version.
    for (const auto& [name, sum] : expected) EXPECT_NE(name.rfind(".vamora-studio", 0), 0u) << name;
    // The screens are the new version's.
    EXPECT_EQ(captionOf2(), "Gå till sjön");

    ASSERT_EQ(Of(s.Client().Post("/api/undo", ok, s.Named(cookie, {}).dump(), "application/json")).status, 200);
    const auto back = kelversions::FindLayout(content, error);
    ASSERT_TRUE(back) << error;
    // Undo goes back to the earlier version number rather than writing a third version.
    EXPECT_EQ(back->number, was->number);
    // Read through the link, the content is once more exactly the old version's files.
    EXPECT_EQ(Files(content), before);
    EXPECT_EQ(captionOf2(), oldCaption);
    const Answer twice = Of(s.Client().Post("/api/undo", ok, s.Named(cookie, {}).dump(), "application/json"));
    EXPECT_EQ(twice.status, 409);
    // Redo brings the caption back, once, and says what it made again.
    EXPECT_TRUE(s.State(cookie)["canRedo"].get<bool>());
    // Redo makes the caption change again, and its values say so.
    const Answer redone = Of(s.Client().Post("/api/redo", ok, s.Named(cookie, {}).dump(), "application/json"));
    ASSERT_EQ(redone.status, 200) << redone.body;
    EXPECT_EQ(json::parse(redone.body)["values"], json({{"change", "caption"}, {"caption", "Gå till sjön"}}));
    EXPECT_EQ(captionOf2(), "Gå till sjön");
    const Answer again = Of(s.Client().Post("/api/redo", ok, s.Named(cookie, {}).dump(), "application/json"));
    EXPECT_EQ(again.status, 409);
    EXPECT_NE(again.body.find("nothing-to-redo"), std::string::npos) << again.body;
    fs::remove_all(home);
}


TEST_F(StudioTest, AChangeMadeOnAnOlderViewIsRefusedAndTouchesNothing) {
    Served s(Options());
    const std::string cookie = s.LogIn();
    const httplib::Headers ok{{"Cookie", cookie}, {"X-Vamora-CSRF", s.Csrf(cookie)}};
    // Two tabs showing the same content; the first removes activity 1.
    const json seen = s.State(cookie);
    const json first = seen["activities"][0], second = seen["activities"][1];
    auto post = [&](const char* path, json body) {
        return Of(s.Client().Post(path, ok, body.dump(), "application/json"));
    };
    // The first tab removes activity 1, and the activities after it each move up one place.
    ASSERT_EQ(post("/api/remove", {{"number", 1}, {"version", seen["version"]}, {"id", first["id"]}}).status, 200);
    const auto before = Files(folder);
    // The state after the removal, as a reload would show it.
    const json now = s.State(cookie);
    struct Row {
        const char* what;
        const char* path;
        json body;
    };
    // Each row names the earlier version, or the current version with an id that is no longer at
    // that place; each gets 409 stale and changes nothing.
    const std::vector<Row> rows = {
        {"the second tab removes what it shows as activity 1", "/api/remove",
         {{"number", 1}, {"version", seen["version"]}, {"id", first["id"]}}},
        {"the second tab moves its activity 2 first", "/api/move",
         {{"from", 2}, {"to", 1}, {"version", seen["version"]}, {"id", second["id"]}}},
        {"the second tab edits a caption", "/api/caption",
         {{"number", 1}, {"text", "Leka ute"}, {"version", seen["version"]}, {"id", first["id"]}}},
        {"the second tab undoes", "/api/undo", {{"version", seen["version"]}}},
        {"the current version, but another activity's identity at that place", "/api/remove",
         {{"number", 1}, {"version", now["version"]}, {"id", first["id"]}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Answer a = post(row.path, row.body);
        EXPECT_EQ(a.status, 409) << a.body;
        EXPECT_EQ(json::parse(a.body)["code"], "stale") << a.body;
        EXPECT_EQ(Files(folder), before);
    }
    // Named by what is shown now, the same change is made; an activity keeps its identity when
    // it moves.
    const json third = now["activities"][2];
    // Named from the current state, the move of activity 3 to place 1 is made, and place 1 then
    // holds the same id.
    ASSERT_EQ(post("/api/move", {{"from", 3}, {"to", 1}, {"version", now["version"]}, {"id", third["id"]}}).status, 200);
    EXPECT_EQ(s.State(cookie)["activities"][0]["id"], third["id"]);
}

TEST_F(StudioTest, ScreensAndSoundsLiveAtAddressesOfTheirContentAndACaptionChangesOneImage) {
    Served s(Options());
    const std::string cookie = s.LogIn();
    const httplib::Headers ok{{"Cookie", cookie}, {"X-Vamora-CSRF", s.Csrf(cookie)}};
    auto images = [](const json& st) {
        // Title first, then the activities in order, so index i is activity i.
        std::vector<std::string> urls{st["title"]["image"]};
        for (const json& a : st["activities"]) urls.push_back(a["image"]);
        return urls;
    };
    const json was = s.State(cookie);
    const auto before = images(was);
    const auto png = s.Client().Get(before[1].c_str(), {{"Cookie", cookie}});
    ASSERT_TRUE(png && png->status == 200);
    // Screen images carry an immutable cache header, while the state carries no-store.
    EXPECT_NE(png->get_header_value("Cache-Control").find("immutable"), std::string::npos);
    const auto state = s.Client().Get("/api/state", {{"Cookie", cookie}});
    EXPECT_EQ(state->get_header_value("Cache-Control"), "no-store");
    // A sound is played from its address, with its length.
    const json sound = was["activities"][0]["sound"];
    ASSERT_TRUE(sound.is_object()) << was.dump();
    EXPECT_GT(sound["seconds"].get<double>(), 0.5);
    const auto wav = s.Client().Get(sound["url"].get<std::string>().c_str(), {{"Cookie", cookie}});
    ASSERT_TRUE(wav && wav->status == 200);
    EXPECT_EQ(wav->body.substr(0, 4), "RIFF");
    // Without a cookie the sound is refused.
    EXPECT_EQ(s.Client().Get(sound["url"].get<std::string>().c_str())->status, 401);

    ASSERT_EQ(Of(s.Client().Post("/api/caption", ok,
                                 s.Named(cookie, {{"number", 3}, {"text", "Leka ute"}}, 3).dump(), "application/json"))
                  .status,
              200);
    const auto after = images(s.State(cookie));
    ASSERT_EQ(after.size(), before.size());
    // Only index 3, the captioned activity's screen, gets a new address.
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i] != before[i], i == 3) << i;
    // A reload asks for the same addresses; the content that came back after undo has its old one.
    ASSERT_EQ(Of(s.Client().Post("/api/undo", ok, s.Named(cookie, {}).dump(), "application/json")).status, 200);
    // After undo, every address is the one from before.
    EXPECT_EQ(images(s.State(cookie)), before);
}

TEST_F(StudioTest, ThePrintedAddressLetsInForTheStudiosWholeLifeInAnyBrowser) {
    Served s(Options());
    // Opened again and again, in several browsers (each its own session), and retried.
    std::vector<std::string> cookies;
    // Three logins with the same printed token give three sessions.
    for (int i = 0; i < 3; ++i) cookies.push_back(s.LogIn());
    for (const std::string& c : cookies) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(c.empty());
        EXPECT_EQ(s.Client().Get("/", {{"Cookie", c}})->status, 200);
        EXPECT_FALSE(s.Csrf(c).empty());
    }
    // All three cookies differ.
    EXPECT_EQ(std::set<std::string>(cookies.begin(), cookies.end()).size(), cookies.size());
}

}  // namespace

// The browser test's files: a phone's JPEG turned by EXIF orientation 6, a HEIC, and a voice for
// chromium's fake microphone.
int MakeBrowserFixtures(const fs::path& dir) {
    // Returns 0, or 1 when the HEIC cannot be written.
    fs::create_directories(dir);
    const auto upright = tooltest::TopBottom(600, 800, 0x2050C0, 0xF0D020);
    tooltest::WriteBytes(dir / "turned.jpg", tooltest::Jpeg(tooltest::StoredForOrientation6(upright), 6));
    if (!tooltest::WriteHeic(dir / "photo.heic", tooltest::TopBottom(800, 600, 0xC03030, 0x30C030))) return 1;
    std::string voice;
    // 48 kHz, 16-bit mono, 4 seconds: 192,000 samples and 384,000 data bytes.
    const int rate = 48000, seconds = 4;
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) voice += static_cast<char>((v >> (8 * i)) & 0xFF); };
    auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) voice += static_cast<char>((v >> (8 * i)) & 0xFF); };
    voice += "RIFF";
    // The RIFF size is 36 header bytes plus the data.
    u32(36 + rate * seconds * 2);
    voice += "WAVEfmt ";
    // The fmt chunk: PCM, one channel, the sample rate, 96,000 bytes a second, blocks of 2 bytes,
    // 16 bits.
    u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    voice += "data";
    u32(rate * seconds * 2);
    // A 330 Hz sine at amplitude 8000; the cast through int16 keeps a negative sample's
    // two's-complement bits in the uint16 written.
    for (int i = 0; i < rate * seconds; ++i)
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265 * 330 * i / rate))));
    std::ofstream(dir / "voice.wav", std::ios::binary) << voice;
    return 0;
}

int main(int argc, char** argv) {
    // Each tool mode is checked before InitGoogleTest, so its arguments never reach gtest.
    std::vector<std::string> args(argv + 1, argv + argc);
    // All the arguments, "render-screens" included, go to the content tool's command line.
    if (!args.empty() && args[0] == "render-screens") return vamora_content::RunCommandLine(args, std::cout, std::cerr);
    if (args.size() == 2 && args[0] == "make-browser-fixtures") return MakeBrowserFixtures(args[1]);
    // For the words test: every code the page may be sent, one a line.
    if (args.size() == 1 && args[0] == "list-codes") {
        for (const std::string& code : vamora_studio::AnswerCodes()) std::cout << code << "\n";
        return 0;
    }
    // For the browser test: 0 when two PNGs hold the same pixels, 1 when not, 2 when one is unread.
    if (args.size() == 3 && args[0] == "same-pixels") {
        const auto a = platform::png::Read(args[1]), b = platform::png::Read(args[2]);
        if (!a || !b) return 2;
        // 0 only when the width, the height and every pixel are equal.
        return a->width == b->width && a->height == b->height && a->pixels == b->pixels ? 0 : 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// ThreadSanitizer under the tsan flavour: Debian's libcpp-httplib.so is not built with it, so the
// locks it takes inside are not seen, and its own copies of a request's bytes between its workers
// show as a race with both sides in that library and no frame of ours; and the client's regular
// expressions, made once in that library and shared by every client, fill their match cache as they
// are used. Reports from within it are left out; a race of the studio's own has frames of its own.
extern "C" const char* __tsan_default_suppressions() {
    // Read by ThreadSanitizer's runtime when it starts, one suppression per line: anything called
    // from that shared library, and races inside the standard regex bracket matcher.
    return "called_from_lib:libcpp-httplib.so.0.11\nrace:std::__detail::_BracketMatcher\n";
}
