// The studio's routes: one table, read top to bottom, and one wrapper that gives every route what
// it needs before its handler runs (the Host it is asked under, the session, the CSRF token, the
// body read and bounded). Each handler is a thin layer over the content library's operations.
#include <qrencode.h>
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <httplib.h>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <regex>
#include <variant>

#include "WindowsMobileLibraries/KelContent/KelContent.h"
#include "platform/device/png.h"
#include "tools/vamora-content/check.h"
#include "tools/vamora-content/edit.h"
#include "tools/vamora-content/folder.h"
#include "tools/vamora-content/import.h"
#include "tools/vamora-content/photo.h"
#include "tools/vamora-content/sound.h"
#include "tools/vamora-studio/door.h"
#include "tools/vamora-studio/files.h"
#include "tools/vamora-studio/host.h"
#include "tools/vamora-studio/page.h"
#include "tools/vamora-studio/state.h"
#include "tools/vamora-studio/uploads.h"

namespace vamora_studio {

namespace {

using json = nlohmann::json;
namespace vc = vamora_content;

// Far more than a screen shows; what is longer is refused before it is laid out.
constexpr std::size_t kCaptionBytes = 4096;
// A request's body other than an upload: a caption in JSON, escaped, is well inside it.
constexpr std::size_t kJsonBytes = 64 << 10;
constexpr std::size_t kLoginBytes = 4 << 10;
constexpr std::size_t kPairBytes = 4 << 10;
// An upload's fields other than its files: a caption and a few words.
constexpr std::size_t kFieldBytes = 16 << 10;
constexpr std::size_t kWorkers = 48;

// Who a route lets in. Every route checks the Host first.
enum class Who {
    Anyone,   // the page and its files, the login
    Session,  // a session: what is shown
    Change,   // a session and its CSRF token: a change
};

// What a route reads of the request's body.
enum class Body {
    None,
    Form,    // a form's fields (the login)
    Json,    // a JSON object
    Upload,  // a multipart form with files, one upload at a time
    Sample,  // a multipart form with a photo to preview, one preview at a time
};

// One request as its handler sees it, with what the wrapper read.
struct Call {
    const httplib::Request& req;
    httplib::Response& res;
    std::optional<Session> who;  // Who::Session and Who::Change
    json body;                   // Body::Json
    Form form;                   // Body::Upload
};

using Reply = std::optional<Error>;
using Handler = Reply (*)(State&, Call&);

struct Route {
    const char* method;
    const char* path;
    Who who;
    Body body;
    Handler handler;
};

// --- Helpers of the handlers.

std::string Base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

std::optional<int> IntField(const json& body, const char* key) {
    if (!body.contains(key) || !body[key].is_number_integer()) return std::nullopt;
    const auto v = body[key].get<long long>();
    if (v < -1 || v > 9'999'999) return std::nullopt;
    return static_cast<int>(v);
}

// The activity or screen a finding is about, from the file it names: 0 the title, n an
// activity, -1 the folder as a whole.
int FindingPlace(const std::string& file) {
    if (file.size() >= 7 && (file[0] == 'B' || file[0] == 'b' || file[0] == 'L' || file[0] == 'l')) {
        std::size_t i = 1;
        int n = 0;
        while (i < file.size() && std::isdigit(static_cast<unsigned char>(file[i])) && n < 10'000'000)
            n = n * 10 + (file[i++] - '0');
        if (i > 5 && i < file.size() && file[i] == '.') return n;
    }
    std::string lower = file;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.rfind("titlephoto", 0) == 0 || lower.rfind("titlesound", 0) == 0) return 0;
    return -1;
}

const char* LevelWord(vc::Level l) {
    return l == vc::Level::Problem ? "problem" : l == vc::Level::Note ? "note" : "info";
}

void Html(Call& c, int status, const std::string& html) {
    c.res.status = status;
    c.res.set_content(html, "text/html; charset=utf-8");
}

// A change's answer: the code of what was done with its values, and the version that shows it.
Reply Done(State& s, Call& c, Reply refused, const char* what, json values = json::object()) {
    if (refused) return refused;
    c.res.set_content(json{{"done", what}, {"values", values}, {"version", s.screens.Current()->version}}.dump(),
                      "application/json");
    return std::nullopt;
}

// A field of a JSON body that is text, or empty.
std::string Text(const json& body, const char* key) {
    return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
}

// A change is made on the content the page showed: the version it names is the one shown now,
// and an activity it names by number is still the one of that identity. Otherwise it was made on
// an older view (another tab, another phone, the content tool), and nothing is touched. Worker only.
Reply Stale(State& s, const std::string& version, int number = 0, const std::string& id = "") {
    s.RefreshIfChanged();
    const ScreenSet& shown = s.screens.Last();
    if (version != shown.version) return Error{409, "stale"};
    if (number > 0) {
        const auto it = shown.ids.find(number);
        if (it == shown.ids.end() || it->second != id) return Error{409, "stale"};
    }
    return std::nullopt;
}

// A caption that would not show whole at its place: the check's finding, with its values. Worker only.
Reply CaptionRefused(State& s, int number, const std::string& text) {
    if (text.empty()) return std::nullopt;
    const vc::ScreenSize screen = s.options.screen;
    int width = screen.width;
    if (number == 0) {
        const auto found = vc::FoundAs(s.changes.Shown(), "TitlePhoto.Jpg");
        const CSize place = kelcontent::PhotoSize(screen.width);
        const vc::PhotoVerdict v =
            found ? vc::ExaminePhoto(vc::Join(s.changes.Shown(), *found), place.cx, place.cy) : vc::PhotoVerdict{};
        if (!v.decodes) return Error{409, "no-title-photo"};
        width = kelcontent::TitleCaptionWidth(CSize(v.width, v.height), place);
    }
    const auto problems =
        vc::CaptionProblems(number == 0 ? "TitlePhoto.txt" : "B00001.txt", text, width, number == 0, screen);
    if (problems.empty()) return std::nullopt;
    return Error{400, vc::CodeName(problems.front().code), problems.front().values};
}

json FindingsJson(const std::vector<vc::Finding>& findings) {
    json list = json::array();
    for (const vc::Finding& f : findings)
        list.push_back({{"level", LevelWord(f.level)}, {"code", vc::CodeName(f.code)}, {"values", f.values}});
    return list;
}

// What a change between two contents was, for the words of undo: an activity that came back or
// went, one moved, a caption, a photo or a sound changed, the title screen, all cleared.
json WhatChanged(const ScreenSet& before, const ScreenSet& after) {
    auto captionOf = [](const ScreenSet& s, const std::string& id) {
        for (const auto& [number, i] : s.ids)
            if (i == id)
                for (const vc::Shown& a : s.check.activities)
                    if (a.number == number) return ToUtf8(a.caption);
        return std::string();
    };
    auto what = [](const char* change, const std::string& caption = "") {
        return json{{"change", change}, {"caption", caption}};
    };
    std::vector<std::string> was, is;
    for (const auto& [n, id] : before.ids) was.push_back(id);
    for (const auto& [n, id] : after.ids) is.push_back(id);
    const std::set<std::string> wasSet(was.begin(), was.end()), isSet(is.begin(), is.end());
    std::vector<std::string> came, went;
    for (const auto& id : is)
        if (!wasSet.count(id)) came.push_back(id);
    for (const auto& id : was)
        if (!isSet.count(id)) went.push_back(id);
    if (was.empty() && is.size() > 1) return what("cleared");
    if (came.size() == 1 && went.size() == 1) return what("photo", captionOf(after, came[0]));
    if (came.size() == 1 && went.empty()) return what("removed", captionOf(after, came[0]));
    if (went.size() == 1 && came.empty()) return what("added", captionOf(before, went[0]));
    if (came.empty() && went.empty()) {
        if (was != is) {
            // The one moved furthest.
            std::size_t far = 0, best = 0;
            for (std::size_t i = 0; i < is.size(); ++i) {
                const auto j = static_cast<std::size_t>(std::find(was.begin(), was.end(), is[i]) - was.begin());
                const std::size_t d = i > j ? i - j : j - i;
                if (d > far) far = d, best = i;
            }
            return what("moved", captionOf(after, is[best]));
        }
        for (const auto& id : is)
            if (captionOf(before, id) != captionOf(after, id)) return what("caption", captionOf(before, id));
        auto address = [](const ScreenSet& s, const std::string& file) {
            const auto it = s.soundNames.find(file);
            return it == s.soundNames.end() ? std::string() : it->second;
        };
        for (std::size_t i = 0; i < is.size() && i < before.check.activities.size() && i < after.check.activities.size();
             ++i)
            if (address(before, before.check.activities[i].soundFile) != address(after, after.check.activities[i].soundFile))
                return what("sound", captionOf(after, is[i]));
        if (address(before, before.check.title.soundFile) != address(after, after.check.title.soundFile) ||
            (!before.hashes.empty() && !after.hashes.empty() && before.hashes[0] != after.hashes[0]))
            return what("title");
    }
    return what("other");
}

vc::Fit FitOf(const Form& form) { return form.Field("fit") == "crop" ? vc::Fit::Crop : vc::Fit::Pad; }

// --- The page and who may see it.

Reply Index(State& s, Call& c) {
    const bool password = s.sessions.PasswordAsked();
    // The printed address lets in for the studio's whole life, in any browser on this machine,
    // however often it is opened: each opening is a session of its own.
    if (!password && c.req.has_param("token")) {
        if (!s.sessions.TokenRight(c.req.get_param_value("token"))) {
            Html(c, 403, page::Message("token-wrong"));
            return std::nullopt;
        }
        c.res.set_header("Set-Cookie", s.sessions.Start("token"));
        c.res.set_redirect("/", 303);
        return std::nullopt;
    }
    if (s.sessions.Of(c.req))
        Html(c, 200, std::string(page::kIndexHtml));
    else if (password)
        Html(c, 200, page::Login());
    else if (!s.options.pairingFolder.empty())
        Html(c, 200, std::string(page::kPairHtml));
    else
        Html(c, 401, page::Message("token-needed"));
    return std::nullopt;
}

Reply Script(State&, Call& c) {
    c.res.set_content(std::string(page::kStudioJs), "text/javascript; charset=utf-8");
    return std::nullopt;
}

Reply Words(State&, Call& c) {
    c.res.set_content(std::string(page::kWordsJs), "text/javascript; charset=utf-8");
    return std::nullopt;
}

Reply Style(State&, Call& c) {
    c.res.set_content(std::string(page::kStudioCss), "text/css; charset=utf-8");
    return std::nullopt;
}

Reply PairPage(State&, Call& c) {
    Html(c, 200, std::string(page::kPairHtml));
    return std::nullopt;
}

Reply PairScript(State&, Call& c) {
    c.res.set_content(std::string(page::kPairJs), "text/javascript; charset=utf-8");
    return std::nullopt;
}

Reply PhonesScript(State&, Call& c) {
    c.res.set_content(std::string(page::kPhonesJs), "text/javascript; charset=utf-8");
    return std::nullopt;
}

Reply LogIn(State& s, Call& c) {
    if (!s.sessions.PasswordAsked()) return Error{404, "no-login"};
    const Sessions::Login login = s.sessions.LogIn(c.req.get_param_value("password"), c.req.remote_addr);
    if (login.waitSeconds > 0) {
        c.res.set_header("Retry-After", std::to_string(login.waitSeconds));
        Html(c, 429, page::Login("login-wait", json{{"seconds", login.waitSeconds}}.dump()));
    } else if (!login.ok) {
        Html(c, 403, page::Login("wrong-password"));
    } else {
        c.res.set_header("Set-Cookie", s.sessions.Start("password"));
        c.res.set_redirect("/", 303);
    }
    return std::nullopt;
}

std::string StringField(const json& body, const char* key, std::size_t most) {
    if (!body.contains(key) || !body[key].is_string()) return {};
    std::string v = body[key].get<std::string>();
    return v.size() <= most ? v : std::string();
}

// A phone pairs with an offer's secret (from the QR address) or its short code, once.
Reply Pair(State& s, Call& c) {
    std::string name = StringField(c.body, "name", 200);
    // A name is shown in a list: no control characters, and not so long that it hides the rest.
    std::erase_if(name, [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F; });
    if (name.size() > 60) {
        std::size_t cut = 60;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    const Sessions::Pairing p =
        s.sessions.Pair(StringField(c.body, "secret", 256), StringField(c.body, "code", 64), name, c.req.remote_addr);
    if (p.waitSeconds > 0) {
        c.res.set_header("Retry-After", std::to_string(p.waitSeconds));
        return Error{429, "too-many-tries", {{"seconds", p.waitSeconds}}};
    }
    if (p.unkept) return Error{500, "cannot-keep-phone"};
    if (!p.phone) return Error{403, "pairing-refused"};
    c.res.set_header("Set-Cookie", s.sessions.Start("phone:" + *p.phone));
    c.res.set_content(json{{"done", "paired"}}.dump(), "application/json");
    return std::nullopt;
}

Reply LogOut(State& s, Call& c) {
    c.res.set_header("Set-Cookie", s.sessions.End(c.req));
    c.res.set_content(json{{"done", "logged-out"}}.dump(), "application/json");
    return std::nullopt;
}

Reply ListPhones(State& s, Call& c) {
    json phones = json::array();
    for (const Phone& p : s.sessions.Phones())
        phones.push_back({{"id", p.id},
                          {"name", p.name},
                          {"paired", static_cast<long long>(p.paired)},
                          {"lastUsed", static_cast<long long>(p.lastUsed)},
                          {"thisPhone", c.who->account == "phone:" + p.id}});
    c.res.set_content(json{{"csrf", c.who->csrf}, {"phones", phones}}.dump(), "application/json");
    return std::nullopt;
}

// The QR code of the text as an SVG of dark squares, with the quiet zone around it.
std::string QrSvg(const std::string& text) {
    QRcode* qr = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!qr) return {};
    const int n = qr->width, size = n + 8;
    std::string path;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (qr->data[y * n + x] & 1) path += "M" + std::to_string(x + 4) + " " + std::to_string(y + 4) + "h1v1h-1z";
    QRcode_free(qr);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + std::to_string(size) + " " +
           std::to_string(size) + "\" shape-rendering=\"crispEdges\"><rect width=\"100%\" height=\"100%\" "
           "fill=\"#fff\"/><path fill=\"#000\" d=\"" + path + "\"/></svg>";
}

// An offer for the next phone, shown on this one: 15 minutes, once.
Reply OfferPhone(State& s, Call& c) {
    const Offer offer = s.sessions.NewOffer();
    const std::string address = "https://" + c.req.get_header_value("Host") + "/pair#" + offer.secret;
    const std::string svg = QrSvg(address);
    c.res.set_content(json{{"address", address},
                           {"code", offer.code},
                           {"minutes", static_cast<int>(Sessions::kOfferSeconds / 60)},
                           {"qr", svg.empty() ? "" : "data:image/svg+xml;base64," + Base64(svg)}}
                          .dump(),
                      "application/json");
    return std::nullopt;
}

Reply RemovePhone(State& s, Call& c) {
    const std::string id = StringField(c.body, "id", 64);
    if (!s.sessions.RemovePhone(id)) return Error{404, "no-phone"};
    c.res.set_content(json{{"done", "removed"}}.dump(), "application/json");
    return std::nullopt;
}

// --- What is shown.

Reply Look(State& s, Call& c) {
    s.screens.Run([&s] { s.RefreshIfChanged(); });
    const auto screens = s.screens.Current();
    const vc::CheckResult& check = screens->check;
    auto findingsOf = [&](int place) {
        std::vector<vc::Finding> found;
        // How a caption's bytes are read is the tool's to tell: the page shows the caption as the
        // device shows it.
        for (const vc::Finding& f : check.findings)
            if (f.level != vc::Level::Info && f.code != vc::Code::CaptionEncoding && FindingPlace(f.file) == place)
                found.push_back(f);
        return FindingsJson(found);
    };
    auto image = [&](std::size_t i) {
        return i < screens->png.size() && screens->png[i] ? "/api/screen/" + screens->hashes[i] + ".png" : std::string();
    };
    auto sound = [&](const std::string& file, bool plays, const char* kind) -> json {
        const auto it = screens->soundNames.find(file);
        if (file.empty() || it == screens->soundNames.end()) return nullptr;
        return {{"url", "/api/sound/" + it->second + ".wav"},
                {"seconds", screens->sounds.at(it->second).seconds},
                {"plays", plays},
                {"kind", kind}};
    };
    json activities = json::array();
    for (std::size_t i = 0; i < check.activities.size(); ++i) {
        const vc::Shown& a = check.activities[i];
        const auto id = screens->ids.find(a.number);
        const bool spare = !a.soundFile.empty() && (a.soundFile[0] == 'L' || a.soundFile[0] == 'l');
        activities.push_back({{"number", a.number},
                              {"id", id == screens->ids.end() ? "" : id->second},
                              {"caption", ToUtf8(a.caption)},
                              {"sound", sound(a.soundFile, a.soundPlays, spare ? "L" : "B")},
                              {"image", image(i + 1)},
                              {"findings", findingsOf(a.number)}});
    }
    const bool canUndo = s.screens.Run([&s] { return s.changes.CanUndo(); });
    const bool canRedo = s.screens.Run([&s] { return s.changes.CanRedo(); });
    const Limits& limits = s.options.limits;
    json state{{"csrf", c.who->csrf},
               {"version", screens->version},
               {"readable", check.readable},
               {"screen", {{"width", s.options.screen.width}, {"height", s.options.screen.height}}},
               {"title",
                {{"photo", !check.titleFile.empty()},
                 {"caption", ToUtf8(check.title.caption)},
                 {"sound", sound(check.title.soundFile, check.title.soundPlays, "title")},
                 {"image", image(0)},
                 {"findings", findingsOf(0)}}},
               {"confirmSound", sound(check.confirmSound, check.confirmPlays, "confirm")},
               {"activities", activities},
               {"findings", findingsOf(-1)},
               {"checkExit", check.ExitCode()},
               {"canUndo", canUndo},
               {"canRedo", canRedo},
               {"limits",
                {{"uploadBytes", limits.uploadBytes},
                 {"recordingSeconds", limits.recordingSeconds},
                 {"activities", limits.activities}}}};
    c.res.set_content(state.dump(), "application/json");
    return std::nullopt;
}

// Screen images and sounds live at addresses named by their content, kept by the browser for
// long: a change fetches only what it changed, and a screen that comes back has its old address.
void Immutable(Call& c, const std::string& name) {
    c.res.set_header("Cache-Control", "private, max-age=31536000, immutable");
    c.res.set_header("ETag", "\"" + name + "\"");
}

Reply ScreenImage(State& s, Call& c) {
    const std::string name = c.req.matches[1];
    std::shared_ptr<const std::string> png;
    for (const auto& kept : {s.screens.Current(), s.screens.Generation(s.screens.Current()->generation - 1)})
        for (std::size_t i = 0; kept && !png && i < kept->hashes.size(); ++i)
            if (kept->hashes[i] == name) png = kept->png[i];
    if (!png) return Error{404, "gone"};
    Immutable(c, name);
    // A browser that asks again anyway is told it has the image already.
    if (c.req.get_header_value("If-None-Match") == "\"" + name + "\"") {
        c.res.status = 304;
        return std::nullopt;
    }
    c.res.set_content(*png, "image/png");
    return std::nullopt;
}

Reply Sound(State& s, Call& c) {
    const std::string name = c.req.matches[1];
    std::string path;
    for (const auto& kept : {s.screens.Current(), s.screens.Generation(s.screens.Current()->generation - 1)})
        if (kept && path.empty())
            if (const auto it = kept->sounds.find(name); it != kept->sounds.end()) path = it->second.path;
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in) return Error{404, "gone"};
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    Immutable(c, name);
    c.res.set_content(std::move(bytes), "audio/wav");
    return std::nullopt;
}

