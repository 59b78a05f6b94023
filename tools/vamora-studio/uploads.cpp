#include "tools/vamora-studio/uploads.h"

#include <sndfile.h>
#include <turbojpeg.h>

#include <libheif/heif.h>

#include <set>

#include "tools/vamora-content/folder.h"

namespace vamora_studio {

namespace vc = vamora_content;

namespace {

// What kind of photo the bytes are, by their first bytes (never by a name), and its size from
// its header alone.
struct PhotoHeader {
    std::string extension;  // ".jpg", ".png", ".heic"; empty: not a photo
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

PhotoHeader ReadPhotoHeader(const std::string& b) {
    PhotoHeader h;
    auto u = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() >= 3 && u(0) == 0xFF && u(1) == 0xD8 && u(2) == 0xFF) {
        h.extension = ".jpg";
        if (tjhandle tj = tjInitDecompress()) {
            int w = 0, ht = 0, sub = 0, cs = 0;
            if (tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(b.data()),
                                    static_cast<unsigned long>(b.size()), &w, &ht, &sub, &cs) == 0)
                h.width = static_cast<std::uint64_t>(w), h.height = static_cast<std::uint64_t>(ht);
            tjDestroy(tj);
        }
    } else if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0) {
        h.extension = ".png";
        h.width = (std::uint64_t{u(16)} << 24) | (u(17) << 16) | (u(18) << 8) | u(19);
        h.height = (std::uint64_t{u(20)} << 24) | (u(21) << 16) | (u(22) << 8) | u(23);
    } else if (b.size() >= 12 && b.compare(4, 4, "ftyp") == 0) {
        const std::string brand = b.substr(8, 4);
        static const std::set<std::string> heif{"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"};
        if (!heif.count(brand)) return h;
        h.extension = ".heic";
        heif_context* ctx = heif_context_alloc();
        if (heif_context_read_from_memory_without_copy(ctx, b.data(), b.size(), nullptr).code == heif_error_Ok) {
            heif_image_handle* handle = nullptr;
            if (heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok) {
                h.width = static_cast<std::uint64_t>(heif_image_handle_get_width(handle));
                h.height = static_cast<std::uint64_t>(heif_image_handle_get_height(handle));
                heif_image_handle_release(handle);
            }
        }
        heif_context_free(ctx);
    }
    return h;
}

// A recording's kind by its first bytes, as a name libsndfile and the import take.
std::string RecordingExtension(const std::string& b) {
    if (b.size() >= 12 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WAVE") == 0) return ".wav";
    if (b.compare(0, 4, "OggS") == 0) return ".ogg";
    if (b.compare(0, 4, "fLaC") == 0) return ".flac";
    if (b.compare(0, 3, "ID3") == 0 ||
        (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && (static_cast<unsigned char>(b[1]) & 0xE0) == 0xE0))
        return ".mp3";
    return {};
}

}  // namespace

std::string Form::Field(const std::string& name) const {
    if (auto f = fields.find(name); f != fields.end()) return f->second;
    if (auto f = files.find(name); f != files.end()) return f->second.bytes;
    return {};
}

const Upload* Form::File(const std::string& name) const {
    auto f = files.find(name);
    return f != files.end() && f->second.present ? &f->second : nullptr;
}

std::optional<Error> KeepPhoto(const Upload& u, const Limits& limits, const TempFolder& tmp, std::string& path) {
    const PhotoHeader h = ReadPhotoHeader(u.bytes);
    if (h.extension.empty()) return Error{415, "not-a-photo"};
    if (h.width == 0 || h.height == 0) return Error{415, "damaged-photo"};
    if (h.width * h.height > limits.photoPixels)
        return Error{413, "too-many-pixels",
                     {{"width", h.width}, {"height", h.height}, {"megapixels", limits.photoPixels / 1'000'000}}};
    path = vc::Join(tmp.path, "photo" + h.extension);
    if (tmp.path.empty() || !WriteFile(path, u.bytes)) return Error{500, "cannot-keep-upload", {{"kind", "photo"}}};
    return std::nullopt;
}

std::optional<Error> KeepRecording(const Upload& u, const Limits& limits, const TempFolder& tmp, std::string& path,
                                   double* length) {
    const std::string ext = RecordingExtension(u.bytes);
    if (ext.empty()) return Error{415, "not-a-recording"};
    path = vc::Join(tmp.path, "voice" + ext);
    if (tmp.path.empty() || !WriteFile(path, u.bytes)) return Error{500, "cannot-keep-upload", {{"kind", "recording"}}};
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return Error{415, "damaged-recording"};
    sf_close(f);
    const double seconds = info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 1e9;
    if (length) *length = seconds;
    if (seconds > limits.recordingSeconds)
        return Error{413, "recording-too-long",
                     {{"seconds", static_cast<long long>(seconds)}, {"most", static_cast<int>(limits.recordingSeconds)}}};
    return std::nullopt;
}

}  // namespace vamora_studio
