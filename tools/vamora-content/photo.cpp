/*
 * Turns photo files into pictures for the device's places and checks whether the device can show a
 * file. JPEG and PNG are read with the program's own decoders, and HEIC/HEIF with libheif. Every
 * Picture holds 0x00RRGGBB pixels row by row. LoadUpright gives an upright picture; FitTo shapes
 * it to a place by cropping or padding, using the area-averaging Scale; EncodeBaselineJpeg writes
 * the result. ExaminePhoto judges a file by the device's own decode and adds header details read
 * by the tool.
 */
#include "tools/vamora-content/photo.h"

#include <libheif/heif.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "SuperLibraries/KelDirectDraw/KelSurface.h"
#include "platform/com/classes.h"
#include "platform/core/picture_size.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/imaging.h"
#include "tools/vamora-content/exif.h"
#include "tools/vamora-content/folder.h"

namespace vamora_content {

namespace {

// Refuses an oversized file from its stat size before reading any of it, then reads at most one
// byte over the limit, so a file that grew since the stat still shows up as too large.
std::optional<std::vector<std::uint8_t>> ReadWhole(const std::string& path, std::string& why) {
    struct stat st {};
    // A failed stat is not reported here; the bounded read gives the reason.
    if (::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > platform::imaging::kMaxFileBytes) {
        why = "it is larger than 256 MB";
        return std::nullopt;
    }
    // A file that grows while it is read is refused at the limit too.
    auto bytes = ReadBounded(path, platform::imaging::kMaxFileBytes + 1, why);
    if (!bytes) {
        // The reader's general messages are reworded to talk about a photo.
        if (why == "it is a folder, not a file") why = "it is a folder, not a photo";
        if (why == "no such file") why = "it cannot be opened for reading";
        return std::nullopt;
    }
    if (bytes->size() > platform::imaging::kMaxFileBytes) {
        why = "it is larger than 256 MB";
        return std::nullopt;
    }
    return bytes;
}

// Any file whose bytes 4 to 7 are the box type ftyp is taken for HEIF here.
bool LooksLikeHeif(const std::vector<std::uint8_t>& b) { return b.size() >= 12 && std::memcmp(&b[4], "ftyp", 4) == 0; }

// The header as the program's decoders read it, by the same signatures as its imaging factory.
std::optional<platform::imaging::Header> ProgramHeader(const std::vector<std::uint8_t>& bytes) {
    namespace im = platform::imaging;
    // JPEG is recognised by its start bytes and PNG by its eight signature bytes; any other file
    // gets no header.
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return im::ReadJpegHeader(bytes.data(), bytes.size());
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1A\n", 8) == 0)
        return im::ReadPngHeader(bytes.data(), bytes.size());
    return std::nullopt;
}

// The program's own decoders, into 0x00RRGGBB.
std::optional<Picture> DecodeWithProgram(const std::vector<std::uint8_t>& bytes, std::string& why) {
    namespace im = platform::imaging;
    // Clears the decoders' last failure, so LastLoadFailure afterwards only reports this decode.
    im::SetFailure({});
    const std::optional<im::Header> header = ProgramHeader(bytes);
    if (!header) {
        // The decoders' own words, but for a picture they do not take at all.
        why = im::LastLoadFailure();
        // An empty file and the HEIF hint come first; the "damaged header" guesses only apply when
        // the decoders left no words of their own.
        if (bytes.empty())
            why = "it is empty";
        else if (LooksLikeHeif(bytes))
            why = "it is a HEIC/HEIF picture, which the program does not read (vamora-content import converts it)";
        else if (why.empty() && bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8)
            why = "its JPEG header is damaged";
        else if (why.empty() && bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0)
            why = "its PNG header is damaged";
        else if (why.empty())
            why = "it is not a JPEG or PNG picture";
        return std::nullopt;
    }
    Picture p;
    p.width = static_cast<int>(header->width);
    p.height = static_cast<int>(header->height);
    // The buffer is sized from the header, and the decoders write four bytes per pixel into it.
    p.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
    auto* out = reinterpret_cast<std::uint8_t*>(p.pixels.data());
    const bool ok = header->format == im::Format::Jpeg ? im::DecodeJpeg(bytes.data(), bytes.size(), *header, out)
                                                       : im::DecodePng(bytes.data(), bytes.size(), *header, out);
    if (!ok) {
        why = im::LastLoadFailure();
        if (why.empty()) why = "its picture data is damaged or cut short";
        return std::nullopt;
    }
    // As the program shows it: what is transparent over white.
    im::OverWhite(out, p.pixels.size());
    for (auto& px : p.pixels) px &= 0x00FFFFFF;  // blue, green, red, alpha in memory: the alpha goes
    return p;
}

// Reads the file again by its path, not from bytes already read, and decodes its primary image to
// interleaved RGB at three bytes per pixel. Each step runs only when the previous one succeeded,
// and the image, handle and context are released on every path. On failure, why gets libheif's
// message.
std::optional<Picture> DecodeHeif(const std::string& path, std::string& why) {
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    std::optional<Picture> result;
    heif_error err = heif_context_read_from_file(ctx, path.c_str(), nullptr);
    if (err.code == heif_error_Ok) err = heif_context_get_primary_image_handle(ctx, &handle);
    // libheif turns and mirrors the picture as the file's own transformations say.
    if (err.code == heif_error_Ok)
        err = heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
    if (err.code == heif_error_Ok) {
        int stride = 0;
        const std::uint8_t* data = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        Picture p;
        p.width = heif_image_get_width(image, heif_channel_interleaved);
        p.height = heif_image_get_height(image, heif_channel_interleaved);
        p.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                // A row may be longer than width times three bytes, so each row's start comes from
                // stride.
                const std::uint8_t* s = data + static_cast<std::size_t>(y) * stride + x * 3;
                p.pixels[static_cast<std::size_t>(y) * p.width + x] = (s[0] << 16) | (s[1] << 8) | s[2];
            }
        result = std::move(p);
    } else {
        why = std::string("the HEIC picture cannot be decoded: ") + (err.message ? err.message : "unknown error");
    }
    if (image) heif_image_release(image);
    if (handle) heif_image_handle_release(handle);
    heif_context_free(ctx);
    return result;
}

}  // namespace