// --- The changes. Each checks its request whole, and only then asks the worker.

// The alternative sound of the activity just added: the series' new last number, beside the photo.
std::string AddAlternativeSound(State& s, const std::string& into, const std::string& voicePath) {
    const int n = vc::SeriesOf(into, [](const std::string&) {
                      vc::PhotoVerdict v;
                      v.decodes = true;
                      return v;
                  }).endNumber - 1;
    std::string why;
    auto wav = vc::ConvertToWav(voicePath, why);
    if (!wav) return why;
    vc::Change change;
    change.puts.push_back(vc::Put{vc::NumberedName('L', n, ".wav"), std::nullopt, *wav});
    return s.changes.ApplyLocked(into, change);
}

Reply AddActivity(State& s, Call& c) {
    const Upload* photo = c.form.File("photo");
    const Upload* voice = c.form.File("voice");
    if (!photo) return Error{400, "no-photo"};
    const std::string caption = c.form.Field("caption"), version = c.form.Field("version");
    if (caption.size() > kCaptionBytes) return Error{413, "caption-too-long"};
    const vc::Fit fit = FitOf(c.form);
    const bool alternative = c.form.Field("kind") == "L";
    std::string photoPath, voicePath;
    if (auto e = KeepPhoto(*photo, s.options.limits, photoPath)) return e;
    if (voice)
        if (auto e = KeepRecording(*voice, s.options.limits, voicePath)) return e;
    return Done(s, c, s.screens.Run([&]() -> Reply {
        if (auto e = Stale(s, version)) return e;
        const int count = s.screens.Last().check.series.length;
        if (count >= s.options.limits.activities) return Error{409, "too-many-activities", {{"activities", count}}};
        if (auto e = CaptionRefused(s, -1, caption)) return e;
        return s.Change([&](const std::string& into) -> std::string {
            vc::ImportOptions o;
            o.sources = {photoPath};
            o.to = into;
            o.named = s.options.folder;
            o.fit = fit;
            o.screen = s.options.screen;
            if (!caption.empty()) o.caption = caption;
            if (!voicePath.empty() && !alternative) o.sound = voicePath;
            std::string log, error;
            if (vc::Import(o, log, error) != 0) return error;
            if (voicePath.empty() || !alternative) return {};
            return AddAlternativeSound(s, into, voicePath);
        });
    }), "added");
}

