/*
 * Streams multipart uploads to a private temporary folder and checks what was sent by its bytes
 * alone. ReadForm fills a Form through the HTTP library's header and data callbacks, keeping
 * fields in memory under one shared byte cap and writing each file part to its own numbered file.
 * KeepPhoto and KeepRecording then take an Upload, tell its kind from its first bytes, check
 * pixels or length against Limits, and rename it in place to a name with the matching extension
 * for the import to take.
 */
#include "tools/vamora-studio/uploads.h"

#include <sndfile.h>
#include <stdio.h>

#include <libheif/heif.h>

#include <fstream>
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

std::string FirstBytes(const std::string& path, std::size_t n) {
    std::ifstream in(path, std::ios::binary);
    // A file shorter than n gives fewer bytes: the string is cut to what was read, so callers
    // check the size before reading an offset.
    std::string b(n, '\0');
    in.read(b.data(), static_cast<std::streamsize>(n));
    b.resize(static_cast<std::size_t>(in.gcount()));
    return b;
}

// A JPEG's size from its frame header, its segments before it skipped, not read.
void ReadJpegSize(const std::string& path, PhotoHeader& h) {
    std::ifstream in(path, std::ios::binary);
    auto byte = [&]() { return in.get(); };
    // Every JPEG begins with the start-of-image marker; anything else leaves the size 0, which
    // KeepPhoto refuses as damaged.
    if (byte() != 0xFF || byte() != 0xD8) return;
    for (;;) {
        int marker = byte();
        if (marker != 0xFF) return;
        while (marker == 0xFF) marker = byte();
        // End of image or start of scan before any frame header means no size can be had from the
        // header alone.
        if (marker < 0 || marker == 0xD9 || marker == 0xDA) return;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        const int hi = byte(), lo = byte();
        if (lo < 0) return;
        // The length counts its own two bytes: a segment of length 16 holds 14 more, which the
        // seek below skips.
        const int length = (hi << 8) | lo;
        if (length < 2) return;
        // C0 to CF are frame headers except C4, C8 and CC, which share the range but carry no
        // size.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            unsigned char f[5];
            if (!in.read(reinterpret_cast<char*>(f), 5)) return;
            // The first byte is the sample precision; height then width follow, two bytes each,
            // big-endian.
            h.height = (std::uint64_t{f[1]} << 8) | f[2];
            h.width = (std::uint64_t{f[3]} << 8) | f[4];
            return;
        }
        // Seeking skips the segment's bytes without reading them into memory.
        in.seekg(length - 2, std::ios::cur);
        if (!in) return;
    }
}

// What kind of photo the file is, by its first bytes (never by a name), and its size from its
// header alone.
PhotoHeader ReadPhotoHeader(const std::string& path) {
    PhotoHeader h;
    const std::string b = FirstBytes(path, 32);
    auto u = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() >= 3 && u(0) == 0xFF && u(1) == 0xD8 && u(2) == 0xFF) {
        h.extension = ".jpg";
        ReadJpegSize(path, h);
    } else if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0) {
        h.extension = ".png";
        h.width = (std::uint64_t{u(16)} << 24) | (u(17) << 16) | (u(18) << 8) | u(19);
        h.height = (std::uint64_t{u(20)} << 24) | (u(21) << 16) | (u(22) << 8) | u(23);
    } else if (b.size() >= 12 && b.compare(4, 4, "ftyp") == 0) {
        const std::string brand = b.substr(8, 4);
        static const std::set<std::string> heif{"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"};
        // Another brand under ftyp (a video, say) is no photo here: the extension stays empty.
        if (!heif.count(brand)) return h;
        h.extension = ".heic";
        // libheif reads the file for the primary image's size; if it cannot, the extension is set
        // but the size stays 0, so KeepPhoto answers damaged-photo.
        heif_context* ctx = heif_context_alloc();
        if (heif_context_read_from_file(ctx, path.c_str(), nullptr).code == heif_error_Ok) {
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
    // An ID3 tag, or an MPEG frame sync: 0xFF then a byte with its top three bits set.
    if (b.compare(0, 3, "ID3") == 0 ||
        (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && (static_cast<unsigned char>(b[1]) & 0xE0) == 0xE0))
        return ".mp3";
    return {};
}

}  // namespace

std::string Form::Field(const std::string& name) const {
    auto f = fields.find(name);
    return f != fields.end() ? f->second : std::string();
}

const Upload* Form::File(const std::string& name) const {
    auto f = files.find(name);
    // A part sent under name with no bytes counts as no file.
    return f != files.end() && f->second.bytes > 0 ? &f->second : nullptr;
}