// The device's decode for the given place size decides v.decodes; the bitmap is released at once
// because only its success matters. The tool then reads the file itself only to fill in the why,
// the sizes and the orientation.
PhotoVerdict ExaminePhoto(const std::string& path, int placeWidth, int placeHeight) {
    PhotoVerdict v;
    // Whether it is shown is the device's own load of the photo for its place; the tool's own
    // reading of the file only says why not, and what it is.
    platform::com::RegisterPlatformClasses();
    HRESULT hr = S_OK;
    std::string decoderWhy;
    IBitmapImage* bitmap =
        CKelSurface::DecodeFile(CString::FromUtf8(path), CSize(placeWidth, placeHeight), &hr, nullptr, &decoderWhy);
    if (bitmap) bitmap->Release();
    std::string unread;
    const auto bytes = ReadWhole(path, unread);
    if (!bitmap) {
        // The decoder's own words, with a hint for a picture the import converts.
        if (hr == E_OUTOFMEMORY)
            v.why = "there is not enough memory on this machine to decode it";
        else if (bytes && LooksLikeHeif(*bytes))
            v.why = "it is a HEIC/HEIF picture, which the program does not read (vamora-content import converts it)";
        else if (!decoderWhy.empty())
            v.why = decoderWhy;
        else if (!bytes)
            v.why = unread;
        else
            v.why = "the device cannot decode it";
        return v;
    }
    v.decodes = true;
    // When the tool cannot read a file the device decoded, the verdict says it decodes but leaves
    // the size fields at their defaults.
    if (!bytes) return v;
    // The size, scale and coefficient fields are only set for files that the program's JPEG or PNG
    // header readers accept.
    if (const auto header = ProgramHeader(*bytes)) {
        v.width = static_cast<int>(header->width);
        v.height = static_cast<int>(header->height);
        v.scaleEighths = header->scaleEighths;
        v.jpeg = header->format == platform::imaging::Format::Jpeg;
        v.coefficientBytes = header->coefficientBytes;
        v.fullWidth = static_cast<int>(header->fullWidth);
        v.fullHeight = static_cast<int>(header->fullHeight);
    }
    v.orientation = JpegOrientation(bytes->data(), bytes->size());
    return v;
}