Reply ReplacePhoto(State& s, Call& c) {
    const Upload* photo = c.form.File("photo");
    if (!photo) return Error{400, "no-photo"};
    const std::string which = c.form.Field("number");
    const bool title = which == "title";
    const int number = title ? 0 : std::atoi(which.c_str());
    if (!title && (number < 1 || number > 9'999'999)) return Error{400, "no-activity-named"};
    const vc::Fit fit = FitOf(c.form);
    std::string photoPath;
    if (auto e = KeepPhoto(*photo, s.options.limits, photoPath)) return e;
    return Done(s, c, s.screens.Run([&]() -> Reply {
        if (auto e = Stale(s, c.form.Field("version"), number, c.form.Field("id"))) return e;
        return s.Change([&](const std::string& into) -> std::string {
            vc::ImportOptions o;
            o.to = into;
            o.named = s.options.folder;
            o.fit = fit;
            o.screen = s.options.screen;
            if (title) {
                o.title = photoPath;
                o.replaceTitle = vc::FoundAs(into, "TitlePhoto.Jpg").has_value();
            } else {
                o.sources = {photoPath};
                o.replace = number;
            }
            std::string log, error;
            return vc::Import(o, log, error) == 0 ? std::string() : error;
        });
    }), "replaced");
}

// The activity's own recording: the B sound wins over the L sound, so the one asked for is
// written and the other goes.
std::string RecordActivitySound(State& s, const std::string& into, int number, char prefix,
                                const std::string& voicePath) {
    std::string why;
    auto wav = vc::ConvertToWav(voicePath, why);
    if (!wav) return why + "; nothing was changed";
    vc::Change change;
    change.puts.push_back(vc::Put{vc::NumberedName(prefix, number, ".wav"), std::nullopt, *wav});
    if (auto other = vc::FoundAs(into, vc::NumberedName(prefix == 'B' ? 'L' : 'B', number, ".wav")))
        change.drops.push_back(*other);
    if (auto same = vc::FoundAs(into, vc::NumberedName(prefix, number, ".wav"));
        same && *same != vc::NumberedName(prefix, number, ".wav"))
        change.drops.push_back(*same);
    return s.changes.ApplyLocked(into, change);
}

