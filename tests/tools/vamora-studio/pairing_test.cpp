// Who is let in: phones paired from the device's offer or from a phone already paired, the
// password, the sessions they start and how long they last, the wait after wrong tries counted per
// client address, and plain http on the HTTPS port sent to the https address.
#include <atomic>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

#include "tools/vamora-studio/redirect.h"
#include "tools/vamora-studio/sessions.h"
#include "tools/vamora-studio/studio.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using vamora_studio::Sessions;
using vamora_studio::Sha256Hex;

// Seconds in a day, used to move the test clock by whole days.
constexpr double kDay = 86400;

// Reads the whole file as raw bytes; a missing file gives an empty string.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class PairingTest : public ::testing::Test {
protected:
    // Each test gets a folder of its own, named by process id and test name, with empty state and
    // pairing folders and a fresh copy of the sample content.
    void SetUp() override {
        root = fs::temp_directory_path() / ("vamora-pairing-test-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "state");
        fs::create_directories(root / "pairing");
        fs::copy(VAMORA_SAMPLE_DIR, root / "content", fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(root); }

    // The setup screen's offer, as it writes it.
    void WriteOffer(const std::string& secret, const std::string& code, double expires) {
        // Compact JSON from dump(), holding the two SHA-256 hashes and the expiry in Unix seconds;
        // neither the secret nor the code is written.
        std::ofstream(root / "pairing" / "offer.json")
            << json{{"secret_sha256", Sha256Hex(secret)}, {"code_sha256", Sha256Hex(code)}, {"expires", expires}}.dump();
    }
    // The fields in declaration order: the password hash (empty by default), a flag left false,
    // the state and pairing folders, and a clock that reads now, so adding to now moves every time
    // check the sessions make.
    vamora_studio::SessionsOptions Options(std::string passwordHash = "") {
        return {std::move(passwordHash), false, (root / "state").string(), (root / "pairing").string(),
                [this] { return now.load(); }};
    }

    fs::path root;
    // Read by the studio's threads while the test moves it on.
    std::atomic<double> now{1'800'000'000};
};

TEST_F(PairingTest, TheDevicesOfferPairsOnceAndOnlyBeforeItExpires) {
    Sessions sessions(Options());
    EXPECT_FALSE(sessions.Paired());
    struct Case {
        const char* what;
        std::string secret, code;  // given
        double after;              // seconds after the offer was made
        bool pairs;
    };
    const Case cases[] = {
        {"the QR address's secret", "s3cret-from-the-qr", "", 10, true},
        {"the short code, typed in lower case with its dash", "", "abcd-efgh", 10, true},
        {"the short code, typed with spaces", "", " ABCD EFGH ", 899, true},
        {"a secret one letter off", "s3cret-from-the-qX", "", 10, false},
        {"a code one letter off", "", "ABCD-EFGJ", 10, false},
        {"the secret after 15 minutes", "s3cret-from-the-qr", "", 900, false},
        {"nothing", "", "", 10, false},
    };
    // Counts the pairings so far; it also spaces out the client addresses below.
    int phones = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case that paired left its offer renamed to offer.used; removing that file lets the
        // existence checks below speak for this case alone.
        fs::remove(root / "pairing" / "offer.used");
        // The offer expires at now + 900 - after, as if it had been made `after` seconds ago with
        // a 15-minute life: 899 leaves it valid for one more second, while 900 puts the expiry at
        // now and the secret is refused.
        WriteOffer("s3cret-from-the-qr", "ABCDEFGH", now + 900 - c.after);
        // Each from its own address: none waits for another's wrong tries.
        const std::string address = std::string("10.0.0.") + std::to_string(phones + 20 + (&c - cases));
        const auto paired = sessions.Pair(c.secret, c.code, "", address);
        // In every case, a pairing, the appearance of offer.used and the disappearance of
        // offer.json go together.
        EXPECT_EQ(paired.phone.has_value(), c.pairs);
        EXPECT_EQ(fs::exists(root / "pairing" / "offer.used"), c.pairs);
        EXPECT_NE(fs::exists(root / "pairing" / "offer.json"), c.pairs);
        if (!c.pairs) continue;
        ++phones;
        // Once: the same secret or code again pairs nobody.
        EXPECT_FALSE(sessions.Pair(c.secret, c.code, "", address + "1").phone);
        EXPECT_FALSE(sessions.Pair("s3cret-from-the-qr", "ABCDEFGH", "", address + "2").phone);
    }
    // Three cases pair, and each phone given no name is numbered in pairing order as Telefon.
    ASSERT_EQ(sessions.Phones().size(), 3u);
    EXPECT_EQ(sessions.Phones()[0].name, "Telefon 1");
    EXPECT_EQ(sessions.Phones()[2].name, "Telefon 3");
    EXPECT_TRUE(sessions.Paired());
    // The phones are kept, and read again at the next start.
    EXPECT_EQ(Sessions(Options()).Phones().size(), 3u);
}

TEST_F(PairingTest, APhoneThatCannotBeWrittenDownLeavesTheOfferUntaken) {
    vamora_studio::SessionsOptions options = Options();
    // A file where the state folder should be: nothing can be written in it.
    std::ofstream(root / "not-a-folder") << "x";
    // A regular file given as the state folder makes writing the phone down fail.
    options.stateFolder = (root / "not-a-folder").string();
    Sessions sessions(options);
    WriteOffer("qr-secret", "ABCDEFGH", now + 900);
    const auto p = sessions.Pair("qr-secret", "", "", "10.0.0.2");
    // The pairing is reported as unkept: there is no phone, the offer stays untaken, and no phone
    // is kept in memory either.
    EXPECT_TRUE(p.unkept);
    EXPECT_FALSE(p.phone);
    EXPECT_TRUE(fs::exists(root / "pairing" / "offer.json"));
    EXPECT_FALSE(fs::exists(root / "pairing" / "offer.used"));
    EXPECT_TRUE(sessions.Phones().empty());
    // The offer was not the phone's fault: it can be tried again as often as it takes.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sessions.Pair("qr-secret", "", "", "10.0.0.2").waitSeconds, 0);
}

TEST_F(PairingTest, AnOfferFromAPhoneWorksOnceForFifteenMinutes) {
    Sessions sessions(Options());
    // An offer made for a paired phone: a 9-character code of four, a dash and four, expiring 900
    // seconds from now.
    const vamora_studio::Offer first = sessions.NewOffer();
    EXPECT_EQ(first.code.size(), 9u);
    EXPECT_EQ(first.code[4], '-');
    EXPECT_EQ(first.expires, now + 900);
    // The code pairs, and the phone keeps the name it was given.
    EXPECT_TRUE(sessions.Pair("", first.code, "Mormors telefon", "10.0.0.2").phone);
    // Once the offer is used through its code, the same offer's secret pairs nobody.
    EXPECT_FALSE(sessions.Pair(first.secret, "", "", "10.0.0.3").phone);
    const vamora_studio::Offer second = sessions.NewOffer();
    // Exactly 15 minutes later the second offer has expired, so the end itself is not included.
    now += 15 * 60;
    EXPECT_FALSE(sessions.Pair(second.secret, "", "", "10.0.0.4").phone);
    const vamora_studio::Offer third = sessions.NewOffer();
    // At 14 minutes the third offer still pairs.
    now += 14 * 60;
    EXPECT_TRUE(sessions.Pair(third.secret, "", "", "10.0.0.5").phone);
    ASSERT_EQ(sessions.Phones().size(), 2u);
    EXPECT_EQ(sessions.Phones()[0].name, "Mormors telefon");
    // Offers made by phones live in memory only.
    EXPECT_FALSE(fs::exists(root / "pairing" / "offer.json"));
}

TEST_F(PairingTest, WrongCodesAndPasswordsMakeOnlyTheirOwnAddressWait) {
    Sessions sessions(Options(vamora_studio::HashPassword("rätt lösenord")));
    WriteOffer("secret", "ABCDEFGH", now + 900);
    const std::string attacker = "192.168.1.66", caregiver = "192.168.1.10";
    int refused = 0, slowed = 0;
    // Odd i sends a wrong code through Pair and even i a wrong password through LogIn; each code
    // differs, so no try repeats another.
    for (int i = 0; i < 200; ++i) {
        // Wrong codes and wrong passwords count together.
        const int wait = i % 2 ? sessions.Pair("", "WRONG" + std::to_string(100 + i), "", attacker).waitSeconds
                               : sessions.LogIn("gissning", attacker).waitSeconds;
        (wait > 0 ? slowed : refused)++;
    }
    // Of the 200 tries from one address, the first four are answered at once and all 196 after
    // them are told to wait.
    EXPECT_EQ(refused, 4);
    EXPECT_EQ(slowed, 196);
    // While the attacker waits, even the right code from the attacker's address is not weighed...
    EXPECT_GT(sessions.Pair("", "ABCDEFGH", "", attacker).waitSeconds, 0);
    EXPECT_TRUE(fs::exists(root / "pairing" / "offer.json"));
    // ...and the caregiver, elsewhere, is never kept waiting by it.
    EXPECT_TRUE(sessions.LogIn("rätt lösenord", caregiver).ok);
    EXPECT_TRUE(sessions.Pair("", "abcd-efgh", "", caregiver).phone);
    // A wrong try of the caregiver's own is free, as the first few always are.
    EXPECT_FALSE(sessions.LogIn("fel", caregiver).ok);
    EXPECT_TRUE(sessions.LogIn("rätt lösenord", caregiver).ok);
    // After 61 seconds the waiting address is let in with the right password.
    now += 61;
    EXPECT_TRUE(sessions.LogIn("rätt lösenord", attacker).ok);
}

// --- Over HTTP, as the page and others send.

struct Answer {
    int status = 0;
    std::string body, cookie;
    // Parses without throwing; a body that is not a JSON object, or has no "code", gives an empty
    // string.
    std::string Code() const {
        const json j = json::parse(body, nullptr, false);
        return j.is_object() && j.contains("code") ? j["code"].get<std::string>() : "";
    }
};
Answer Of(const httplib::Result& r) {
    // No response at all becomes status -1 with the library's error text in the body, so a failed
    // expectation prints the reason.
    if (!r) return Answer{-1, "no answer: " + httplib::to_string(r.error()), ""};
    const std::string set = r->get_header_value("Set-Cookie");
    // Keeps only name=value from Set-Cookie, the part a later Cookie header sends back; a missing
    // header gives an empty string.
    return Answer{r->status, r->body, set.substr(0, set.find(';'))};
}

class Served {
public:
    // Binding to port 0 gets a free port from the system before the server listens; the
    // constructor returns only once the server thread is running, so the first request finds it
    // accepting.
    explicit Served(vamora_studio::StudioOptions options) {
        port = vamora_studio::Bind(server, "127.0.0.1", 0);
        studio = std::make_unique<vamora_studio::Studio>(std::move(options));
        studio->Register(server);
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The server is stopped before the join, because listen_after_bind returns only after stop.
    ~Served() {
        server.stop();
        thread.join();
    }
    httplib::Client Client() const {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(60, 0);
        return c;
    }
    Answer Get(const std::string& path, const std::string& cookie = "") {
        return Of(Client().Get(path.c_str(), {{"Cookie", cookie}}));
    }
    // With a cookie it first reads the CSRF token from /api/phones; if that is refused, the token
    // header is sent empty.
    Answer Post(const std::string& path, const json& body, const std::string& cookie = "") {
        std::string csrf;
        if (!cookie.empty()) {
            const Answer phones = Get("/api/phones", cookie);
            if (phones.status == 200) csrf = json::parse(phones.body)["csrf"];
        }
        return Of(Client().Post(path.c_str(), {{"Cookie", cookie}, {"X-Vamora-CSRF", csrf}}, body.dump(),
                                "application/json"));
    }

    httplib::Server server;
    int port = 0;
    std::unique_ptr<vamora_studio::Studio> studio;
    std::thread thread;
};

class PairedStudioTest : public PairingTest {
protected:
    vamora_studio::StudioOptions StudioOptions() {
        vamora_studio::StudioOptions o;
        o.folder = (root / "content").string();
        o.stateFolder = (root / "state").string();
        o.pairingFolder = (root / "pairing").string();
        // The studio reads the same atomic clock as the sessions fixture, so one addition to now
        // moves both.
        o.clock = [this] { return now.load(); };
        return o;
    }
};

TEST_F(PairedStudioTest, NothingOfTheContentIsShownOrChangedBeforeAPhoneIsPaired) {
    Served s(StudioOptions());
    // A fingerprint of the content before any request: the text of Data.txt plus the folder's
    // write time, which changes when a file is added to it or removed from it.
    const std::string before = Read(root / "content" / "Data.txt") + std::to_string(fs::last_write_time(root / "content").time_since_epoch().count());
    for (const char* path : {"/api/state", "/api/phones", "/api/screen/0123456789abcdef0123456789abcdef.png",
                             "/api/sound/0123456789abcdef0123456789abcdef.wav"}) {
        SCOPED_TRACE(path);
        const Answer a = s.Get(path);
        EXPECT_EQ(a.status, 401);
        EXPECT_EQ(a.Code(), "not-paired");
    }
    for (const char* path : {"/api/caption", "/api/remove", "/api/clear", "/api/undo", "/api/phones/offer",
                             "/api/phones/remove", "/api/logout"}) {
        SCOPED_TRACE(path);
        // No cookie is sent, so Post sends no CSRF token; one body serves every path.
        const Answer a = s.Post(path, json{{"number", 1}, {"text", "x"}});
        EXPECT_EQ(a.status, 401);
        EXPECT_EQ(a.Code(), "not-paired");
    }
    // The page at / and /pair asks for the pairing.
    EXPECT_NE(s.Get("/").body.find("/pair.js"), std::string::npos);
    EXPECT_NE(s.Get("/pair").body.find("/pair.js"), std::string::npos);
    EXPECT_EQ(Read(root / "content" / "Data.txt") + std::to_string(fs::last_write_time(root / "content").time_since_epoch().count()), before);

    WriteOffer("qr-secret", "ABCDEFGH", now + 900);
    // Sent without a cookie or a CSRF token: a client with no session can pair.
    const Answer paired = s.Post("/api/pair", json{{"secret", "qr-secret"}, {"name", "Annas telefon"}});
    EXPECT_EQ(paired.status, 200) << paired.body;
    EXPECT_NE(paired.cookie, "");
    EXPECT_EQ(s.Get("/api/state", paired.cookie).status, 200);
    // Once paired, one without a session is told so, not asked to pair.
    EXPECT_EQ(s.Get("/api/state").Code(), "no-session");
    // The cookie's value is kept only as its hash.
    const std::string stored = Read(root / "state" / "sessions.json");
    // Only the part after '=' is the session's value; sessions.json does not hold it, but it does
    // hold its SHA-256 hex.
    EXPECT_EQ(stored.find(paired.cookie.substr(paired.cookie.find('=') + 1)), std::string::npos);
    EXPECT_NE(stored.find(Sha256Hex(paired.cookie.substr(paired.cookie.find('=') + 1))), std::string::npos);
    // The secret, once used, is refused with 403 and pairing-refused, not with a wait.
    const Answer again = s.Post("/api/pair", json{{"secret", "qr-secret"}});
    EXPECT_EQ(again.status, 403);
    EXPECT_EQ(again.Code(), "pairing-refused");
}

TEST_F(PairedStudioTest, ASecondPhoneIsAddedFromTheFirstAndARemovedPhoneIsRefusedAtOnce) {
    Served s(StudioOptions());
    WriteOffer("qr-secret", "ABCDEFGH", now + 900);
    const std::string first = s.Post("/api/pair", json{{"secret", "qr-secret"}, {"name", "Första"}}).cookie;
    // An offer asked for by a paired phone's session: its address names this host and port, with
    // the secret after '#'.
    const Answer offer = s.Post("/api/phones/offer", json::object(), first);
    ASSERT_EQ(offer.status, 200) << offer.body;
    const json o = json::parse(offer.body);
    // rfind(prefix, 0) returns 0 only when the string starts with the prefix.
    EXPECT_EQ(o["address"].get<std::string>().rfind("https://127.0.0.1:" + std::to_string(s.port) + "/pair#", 0), 0u);
    EXPECT_EQ(o["qr"].get<std::string>().rfind("data:image/svg+xml;base64,", 0), 0u);
    const std::string second = s.Post("/api/pair", json{{"code", o["code"]}, {"name", "Andra"}}).cookie;
    ASSERT_NE(second, "");
    // The list is in pairing order, and thisPhone marks the phone whose cookie made the request.
    const json phones = json::parse(s.Get("/api/phones", first).body)["phones"];
    ASSERT_EQ(phones.size(), 2u);
    EXPECT_EQ(phones[0]["name"], "Första");
    EXPECT_TRUE(phones[0]["thisPhone"].get<bool>());
    EXPECT_EQ(phones[1]["name"], "Andra");
    EXPECT_EQ(s.Get("/api/state", second).status, 200);

    // Removing the second phone ends its session at its next request with no-session; removing the
    // same id again gives no-phone.
    EXPECT_EQ(s.Post("/api/phones/remove", json{{"id", phones[1]["id"]}}, first).status, 200);
    const Answer removed = s.Get("/api/state", second);
    EXPECT_EQ(removed.status, 401);
    EXPECT_EQ(removed.Code(), "no-session");
    EXPECT_EQ(s.Post("/api/phones/remove", json{{"id", phones[1]["id"]}}, first).Code(), "no-phone");
    EXPECT_EQ(s.Get("/api/state", first).status, 200);
    // Logout ends the first phone's session too; the phone stays paired.
    EXPECT_EQ(s.Post("/api/logout", json::object(), first).status, 200);
    EXPECT_EQ(s.Get("/api/state", first).status, 401);
    EXPECT_EQ(json::parse(s.Get("/api/phones", first).body).value("code", ""), "no-session");
}

TEST_F(PairedStudioTest, APhonesSessionIsRenewedOnUseAndAPasswordsEndsAfterThirtyDaysUnused) {
    vamora_studio::StudioOptions options = StudioOptions();
    options.passwordHash = vamora_studio::HashPassword("rätt lösenord");
    WriteOffer("qr-secret", "ABCDEFGH", now + 900);
    std::string phone, password;
    {
        Served s(options);
        phone = s.Post("/api/pair", json{{"secret", "qr-secret"}}).cookie;
        // /login takes a form field, not JSON.
        password = Of(s.Client().Post("/login", httplib::Params{{"password", "rätt lösenord"}})).cookie;
        ASSERT_NE(phone, "");
        ASSERT_NE(password, "");
    }
    // Kept across a restart of the studio.
    Served s(options);
    // After 29 days both sessions are valid, and each of these requests counts as a use.
    now += 29 * kDay;
    EXPECT_EQ(s.Get("/api/state", password).status, 200);
    EXPECT_EQ(s.Get("/api/state", phone).status, 200);
    // 30 days and 60 seconds after its last use, the password session has ended.
    now += 30 * kDay + 60;
    EXPECT_EQ(s.Get("/api/state", password).status, 401);
    // A year unused ends a phone's session; each use starts the year anew.
    now += 300 * kDay;
    // The phone was last used at day 29, so here it has gone 330 days and 60 seconds unused,
    // within a year; then 300 days more, still valid; then 366 days with no use ends it.
    EXPECT_EQ(s.Get("/api/state", phone).status, 200);
    now += 300 * kDay;
    EXPECT_EQ(s.Get("/api/state", phone).status, 200);
    now += 366 * kDay;
    EXPECT_EQ(s.Get("/api/state", phone).status, 401);
}

TEST_F(PairedStudioTest, EachAccountKeepsAtMostItsCapOfSessionsTheLatestUsed) {
    vamora_studio::StudioOptions options = StudioOptions();
    options.passwordHash = vamora_studio::HashPassword("rätt lösenord");
    Served s(options);
    std::vector<std::string> cookies;
    // One login more than the cap, each a second after the last, so every session has a different
    // last use.
    for (std::size_t i = 0; i <= Sessions::kSessionsPerPassword; ++i) {
        now += 1;
        cookies.push_back(Of(s.Client().Post("/login", httplib::Params{{"password", "rätt lösenord"}})).cookie);
    }
    // The oldest session, the first one, is the one dropped; every later one still works.
    EXPECT_EQ(s.Get("/api/state", cookies[0]).status, 401);
    for (std::size_t i = 1; i < cookies.size(); ++i) EXPECT_EQ(s.Get("/api/state", cookies[i]).status, 200);
}

// --- Plain http on the HTTPS port.

TEST(TlsFront, PlainHttpIsRedirectedToTheHttpsAddressAndTlsIsServed) {
    const fs::path dir = fs::temp_directory_path() / ("vamora-tls-front-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    // A self-signed EC certificate valid for two days, made with the openssl command, which must
    // be on the path.
    ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                           "-subj /CN=localhost -keyout " + key + " -out " + cert + " 2>/dev/null").c_str()),
              0);
    httplib::SSLServer tls(cert.c_str(), key.c_str());
    ASSERT_TRUE(tls.is_valid());
    tls.Get("/pair", [](const httplib::Request&, httplib::Response& res) { res.set_content("paired here", "text/plain"); });
    // Binding to port 0 returns the free port the TLS server is bound to.
    const int port = vamora_studio::Bind(tls, "127.0.0.1", 0);
    // The front serves TLS and plain http on that one port.
    vamora_studio::TlsFront front(tls);
    // Listen blocks until Stop, so it runs on its own thread; the loop below waits until the front
    // is running.
    std::thread thread([&] { front.Listen(); });
    while (!front.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    httplib::Client plain("127.0.0.1", port);
    // The plain request gets a 301 to the same host, port, path and query over https.
    const auto r = plain.Get("/pair?x=1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 301);
    EXPECT_EQ(r->get_header_value("Location"), "https://127.0.0.1:" + std::to_string(port) + "/pair?x=1");

    httplib::SSLClient secure("127.0.0.1", port);
    // The certificate is self-signed, so it is not verified; keep-alive sends all three requests
    // on one connection.
    secure.enable_server_certificate_verification(false);
    secure.set_keep_alive(true);
    for (int i = 0; i < 3; ++i) {
        const auto t = secure.Get("/pair");
        ASSERT_TRUE(t) << httplib::to_string(t.error());
        EXPECT_EQ(t->body, "paired here");
    }
    // Stop makes Listen return, so the thread can be joined.
    front.Stop();
    thread.join();
    fs::remove_all(dir);
}

TEST(TlsFront, ARedirectNamesOnlyTheHostAndPathItWasAskedFor) {
    struct Case {
        std::string head, location;
    };
    // The Host header's name matches in any case and its value is trimmed; a target in absolute
    // form, or a path with quotes or angle brackets, becomes "/"; a host with a slash, no host, or
    // no request line gives no answer; a folded continuation line is not joined to the host.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: vamora-ab12.local:8443\r\n\r\n", "https://vamora-ab12.local:8443/"},
        {"GET /pair HTTP/1.1\r\nhost:  192.168.1.5:8443 \r\n\r\n", "https://192.168.1.5:8443/pair"},
        {"GET http://evil.example/ HTTP/1.1\r\nHost: vamora.local:8443\r\n\r\n", "https://vamora.local:8443/"},
        {"GET /a\"<b> HTTP/1.1\r\nHost: [fe80::1]:8443\r\n\r\n", "https://[fe80::1]:8443/"},
        {"GET / HTTP/1.1\r\nHost: evil.example/x\r\n\r\n", ""},
        {"GET / HTTP/1.1\r\nHost: a\r\n b\r\n\r\n", "https://a/"},
        {"GET / HTTP/1.1\r\n\r\n", ""},
        {"garbage", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        const std::string answer = vamora_studio::RedirectAnswer(c.head);
        if (c.location.empty()) {
            EXPECT_EQ(answer, "");
            continue;
        }
        // Every answer given starts with the 301 status line and holds the Location as one whole
        // header line.
        EXPECT_EQ(answer.rfind("HTTP/1.1 301", 0), 0u);
        EXPECT_NE(answer.find("\r\nLocation: " + c.location + "\r\n"), std::string::npos) << answer;
    }
}

}  // namespace