std::optional<Error> ReadForm(const std::function<bool(PartHeader, PartData)>& read, std::size_t fieldBytes, Form& form) {
    // Each form gets its own temporary folder; the Form owns it, so the files live as long as the
    // form.
    form.folder = std::make_unique<TempFolder>();
    if (form.folder->path.empty()) return Error{500, "cannot-keep-upload", {{"kind", "upload"}}};
    std::optional<Error> refused;
    std::ofstream file;
    Upload* upload = nullptr;
    std::string* field = nullptr;
    // Counts the bytes of all fields together against fieldBytes, not each field alone.
    std::size_t fieldsRead = 0;
    auto header = [&](const std::string& name, const std::string& filename) {
        // Each new part ends the previous one: its file is closed and its field or upload let go.
        if (file.is_open()) file.close();
        upload = nullptr;
        field = nullptr;
        if (filename.empty()) {
            field = &form.fields[name];
            return true;
        }
        // The file name is used only to tell a file from a field; one that holds a separator or
        // NUL, or is . or .., refuses the whole form with 400.
        if (filename.find_first_of(std::string("/\\\0", 3)) != std::string::npos || filename == ".." || filename == ".") {
            refused = Error{400, "bad-name", {{"name", filename}}};
            return false;
        }
        upload = &form.files[name];
        // The path is numbered by the count of file entries, so the name the phone sent never
        // reaches the disk.
        upload->path = vc::Join(form.folder->path, "upload-" + std::to_string(form.files.size()));
        upload->bytes = 0;
        file.open(upload->path, std::ios::binary | std::ios::trunc);
        // A file that cannot be opened returns false, and the reader stops.
        return file.is_open();
    };
    auto data = [&](const char* bytes, std::size_t size) {
        if (field) {
            fieldsRead += size;
            // With fieldBytes 4096, fields of 4000 and 200 bytes make 4200 and refuse the form
            // with 413.
            if (fieldsRead > fieldBytes) {
                refused = Error{413, "request-too-large", {{"bytes", fieldBytes}}};
                return false;
            }
            field->append(bytes, size);
            return true;
        }
        // No field and no upload is current: the bytes are dropped.
        if (!upload) return true;
        upload->bytes += size;
        // A failed write stops the reader and leaves the stream failed, which the check below
        // reports.
        return static_cast<bool>(file.write(bytes, static_cast<std::streamsize>(size)));
    };
    const bool whole = read(header, data);
    if (file.is_open()) file.close();
    // A refusal with its own reason comes before the general one.
    if (refused) return refused;
    if (!whole || !file) return Error{400, "not-understood"};
    return std::nullopt;
}

std::optional<Error> KeepPhoto(const Upload& u, const Limits& limits, std::string& path) {
    const PhotoHeader h = ReadPhotoHeader(u.path);
    if (h.extension.empty()) return Error{415, "not-a-photo"};
    if (h.width == 0 || h.height == 0) return Error{415, "damaged-photo"};
    // 8000 by 6000 is 48,000,000 and passes under the default 50,000,000; 9000 by 6000 is
    // 54,000,000 and is refused, reported as 50 megapixels.
    if (h.width * h.height > limits.photoPixels)
        return Error{413, "too-many-pixels",
                     {{"width", h.width}, {"height", h.height}, {"megapixels", limits.photoPixels / 1'000'000}}};
    // Renamed in the same folder, so the extension comes from the bytes and never from the sent
    // name.
    path = u.path + "-photo" + h.extension;
    if (::rename(u.path.c_str(), path.c_str()) != 0) return Error{500, "cannot-keep-upload", {{"kind", "photo"}}};
    return std::nullopt;
}

std::optional<Error> KeepRecording(const Upload& u, const Limits& limits, std::string& path,
                                   double* length) {
    const std::string ext = RecordingExtension(FirstBytes(u.path, 12));
    if (ext.empty()) return Error{415, "not-a-recording"};
    path = u.path + "-voice" + ext;
    // Renamed before decoding, so libsndfile sees the extension as well as the bytes.
    if (::rename(u.path.c_str(), path.c_str()) != 0) return Error{500, "cannot-keep-upload", {{"kind", "recording"}}};
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // Only the header is opened here to learn frames and rate; no samples are decoded.
    if (!f) return Error{415, "damaged-recording"};
    sf_close(f);
    // A rate of 0 gives no length, so it is taken as 1e9 seconds, past any limit, and refused.
    const double seconds = info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 1e9;
    // Set before the limit check, so a refused recording still reports its length.
    if (length) *length = seconds;
    if (seconds > limits.recordingSeconds)
        return Error{413, "recording-too-long",
                     {{"seconds", static_cast<long long>(seconds)}, {"most", static_cast<int>(limits.recordingSeconds)}}};
    return std::nullopt;
}

}  // namespace vamora_studio