Reply Record(State& s, Call& c) {
    const Upload* voice = c.form.File("voice");
    if (!voice) return Error{400, "no-recording"};
    const std::string which = c.form.Field("for");
    const char prefix = c.form.Field("kind") == "L" ? 'L' : 'B';
    const bool whole = which == "title" || which == "confirm";
    const int number = std::atoi(which.c_str());
    if (!whole && (number < 1 || number > 9'999'999)) return Error{400, "no-recording-place"};
    std::string voicePath;
    double seconds = 0;
    if (auto e = KeepRecording(*voice, s.options.limits, voicePath, &seconds)) return e;
    return Done(s, c, s.screens.Run([&]() -> Reply {
        if (auto e = Stale(s, c.form.Field("version"), whole ? 0 : number, c.form.Field("id"))) return e;
        return s.Change([&](const std::string& into) -> std::string {
            if (whole) {
                vc::ImportOptions o;
                o.to = into;
                o.named = s.options.folder;
                o.screen = s.options.screen;
                (which == "title" ? o.titleSound : o.confirmSound) = voicePath;
                std::string log, error;
                return vc::Import(o, log, error) == 0 ? std::string() : error;
            }
            return RecordActivitySound(s, into, number, prefix, voicePath);
        });
    }), "recorded", {{"seconds", std::round(seconds * 10) / 10}});
}

