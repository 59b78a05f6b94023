#include "tools/vamora-studio/error.h"

#include <httplib.h>

#include <map>

namespace vamora_studio {

namespace {

// The words of each code; {name} is the value of that name.
const std::map<std::string, std::string>& Words() {
    static const std::map<std::string, std::string> words = {
        {"wrong-host", "this page is asked for under another name than {host}; open the address vamora-studio printed"},
        {"no-session", "not logged in: open the address vamora-studio printed, or log in"},
        {"csrf", "this page is out of date (its change token is not this session's); reload the page and try again; "
                 "nothing was changed"},
        {"not-paired", "no phone is paired yet: scan the QR code on the device's screen with the phone's camera, or "
                       "type its short code at /pair"},
        {"pairing-refused", "this pairing code is not valid: it was used already, it is older than 15 minutes, or it "
                            "was mistyped; use the newest code on the device's screen"},
        {"too-many-tries", "too many wrong codes or passwords from here: try again in {seconds} s"},
        {"cannot-keep-phone", "the device cannot write down this phone (its storage is full or not writable); the "
                              "code is still valid: try again"},
        {"no-phone", "there is no such phone; it was removed already"},
        {"not-found", "there is nothing at this address"},
        {"no-login", "there is no login here: open the address vamora-studio printed"},
        {"too-large", "the upload is larger than {megabytes} MB; nothing was saved"},
        {"request-too-large", "the request is larger than {bytes} bytes; nothing was changed"},
        {"encoded-body", "a compressed request is not taken; nothing was changed"},
        {"length-required", "a request must state its length; nothing was changed"},
        {"not-understood", "the request is not understood; nothing was changed"},
        {"gone", "this screen has changed since; reload the page"},
        {"busy", "another upload is being saved; try again when it is done; nothing was saved"},
        {"bad-name", "the file name \"{name}\" holds a folder; send the file alone; nothing was saved"},
        {"no-photo", "no photo was sent; an activity needs a photo; nothing was saved"},
        {"not-a-photo", "the file is not a photo (JPEG, PNG or HEIC); nothing was saved"},
        {"damaged-photo", "the photo's header cannot be read; nothing was saved"},
        {"too-many-pixels",
         "the photo is {width} x {height} pixels; at most {megapixels} megapixels are taken; nothing was saved"},
        {"no-recording", "no recording was sent; nothing was changed"},
        {"not-a-recording", "the file is not a recording the studio reads (WAV, Ogg, FLAC or MP3); nothing was saved"},
        {"damaged-recording", "the recording cannot be read; nothing was saved"},
        {"recording-too-long", "the recording is {seconds} s long; at most {most} s are taken; nothing was saved"},
        {"cannot-keep-upload", "the {kind} cannot be kept for a moment; nothing was saved"},
        {"caption-too-long", "the caption is far too long; nothing was changed"},
        {"no-activity-named", "no activity is named; nothing was changed"},
        {"no-recording-place", "the recording's place is not named; nothing was changed"},
        {"no-caption", "the caption's place or text is missing; nothing was changed"},
        {"no-places", "the places to move are missing; nothing was changed"},
        {"too-many-activities",
         "the series has {activities} activities, the most the studio makes; remove one first; nothing was saved"},
        {"refused", "{why}"},
        {"cannot-keep-for-undo", "the folder's files cannot be kept for undo; nothing was changed"},
        {"write-failed", "{why}; nothing was changed"},
        {"nothing-to-undo", "there is no change to undo"},
        {"undo-failed", "{why}"},
        {"nothing-to-redo", "there is no undone change to redo"},
        {"redo-failed", "{why}"},
        {"no-title-photo", "there is no title photo to write a caption into"},
        {"title-photo-not-shown", "the title photo is not shown: {why}"},
        {"no-activity", "there is no such activity"},
        {"preview-failed", "the screen cannot be drawn"},
    };
    return words;
}

std::string Text(const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

std::string Worded(const Error& e) {
    const auto found = Words().find(e.code);
    std::string out = found != Words().end() ? found->second : e.code;
    for (std::size_t at = out.find('{'); at != std::string::npos; at = out.find('{', at)) {
        const std::size_t end = out.find('}', at);
        if (end == std::string::npos) break;
        const std::string name = out.substr(at + 1, end - at - 1);
        const std::string value = e.values.contains(name) ? Text(e.values[name]) : "";
        out.replace(at, end - at + 1, value);
        at += value.size();
    }
    return out;
}

}  // namespace

nlohmann::json ErrorJson(const Error& e) {
    return {{"code", e.code}, {"values", e.values}, {"error", Worded(e)}};
}

void Send(httplib::Response& res, const Error& e) {
    res.status = e.status;
    res.set_content(ErrorJson(e).dump(), "application/json");
}

}  // namespace vamora_studio
