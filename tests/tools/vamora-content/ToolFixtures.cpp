/*
 * Builds the content tool's test fixtures. These are pictures in 0x00RRGGBB, JPEG bytes with an
 * orientation block spliced in after the start marker, HEIC and sound files written through
 * libheif and libsndfile, and the tool run as a shell command with its output collected. JSON is
 * read by a small recursive-descent Parser: Value dispatches on the first non-space character, and
 * String and the object and array loops call back into it. ParseJson insists that only white space
 * follows the one value.
 */
#include "tests/tools/vamora-content/ToolFixtures.h"

#include <libheif/heif.h>
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/ContentFiles.h"

namespace tooltest {

namespace fs = std::filesystem;

Picture TopBottom(int width, int height, std::uint32_t top, std::uint32_t bottom) {
    Picture p;
    p.width = width;
    p.height = height;
    p.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.pixels[static_cast<std::size_t>(y) * width + x] = y < height / 2 ? top : bottom;
    return p;
}

Picture StoredForOrientation6(const Picture& u) {
    Picture s;
    // Width and height swap. Stored (a, b) takes upright (height - 1 - b, a): for a 4 x 2 upright
    // picture, stored (0, 0) is upright (3, 0), its top right corner.
    s.width = u.height;
    s.height = u.width;
    s.pixels.resize(u.pixels.size());
    for (int b = 0; b < s.height; ++b)
        for (int a = 0; a < s.width; ++a) s.pixels[static_cast<std::size_t>(b) * s.width + a] = u.At(s.height - 1 - b, a);
    return s;
}

std::vector<std::uint8_t> Jpeg(const Picture& picture, int orientation) {
    std::vector<std::uint8_t> jpeg = testsupport::EncodeJpeg(picture.pixels, picture.width, picture.height);
    if (orientation == 0) return jpeg;
    const std::uint8_t o = static_cast<std::uint8_t>(orientation);
    // The length field counts itself and all that follows: 2, plus 6 for the name, 8 for the TIFF
    // header, 2 for the count, 12 for the entry and 4 for the next-IFD offset, giving 34. The
    // SHORT sits big-endian in the first two of the entry's four value bytes.
    const std::vector<std::uint8_t> app1 = {
        0xFF, 0xE1, 0x00, 34, 'E', 'x', 'i', 'f', 0, 0,                    // APP1, length, EXIF name
        'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,                     // big-endian TIFF, IFD at 8
        0x00, 0x01,                                                       // one entry
        0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, o, 0x00, 0x00,  // orientation, SHORT
        0x00, 0x00, 0x00, 0x00};                                          // no next IFD
    // Offset 2 is just past the FF D8 start-of-image marker, where an APP1 segment goes.
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

namespace {

bool EncodeHeic(const fs::path& path, const Picture& picture) {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    // Each step runs only when every step before it succeeded, so the first failure leaves ok
    // false.
    bool ok = heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok;
    ok = ok && heif_image_create(picture.width, picture.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                                 &image).code == heif_error_Ok;
    ok = ok && heif_image_add_plane(image, heif_channel_interleaved, picture.width, picture.height, 8).code ==
                   heif_error_Ok;
    if (ok) {
        int stride = 0;
        // The library's stride may be wider than width * 3, so each row starts at y * stride.
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const std::uint32_t p = picture.At(x, y);
                std::uint8_t* d = plane + static_cast<std::size_t>(y) * stride + x * 3;
                d[0] = (p >> 16) & 0xFF;
                d[1] = (p >> 8) & 0xFF;
                d[2] = p & 0xFF;
            }
        heif_encoder_set_lossy_quality(encoder, 95);
        ok = heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok &&
             heif_context_write_to_file(ctx, path.c_str()).code == heif_error_Ok;
    }
    // Only what was created is released, while the context is always freed.
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(ctx);
    return ok;
}

}  // namespace

// x265 keeps an allocation that none of its calls gives back: the encoding runs in a child
// process that ends without the leak check, so the test's own process is checked in full.
bool WriteHeic(const fs::path& path, const Picture& picture) {
    const pid_t pid = fork();
    // The child leaves through _exit, which skips atexit handlers and static destructors, and
    // reports only through its exit status.
    if (pid == 0) _exit(EncodeHeic(path, picture) ? 0 : 1);
    int status = -1;
    // A failed fork or wait gives false, as does a child killed by a signal.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WriteMp3(const fs::path& path) {
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 1;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    // 11025 samples at 22050 Hz make half a second of a 440 Hz tone at amplitude 8000.
    std::vector<short> tone(11025);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<short>(8000 * std::sin(2 * 3.14159265 * 440 * static_cast<double>(i) / 22050));
    const bool ok = sf_write_short(f, tone.data(), static_cast<sf_count_t>(tone.size())) ==
                    static_cast<sf_count_t>(tone.size());
    // sf_close runs before ok is tested, so the file is closed even when the write fell short.
    return sf_close(f) == 0 && ok;
}

bool WriteRecording(const fs::path& path, int format, const std::vector<float>& samples, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    // Levels beyond full scale are stored as they are, not clipped on the way in.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    const bool ok = sf_write_float(f, samples.data(), static_cast<sf_count_t>(samples.size())) ==
                    static_cast<sf_count_t>(samples.size());
    return sf_close(f) == 0 && ok;
}

namespace {

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Quote(const std::string& s) {
    std::string out = "'";
    // Wraps the text in single quotes for the shell, and each quote inside becomes '\'' (close,
    // escaped quote, reopen), so it's becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

Run RunTool(const std::vector<std::string>& args, const std::string& prefix, const std::string& outTo) {
    const fs::path dir = fs::temp_directory_path() / ("vamora-content-run-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string command = prefix + (prefix.empty() ? "" : " ") + Quote(VAMORA_CONTENT_EXE);
    for (const std::string& a : args) command += " " + Quote(a);
    // stdin is /dev/null, so the tool never waits on input. With outTo set, the out file is never
    // written and run.out stays empty.
    command += " >" + Quote(outTo.empty() ? (dir / "out").string() : outTo) + " 2>" + Quote((dir / "err").string()) + " </dev/null";
    Run run;
    const int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Slurp(dir / "out");
    run.err = Slurp(dir / "err");
    fs::remove_all(dir);
    return run;
}

std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const Json& Json::operator[](const std::string& key) const {
    // A missing key, or any key on a value that is not an object, gives this shared Null. Lookups
    // therefore chain: j["a"]["b"] with no "a" is Null, not an error.
    static const Json none;
    const auto it = object.find(key);
    return it == object.end() ? none : it->second;
}

namespace {

struct Parser {
    const std::string& s;
    std::size_t i = 0;
    void Space() {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    }
    [[noreturn]] void Fail() { throw std::runtime_error("bad JSON at " + std::to_string(i)); }
    void Expect(char c) {
        Space();
        if (i >= s.size() || s[i] != c) Fail();
        ++i;
    }
    // Matches w at i exactly and skips no white space; Value skips it first.
    bool Word(const char* w) {
        const std::size_t n = std::strlen(w);
        if (s.compare(i, n, w) != 0) return false;
        i += n;
        return true;
    }
    std::string String() {
        // Expect skips white space first, so space before a key or string is allowed.
        Expect('"');
        std::string out;
        while (i < s.size() && s[i] != '"') {
            char c = s[i++];
            if (c == '\\') {
                if (i >= s.size()) Fail();
                const char e = s[i++];
                if (e == 'n') c = '\n';
                else if (e == 'r') c = '\r';
                else if (e == 't') c = '\t';
                else if (e == 'u') {
                    if (i + 4 > s.size()) Fail();
                    c = static_cast<char>(std::stoi(s.substr(i, 4), nullptr, 16));
                    i += 4;
                } else c = e;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                Fail();
            }
            out += c;
        }
        Expect('"');
        return out;
    }
    Json Value() {
        Space();
        Json v;
        if (i >= s.size()) Fail();
        if (s[i] == '{') {
            v.kind = Json::Object;
            ++i;
            Space();
            // The comma expression steps past '}' and returns the empty object.
            if (i < s.size() && s[i] == '}') return ++i, v;
            for (;;) {
                std::string key = String();
                Expect(':');
                // A repeated key keeps its last value.
                v.object[key] = Value();
                Space();
                // After a comma the loop reads another pair, otherwise the object must close. A
                // trailing comma fails, because String then meets '}'.
                if (i < s.size() && s[i] == ',') { ++i; continue; }
                Expect('}');
                return v;
            }
        }
        if (s[i] == '[') {
            v.kind = Json::Array;
            ++i;
            Space();
            if (i < s.size() && s[i] == ']') return ++i, v;
            for (;;) {
                v.array.push_back(Value());
                Space();
                if (i < s.size() && s[i] == ',') { ++i; continue; }
                Expect(']');
                return v;
            }
        }
        if (s[i] == '"') {
            v.kind = Json::String;
            v.string = String();
            return v;
        }
        if (Word("true")) { v.kind = Json::Bool; v.boolean = true; return v; }
        // false keeps boolean's default of false, and null keeps the default Null kind.
        if (Word("false")) { v.kind = Json::Bool; return v; }
        if (Word("null")) return v;
        std::size_t used = 0;
        try {
            // stod reads the longest number it can from i and reports how many characters it used.
            // Anything unreadable throws, which becomes Fail.
            v.number = std::stod(s.substr(i), &used);
        } catch (...) {
            Fail();
        }
        v.kind = Json::Number;
        i += used;
        return v;
    }
};

}  // namespace

Json ParseJson(const std::string& text) {
    Parser p{text};
    Json v = p.Value();
    p.Space();
    // Text after the value, such as the 2 in "1 2", is refused.
    if (p.i != text.size()) p.Fail();
    return v;
}

}  // namespace tooltest