Reply SetCaption(State& s, Call& c) {
    const auto number = IntField(c.body, "number");
    if (!number || *number < 0 || !c.body.contains("text") || !c.body["text"].is_string())
        return Error{400, "no-caption"};
    const std::string text = c.body["text"].get<std::string>();
    if (text.size() > kCaptionBytes) return Error{413, "caption-too-long"};
    return Done(s, c, s.screens.Run([&]() -> Reply {
        if (auto e = Stale(s, Text(c.body, "version"), *number, Text(c.body, "id"))) return e;
        if (auto e = CaptionRefused(s, *number, text)) return e;
        return s.Change([&](const std::string& into) -> std::string {
            vc::EditOptions o;
            o.screen = s.options.screen;
            o.named = s.options.folder;
            std::string log, error;
            return vc::SetCaption(into, *number, text, o, log, error) == 0 ? std::string() : error;
        });
    }), "caption-saved");
}

Reply Move(State& s, Call& c) {
    const auto from = IntField(c.body, "from"), to = IntField(c.body, "to");
    if (!from || !to || *from < 1) return Error{400, "no-places"};
    return Done(s, c, s.screens.Run([&]() -> Reply {
        if (auto e = Stale(s, Text(c.body, "version"), *from, Text(c.body, "id"))) return e;
        return s.Change([&](const std::string& into) -> std::string {
            std::string log, error;
            const vc::EditOptions o{s.options.screen, nullptr, s.options.folder};
            return vc::MoveActivity(into, *from, *to, o, log, error) == 0 ? std::string() : error;
        });
    }), "moved", {{"to", *to}});
}

Reply Remove(State& s, Call& c) {
    const auto number = IntField(c.body, "number");
    if (!number || *number < 1) return Error{400, "no-activity-named"};
    return Done(s, c, s.screens.Run([&]() -> Reply {
        if (auto e = Stale(s, Text(c.body, "version"), *number, Text(c.body, "id"))) return e;
        return s.Change([&](const std::string& into) -> std::string {
            std::string log, error;
            const vc::EditOptions o{s.options.screen, nullptr, s.options.folder};
            return vc::RemoveActivity(into, *number, o, log, error) == 0 ? std::string() : error;
        });
    }), "removed");
}

Reply Clear(State& s, Call& c) {
    return Done(s, c, s.screens.Run([&]() -> Reply {
        if (auto e = Stale(s, Text(c.body, "version"))) return e;
        if (VisibleFiles(s.changes.Shown()).empty()) return Error{409, "already-empty"};
        return s.Change([&](const std::string& into) -> std::string {
            vc::Change change;
            change.drops = VisibleFiles(into);
            return s.changes.ApplyLocked(into, change);
        });
    }), "cleared");
}

