#include "tools/vamora-studio/error.h"

#include <httplib.h>

#include <algorithm>
#include <cassert>

#include "tools/vamora-content/check.h"

namespace vamora_studio {

namespace {

// The studio's own codes, with the values each is sent with.
const char* const kCodes[] = {
    // Who and how it asks.
    "wrong-host",          // host
    "no-session", "csrf", "not-found", "no-login", "token-wrong", "token-needed", "wrong-password",
    "login-wait",          // seconds
    // Pairing a phone, and the phones paired.
    "not-paired", "pairing-refused",
    "too-many-tries",      // seconds
    "cannot-keep-phone", "no-phone",
    // What it sends.
    "too-large",           // megabytes
    "request-too-large", "encoded-body", "length-required",
    "not-understood", "busy", "bad-name", "no-photo", "not-a-photo", "damaged-photo", "too-many-pixels",
    "no-recording", "not-a-recording", "damaged-recording",
    "recording-too-long",  // seconds, most
    "cannot-keep-upload", "caption-too-long", "no-activity-named", "no-recording-place", "no-caption",
    "no-places",
    // What it asks for.
    "too-many-activities",  // activities
    "stale", "not-saved", "already-empty", "cannot-keep-for-undo", "write-failed", "nothing-to-undo",
    "undo-failed", "nothing-to-redo", "redo-failed", "no-title-photo", "title-photo-not-shown", "no-activity", "preview-failed", "gone",
    "unreadable",
    // A change done.
    "added", "replaced",
    "recorded",  // seconds
    "caption-saved",
    "moved",     // to
    "removed", "cleared",
    "undone",    // change, caption
    "redone",    // change, caption
    // What a change was, for the words of undo: change-<change>.
    "change-added", "change-removed", "change-caption", "change-moved", "change-photo", "change-sound",
    "change-title", "change-cleared", "change-other",
};

}  // namespace

const std::vector<std::string>& AnswerCodes() {
    static const std::vector<std::string> codes = [] {
        std::vector<std::string> all(std::begin(kCodes), std::end(kCodes));
        // The check's codes are numbered from 0 and named until the last.
        for (int c = 0;; ++c) {
            const std::string name = vamora_content::CodeName(static_cast<vamora_content::Code>(c));
            if (name.empty()) break;
            all.push_back(name);
        }
        return all;
    }();
    return codes;
}

bool Listed(const std::string& code) {
    const auto& codes = AnswerCodes();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

nlohmann::json ErrorJson(const Error& e) { return {{"code", e.code}, {"values", e.values}}; }

void Send(httplib::Response& res, const Error& e) {
    // A code the page has no words for is a fault of the studio's: the words test lists these.
    assert(Listed(e.code));
    res.status = e.status;
    res.set_content(ErrorJson(e).dump(), "application/json");
}

}  // namespace vamora_studio