// HEIF pictures come back from libheif already turned, so only JPEG and PNG go through the EXIF
// orientation step.
std::optional<Picture> LoadUpright(const std::string& path, std::string& why) {
    const auto bytes = ReadWhole(path, why);
    if (!bytes) return std::nullopt;
    if (LooksLikeHeif(*bytes)) return DecodeHeif(path, why);
    auto picture = DecodeWithProgram(*bytes, why);
    if (!picture) return std::nullopt;
    return ApplyOrientation(*picture, JpegOrientation(bytes->data(), bytes->size()));
}

// Orientations outside 2 to 8 return an unchanged copy; 5 to 8 swap width and height. For example,
// orientation 6 turns a 4x3 picture into 3x4, and output (0,0) takes input (0,2), its bottom-left,
// which is a quarter turn clockwise.
Picture ApplyOrientation(const Picture& in, int orientation) {
    if (orientation < 2 || orientation > 8) return in;
    const bool swap = orientation >= 5;
    Picture out;
    out.width = swap ? in.height : in.width;
    out.height = swap ? in.width : in.height;
    out.pixels.resize(in.pixels.size());
    const int W = in.width, H = in.height;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            int sx = 0, sy = 0;
            switch (orientation) {
                case 2: sx = W - 1 - x; sy = y; break;
                case 3: sx = W - 1 - x; sy = H - 1 - y; break;
                case 4: sx = x; sy = H - 1 - y; break;
                case 5: sx = y; sy = x; break;
                case 6: sx = y; sy = H - 1 - x; break;
                case 7: sx = W - 1 - y; sy = H - 1 - x; break;
                case 8: sx = W - 1 - y; sy = x; break;
            }
            out.pixels[static_cast<std::size_t>(y) * out.width + x] = in.At(sx, sy);
        }
    return out;
}

namespace {

// For each output index, the source indexes it covers and how much of each.
struct Tap {
    // The first source index this output index covers.
    int first;
    // One share per covered source index, summing to 1.
    std::vector<float> weights;
};

// Each output pixel covers an equal span of the source. From 5 to 2 the step is 2.5: output 0
// spans 0 to 2.5 with weights 0.4, 0.4, 0.2, and output 1 spans 2.5 to 5 with 0.2, 0.4, 0.4.
std::vector<Tap> AreaTaps(int from, int to) {
    std::vector<Tap> taps(static_cast<std::size_t>(to));
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double a = i * step, b = (i + 1) * step;
        Tap& t = taps[static_cast<std::size_t>(i)];
        t.first = static_cast<int>(std::floor(a));
        // Subtracting 1 after ceil keeps a span that ends exactly on a boundary from reaching the
        // next pixel; min keeps the span inside the source.
        const int last = std::min(from - 1, static_cast<int>(std::ceil(b)) - 1);
        double total = 0;
        for (int s = t.first; s <= last; ++s) {
            const double w = std::min(b, s + 1.0) - std::max(a, static_cast<double>(s));
            // max(w, 0) keeps rounding from giving a negative share.
            t.weights.push_back(static_cast<float>(std::max(w, 0.0)));
            total += std::max(w, 0.0);
        }
        // Dividing by the total makes the weights average rather than sum, so enlarging works too:
        // from 2 to 4, output 1 covers half of source 0, and that 0.5 becomes 1.
        for (float& w : t.weights) w = static_cast<float>(w / total);
    }
    return taps;
}

}  // namespace