// Undo says what it took back.
Reply Undo(State& s, Call& c) {
    json what;
    Reply refused = s.screens.Run([&]() -> Reply {
        if (auto e = Stale(s, Text(c.body, "version"))) return e;
        const auto before = s.screens.Current();
        if (auto e = s.changes.Undo()) return e;
        s.Refresh();
        what = WhatChanged(*before, *s.screens.Current());
        return std::nullopt;
    });
    return Done(s, c, refused, "undone", what);
}

// Redo says what it made again: the change that undoing it now would take back.
Reply Redo(State& s, Call& c) {
    json what;
    Reply refused = s.screens.Run([&]() -> Reply {
        if (auto e = Stale(s, Text(c.body, "version"))) return e;
        const auto before = s.screens.Current();
        if (auto e = s.changes.Redo()) return e;
        s.Refresh();
        what = WhatChanged(*s.screens.Current(), *before);
        return std::nullopt;
    });
    return Done(s, c, refused, "redone", what);
}

// The photo a caption preview is drawn on: the title photo, the activity's, or for a new
// activity one of the background's colour; and what of the caption would not show. Worker only.
std::variant<Error, std::string> PreviewPhoto(State& s, int number, const std::string& text, const TempFolder& tmp,
                                              std::vector<vc::Finding>& problems) {
    const vc::ScreenSize screen = s.options.screen;
    const std::string shown = s.changes.Shown();
    if (number == 0) {
        const auto found = vc::FoundAs(shown, "TitlePhoto.Jpg");
        if (!found) return Error{409, "no-title-photo"};
        const vc::PhotoVerdict v = vc::ExaminePhoto(vc::Join(shown, *found), screen.width, 3 * screen.width / 4);
        if (!v.decodes) return Error{409, "title-photo-not-shown"};
        if (!text.empty())
            problems = vc::CaptionProblems(
                "TitlePhoto.txt", text,
                kelcontent::TitleCaptionWidth(CSize(v.width, v.height), kelcontent::PhotoSize(screen.width)), true,
                screen);
        return vc::Join(shown, *found);
    }
    if (!text.empty()) problems = vc::CaptionProblems("B00001.txt", text, screen.width, false, screen);
    if (number > 0) {
        const auto found = vc::FoundAs(shown, vc::NumberedName('B', number, ".jpg"));
        if (!found) return Error{404, "no-activity"};
        return vc::Join(shown, *found);
    }
    vc::Picture blank;
    blank.width = screen.width;
    blank.height = 3 * screen.width / 4;
    blank.pixels.assign(static_cast<std::size_t>(blank.width) * blank.height, vc::kActivityBackgroundRgb);
    const auto jpeg = vc::EncodeBaselineJpeg(blank, 95);
    const std::string photo = vc::Join(tmp.path, "blank.jpg");
    WriteFile(photo, std::string(jpeg.begin(), jpeg.end()));
    return photo;
}

// How a caption will show, drawn by the program on a folder of that one screen.
Reply PreviewCaption(State& s, Call& c) {
    const auto number = IntField(c.body, "number");
    if (!number || !c.body.contains("text") || !c.body["text"].is_string()) return Error{400, "no-caption"};
    const std::string text = c.body["text"].get<std::string>();
    if (text.size() > kCaptionBytes) return Error{413, "caption-too-long"};
    auto result = s.screens.Run([&]() -> std::variant<Error, json> {
        TempFolder tmp;
        std::vector<vc::Finding> problems;
        const auto photo = PreviewPhoto(s, *number, text, tmp, problems);
        if (const Error* e = std::get_if<Error>(&photo)) return *e;
        const std::string folder = vc::Join(tmp.path, "content");
        const std::string caption = text.empty() ? "" : vc::Join(tmp.path, "caption.txt");
        if (!caption.empty()) WriteFile(caption, text);
        const bool title = *number == 0;
        if (tmp.path.empty() || !Screens::OneScreenFolder(folder, title, std::get<std::string>(photo), caption))
            return Error{500, "preview-failed"};
        const std::string png = s.screens.Draw(title, folder);
        if (png.empty()) return Error{500, "preview-failed"};
        return json{{"image", "data:image/png;base64," + Base64(png)}, {"findings", FindingsJson(problems)}};
    });
    if (const Error* e = std::get_if<Error>(&result)) return *e;
    c.res.set_content(std::get<json>(result).dump(), "application/json");
    return std::nullopt;
}

// A chosen photo as the device will show it, before it is added: made as an import makes it, in
// a private folder, and drawn by the program.
Reply PreviewNewPhoto(State& s, Call& c) {
    const Upload* photo = c.form.File("photo");
    if (!photo) return Error{400, "no-photo"};
    const std::string caption = c.form.Field("caption");
    const vc::Fit fit = FitOf(c.form);
    TempFolder tmp;
    std::string photoPath;
    if (auto e = KeepPhoto(*photo, s.options.limits, photoPath)) return e;
    auto result = s.screens.Run([&]() -> std::variant<Error, json> {
        const std::string folder = vc::Join(tmp.path, "content");
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        vc::ImportOptions o;
        o.sources = {photoPath};
        o.to = folder;
        o.fit = fit;
        o.screen = s.options.screen;
        // A caption that would be refused is left out: its own preview says why.
        if (!caption.empty() && caption.size() <= kCaptionBytes &&
            vc::CaptionProblems("B00001.txt", caption, s.options.screen.width, false, s.options.screen).empty())
            o.caption = caption;
        std::string log, error;
        if (ec || vc::Import(o, log, error) != 0) {
            std::cerr << "vamora-studio: damaged-photo: " << error << "\n";
            return Error{415, "damaged-photo"};
        }
        const std::string one = vc::Join(tmp.path, "one");
        if (!Screens::OneScreenFolder(one, false, vc::Join(folder, "B00001.jpg"),
                                      o.caption ? vc::Join(folder, "B00001.txt") : ""))
            return Error{500, "preview-failed"};
        const std::string png = s.screens.Draw(false, one);
        if (png.empty()) return Error{500, "preview-failed"};
        return json{{"image", "data:image/png;base64," + Base64(png)}};
    });
    if (const Error* e = std::get_if<Error>(&result)) return *e;
    c.res.set_content(std::get<json>(result).dump(), "application/json");
    return std::nullopt;
}

// clang-format off
const Route kRoutes[] = {
    // method path                                 who           body          handler
    {"GET",  "/",                                  Who::Anyone,  Body::None,   Index},
    {"GET",  "/studio.js",                         Who::Anyone,  Body::None,   Script},
    {"GET",  "/words.js",                          Who::Anyone,  Body::None,   Words},
    {"GET",  "/studio.css",                        Who::Anyone,  Body::None,   Style},
    {"POST", "/login",                             Who::Anyone,  Body::Form,   LogIn},
    {"GET",  "/pair",                              Who::Anyone,  Body::None,   PairPage},
    {"GET",  "/pair.js",                           Who::Anyone,  Body::None,   PairScript},
    {"GET",  "/phones.js",                         Who::Anyone,  Body::None,   PhonesScript},
    {"POST", "/api/pair",                          Who::Anyone,  Body::Json,   Pair},
    {"POST", "/api/logout",                        Who::Change,  Body::Json,   LogOut},
    {"GET",  "/api/phones",                        Who::Session, Body::None,   ListPhones},
    {"POST", "/api/phones/offer",                  Who::Change,  Body::Json,   OfferPhone},
    {"POST", "/api/phones/remove",                 Who::Change,  Body::Json,   RemovePhone},
    {"GET",  "/api/state",                         Who::Session, Body::None,   Look},
    {"GET",  R"(/api/screen/([0-9a-f]{32})\.png)",  Who::Session, Body::None,   ScreenImage},
    {"GET",  R"(/api/sound/([0-9a-f]{32})\.wav)",   Who::Session, Body::None,   Sound},
    {"POST", "/api/activity",                      Who::Change,  Body::Upload, AddActivity},
    {"POST", "/api/activity/photo",                Who::Change,  Body::Upload, ReplacePhoto},
    {"POST", "/api/sound",                         Who::Change,  Body::Upload, Record},
    {"POST", "/api/caption",                       Who::Change,  Body::Json,   SetCaption},
    {"POST", "/api/move",                          Who::Change,  Body::Json,   Move},
    {"POST", "/api/remove",                        Who::Change,  Body::Json,   Remove},
    {"POST", "/api/clear",                         Who::Change,  Body::Json,   Clear},
    {"POST", "/api/undo",                          Who::Change,  Body::Json,   Undo},
    {"POST", "/api/redo",                          Who::Change,  Body::Json,   Redo},
    {"POST", "/api/preview-caption",               Who::Change,  Body::Json,   PreviewCaption},
    {"POST", "/api/preview-photo",                 Who::Change,  Body::Sample, PreviewNewPhoto},
};
// clang-format on

// --- The wrapper: what every route needs, in the order it is checked.

Reply CheckHost(State& s, const httplib::Request& req) {
    const std::string host = req.get_header_value("Host");
    if (s.options.host.empty() && !s.options.devicePort) return std::nullopt;
    if (host == s.options.host) return std::nullopt;
    if (s.options.devicePort) {
        // The name the device is published under, read afresh: a rename takes effect at once.
        std::string name;
        if (!s.options.pairingFolder.empty()) std::getline(std::ifstream(s.options.pairingFolder + "/name"), name);
        if (NamesThisDevice(host, s.options.devicePort, name)) return std::nullopt;
    }
    return Error{403, "wrong-host", {{"host", s.options.host.empty() ? "this device's" : s.options.host}}};
}

// Why a request without a session is refused: before any phone is paired, that none is.
const char* NoSession(State& s) {
    return !s.options.pairingFolder.empty() && !s.sessions.Paired() ? "not-paired" : "no-session";
}

Reply CheckWho(State& s, const Route& r, Call& c) {
    if (r.who == Who::Anyone) return std::nullopt;
    c.who = s.sessions.Of(c.req);
    // Before the first phone is paired, nobody is let in, and the page says how to pair one.
    if (!c.who) return Error{401, NoSession(s)};
    if (r.who == Who::Change && !SameSecret(c.who->csrf, c.req.get_header_value("X-Vamora-CSRF")))
        return Error{403, "csrf"};
    return std::nullopt;
}

const Route* RouteOf(const httplib::Request& req) {
    static const std::vector<std::regex> patterns = [] {
        std::vector<std::regex> p;
        for (const Route& r : kRoutes) p.emplace_back(r.path);
        return p;
    }();
    for (std::size_t i = 0; i < std::size(kRoutes); ++i)
        if (req.method == kRoutes[i].method && std::regex_match(req.path, patterns[i])) return &kRoutes[i];
    return nullptr;
}