Picture Scale(const Picture& in, int width, int height) {
    const auto xs = AreaTaps(in.width, width);
    const auto ys = AreaTaps(in.height, height);
    // Rows first, into floats per channel, then columns.
    std::vector<float> mid(static_cast<std::size_t>(in.height) * width * 3);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < width; ++x) {
            const Tap& t = xs[static_cast<std::size_t>(x)];
            float r = 0, g = 0, b = 0;
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const std::uint32_t p = in.At(t.first + static_cast<int>(k), y);
                r += t.weights[k] * ((p >> 16) & 0xFF);
                g += t.weights[k] * ((p >> 8) & 0xFF);
                b += t.weights[k] * (p & 0xFF);
            }
            float* m = &mid[(static_cast<std::size_t>(y) * width + x) * 3];
            m[0] = r, m[1] = g, m[2] = b;
        }
    Picture out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height);
    // Rounding and clamping to 0..255 happen only once, at the end.
    auto channel = [](float v) { return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
    for (int y = 0; y < height; ++y) {
        const Tap& t = ys[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            float r = 0, g = 0, b = 0;
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const float* m = &mid[(static_cast<std::size_t>(t.first + static_cast<int>(k)) * width + x) * 3];
                r += t.weights[k] * m[0];
                g += t.weights[k] * m[1];
                b += t.weights[k] * m[2];
            }
            out.pixels[static_cast<std::size_t>(y) * width + x] = (channel(r) << 16) | (channel(g) << 8) | channel(b);
        }
    }
    return out;
}

Picture FitTo(const Picture& in, int width, int height, Fit fit, std::uint32_t background) {
    // Compared in 64 bits: in.width / in.height against width / height.
    const long long a = static_cast<long long>(in.width) * height, b = static_cast<long long>(in.height) * width;
    if (fit == Fit::Crop) {
        // The largest middle part of the source with the place's shape.
        int cw = in.width, ch = in.height;
        // Crop: 4000x3000 into 240x240 gives a > b, so cw = (3000*240+120)/240 = 3000, and the
        // middle 3000x3000 is cut from x0 = 500. max(1, ...) never lets a side reach zero.
        if (a > b) cw = static_cast<int>(std::max(1LL, (static_cast<long long>(in.height) * width + height / 2) / height));
        else ch = static_cast<int>(std::max(1LL, (static_cast<long long>(in.width) * height + width / 2) / width));
        Picture cut;
        cut.width = cw;
        cut.height = ch;
        cut.pixels.resize(static_cast<std::size_t>(cw) * ch);
        const int x0 = (in.width - cw) / 2, y0 = (in.height - ch) / 2;
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) cut.pixels[static_cast<std::size_t>(y) * cw + x] = in.At(x0 + x, y0 + y);
        return Scale(cut, width, height);
    }
    int sw = width, sh = height;
    // Pad: 4000x3000 into 320x320 gives sh = (960000+2000)/4000 = 240, so the picture is scaled to
    // 320x240 and placed at y0 = 40.
    if (a > b) sh = static_cast<int>(std::max(1LL, (static_cast<long long>(in.height) * width + in.width / 2) / in.width));
    else sw = static_cast<int>(std::max(1LL, (static_cast<long long>(in.width) * height + in.height / 2) / in.height));
    const Picture scaled = Scale(in, sw, sh);
    Picture out;
    out.width = width;
    out.height = height;
    // The background fills the margins, with its top byte cleared to match the pixel form.
    out.pixels.assign(static_cast<std::size_t>(width) * height, background & 0x00FFFFFF);
    // An odd leftover margin puts the extra pixel on the right or bottom.
    const int x0 = (width - sw) / 2, y0 = (height - sh) / 2;
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) out.pixels[static_cast<std::size_t>(y0 + y) * width + x0 + x] = scaled.At(x, y);
    return out;
}

// Returns an empty vector when the compressor cannot be made or compression fails, so callers test
// for emptiness. Encodes with 4:2:0 chroma subsampling and the accurate DCT.
std::vector<std::uint8_t> EncodeBaselineJpeg(const Picture& picture, int quality) {
    tjhandle tj = tjInitCompress();
    if (!tj) return {};
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // 0x00RRGGBB in memory is blue, green, red, pad. No progressive flag: baseline.
    const int rc = tjCompress2(tj, reinterpret_cast<const unsigned char*>(picture.pixels.data()), picture.width,
                               picture.width * 4, picture.height, TJPF_BGRX, &jpeg, &size, TJSAMP_420, quality,
                               TJFLAG_ACCURATEDCT);
    std::vector<std::uint8_t> out;
    if (rc == 0) out.assign(jpeg, jpeg + size);
    // The JPEG buffer belongs to turbojpeg, so it is copied out before tjFree.
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

}  // namespace vamora_content