// What is checked once the head is read and before any of the body is: the Host, then whether
// a body is taken at all and how large it may be. A compressed body, or one whose length is not
// stated, is refused, so that what is read is never more than what was checked.
Reply Before(State& s, const httplib::Request& req, bool askWho = true) {
    if (auto e = CheckHost(s, req)) return e;
    if (req.has_header("Content-Encoding")) return Error{415, "encoded-body"};
    // The library reads a body of no stated length to the connection's end.
    const bool bodyRead = req.method != "GET" && req.method != "HEAD" && req.method != "OPTIONS";
    if (req.has_header("Transfer-Encoding") || (bodyRead && !req.has_header("Content-Length")))
        return Error{411, "length-required"};
    const std::uint64_t length = req.get_header_value<std::uint64_t>("Content-Length");
    if (length == 0) return std::nullopt;
    const Route* r = RouteOf(req);
    if (!r) return Error{404, "not-found"};
    std::size_t most = kJsonBytes;
    const bool upload = r->body == Body::Upload || r->body == Body::Sample;
    if (r->body == Body::Form) {
        most = kLoginBytes;
    } else if (r->who == Who::Anyone && r->body == Body::Json) {
        // Pairing: a secret or a code and a name, from a phone without a session yet.
        most = kPairBytes;
    } else {
        if (askWho && !s.sessions.Of(req)) return Error{401, NoSession(s)};
        if (upload) most = s.options.limits.uploadBytes;
    }
    if (length > most) {
        if (upload) return Error{413, "too-large", {{"megabytes", most >> 20}}};
        return Error{413, "request-too-large", {{"bytes", most}}};
    }
    return std::nullopt;
}

// A body: a JSON object, or a multipart form streamed to a private folder as it arrives.
Reply ReadBody(const Route& r, Call& c, const httplib::ContentReader* reader) {
    if (r.body == Body::Json) {
        c.body = json::parse(c.req.body, nullptr, false);
        if (c.body.is_discarded() || !c.body.is_object()) return Error{400, "not-understood"};
    } else if (r.body == Body::Upload || r.body == Body::Sample) {
        if (!reader || !c.req.is_multipart_form_data()) return Error{400, "not-understood"};
        return ReadForm(
            [reader](PartHeader header, PartData data) {
                return (*reader)([&](const httplib::MultipartFormData& part) { return header(part.name, part.filename); },
                                 [&](const char* bytes, std::size_t size) { return data(bytes, size); });
            },
            kFieldBytes, c.form);
    }
    return std::nullopt;
}

void Serve(State& s, const Route& r, const httplib::Request& req, httplib::Response& res,
           const httplib::ContentReader* reader) {
    Call c{req, res, std::nullopt, json(), Form()};
    // Who asks is then the route's own check, with its words.
    Reply refused = Before(s, req, false);
    // The library skips a body over its limit unread, and then the page reads the refusal.
    if (refused && refused->code == "too-large" && reader && req.is_multipart_form_data())
        (*reader)([](const httplib::MultipartFormData&) { return false; }, [](const char*, std::size_t) { return false; });
    if (!refused) refused = CheckWho(s, r, c);
    std::optional<UploadSlot> slot;
    if (!refused && (r.body == Body::Upload || r.body == Body::Sample)) {
        if (r.body == Body::Upload)
            slot.emplace(s.uploads, s.options.limits.uploadsAtOnce);
        else
            slot.emplace(s.previews, 1);
        if (!slot->Held()) refused = Error{503, "busy"};
    }
    if (!refused) refused = ReadBody(r, c, reader);
    door::BodyRead(req.remote_addr, req.remote_port);
    if (!refused) refused = r.handler(s, c);
    if (refused) Send(res, *refused);
}

}  // namespace

void RegisterRoutes(httplib::Server& server, State& s) {
    server.set_payload_max_length(s.options.limits.uploadBytes);
    server.set_error_handler([&s](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;  // a refusal of the studio's own
        if (res.status == 413)
            Send(res, Error{413, "too-large", {{"megabytes", s.options.limits.uploadBytes >> 20}}});
        else
            Send(res, Error{res.status, "not-found"});
    });
    server.set_post_routing_handler([&s](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
                       "media-src 'self' blob:; connect-src 'self'; form-action 'self'; frame-ancestors 'none'; "
                       "base-uri 'none'");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        // What is named by its content never changes; everything else is asked for anew.
        if (!res.has_header("Cache-Control")) res.set_header("Cache-Control", "no-store");
        // Over HTTPS, the browser asks for this name over HTTPS only from now on.
        if (s.options.secureCookie) res.set_header("Strict-Transport-Security", "max-age=31536000");
    });
    server.set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
        const Route* r = RouteOf(req);
        door::HeadRead(req.remote_addr, req.remote_port, r && (r->body == Body::Upload || r->body == Body::Sample));
        Reply refused = Before(s, req);
        if (!refused) return httplib::Server::HandlerResponse::Unhandled;
        // A small body is read and refused after (see Serve), and an upload too large for a
        // session is skipped unread by the library: so the page reads its answer instead of a
        // connection cut. What else is refused is never read.
        const bool small = refused->code != "encoded-body" && refused->code != "length-required" &&
                           req.get_header_value<std::uint64_t>("Content-Length") <= kJsonBytes;
        if (small || refused->code == "too-large")
            return httplib::Server::HandlerResponse::Unhandled;
        Send(res, *refused);
        return httplib::Server::HandlerResponse::Handled;
    });
    // A slow client is shut by the door at its deadline; until then it holds a worker. One
    // address holds a few at most (see door.h), so the others keep their turn.
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    // One request per connection: a body refused unread is never taken for the next request.
    server.set_keep_alive_max_count(1);
    for (const Route& r : kRoutes) {
        auto handler = [&s, &r](const httplib::Request& req, httplib::Response& res) {
            Serve(s, r, req, res, nullptr);
        };
        auto streamed = [&s, &r](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) { Serve(s, r, req, res, &reader); };
        if (std::string(r.method) == "GET")
            server.Get(r.path, handler);
        else if (r.body == Body::Upload || r.body == Body::Sample)
            server.Post(r.path, streamed);
        else
            server.Post(r.path, handler);
    }
}

}  // namespace vamora_studio
