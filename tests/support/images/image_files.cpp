/*
 * Builds test pictures in memory (flat colour, four quarters, a smooth pattern with optional
 * grain), encodes them to JPEG through libjpeg or to PNG through libpng, writes the bytes to disk,
 * and patches finished files: a new size in the JPEG frame header or in PNG's IHDR (with its CRC
 * recomputed), plus a count of JPEG scans. Each encoder fills a Target struct, then calls a
 * *Guarded function that does a setjmp; the library's error handler longjmps back there, so the
 * function returns false instead of exiting. On false the caller returns an empty vector, and the
 * Target's destructor frees the library state. An empty byte vector means failure everywhere, and
 * the Write* functions then write nothing.
 */
#include "tests/support/images/image_files.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

namespace testsupport {

// The pixel count is multiplied in size_t, so a large width times height is not computed in int.
Picture Flat(int width, int height, Rgba colour) {
    return Picture{width, height, std::vector<Rgba>(static_cast<std::size_t>(width) * height, colour)};
}

// A pixel is on the left when x < splitX and on top when y < splitY. For example, 4x4 with splits
// 2,2 gives four 2x2 blocks; a split of 0 makes every pixel right or bottom.
Picture Quarters(int width, int height, int splitX, int splitY, Rgba topLeft, Rgba topRight, Rgba bottomLeft,
                 Rgba bottomRight) {
    Picture p = Flat(width, height, topLeft);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (y < splitY) {
                p.at(x, y) = x < splitX ? topLeft : topRight;
            } else {
                p.at(x, y) = x < splitX ? bottomLeft : bottomRight;
            }
        }
    }
    return p;
}

// The result depends only on the arguments, so the same call always gives the same pixels. Each
// channel is a gradient plus a sine or cosine ripple, and grain adds a per-pixel offset in
// [-grain, grain] to each channel.
Picture Pattern(int width, int height, int grain) {
    Picture p = Flat(width, height, {});
    // Rounds to the nearest integer and then clamps to 0..255. Before grain, red and green peak
    // near 230 and blue near 230, so grain can push them past 255 or below 0.
    const auto clamp = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // max(width, 1) keeps the division defined when width is 0, and u stays in [0, 1).
            const double u = static_cast<double>(x) / std::max(width, 1);
            const double v = static_cast<double>(y) / std::max(height, 1);
            double r = 40 + 150 * u + 40 * std::sin(x * 0.031 + y * 0.017);
            double g = 60 + 120 * v + 40 * std::sin(x * 0.011 - y * 0.043);
            double b = 200 - 120 * u * v + 30 * std::cos((x + y) * 0.023);
            if (grain > 0) {
                // A cheap repeatable hash per pixel and channel.
                std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
                // The LCG step runs once per channel, so r, g and b get different offsets. With
                // grain 3, (h >> 16) % 7 gives 0..6, and subtracting grain maps that to -3..3.
                for (double* c : {&r, &g, &b}) {
                    h = h * 1664525u + 1013904223u;
                    *c += static_cast<int>((h >> 16) % static_cast<std::uint32_t>(2 * grain + 1)) - grain;
                }
            }
            p.at(x, y) = {clamp(r), clamp(g), clamp(b), 255};
        }
    }
    return p;
}

// Uses the 0.299/0.587/0.114 weights and ignores alpha. For example, pure red (255,0,0) gives
// 76.245, which rounds to 76.
std::uint8_t Luma(Rgba c) { return static_cast<std::uint8_t>(std::lround(0.299 * c.r + 0.587 * c.g + 0.114 * c.b)); }

namespace {

// The jump buffer is armed by EncodeGuarded's setjmp and used by JpegFail.
struct JpegErrors {
    jpeg_error_mgr mgr;  // first: the library's pointer to it leads back here
    std::jmp_buf jump;
};

// Replaces libjpeg's error_exit, which would otherwise end the process. Control returns to
// EncodeGuarded's setjmp, which then returns false.
[[noreturn]] void JpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }
// Warnings and trace messages are dropped instead of printed.
void JpegQuiet(j_common_ptr) {}

// Adobe's inverted inks for a colour: the key is the brightest channel, the inks scale up to it,
// so that C * K / 255 gives red back (within rounding).
void InvertedCmyk(Rgba c, JSAMPLE* out) {
    // For example, (100,50,0) gives k=100 and inks (25500+50)/100=255, (12750+50)/100=128 and 0.
    // Back-conversion gives 255*100/255=100 and 128*100/255≈50. Black gives k=0, so all three inks
    // are 255 and the key is 0.
    const int k = std::max({c.r, c.g, c.b});
    const auto ink = [k](int v) { return static_cast<JSAMPLE>(k == 0 ? 255 : (v * 255 + k / 2) / k); };
    out[0] = ink(c.r);
    out[1] = ink(c.g);
    out[2] = ink(c.b);
    out[3] = static_cast<JSAMPLE>(k);
}

// A progressive script of exactly `scans` scans: all DC coefficients first, then each channel's
// 63 AC coefficients split into bands.
std::vector<jpeg_scan_info> Script(int channels, int scans) {
    // EncodeJpeg keeps scans within 1+channels..1+63*channels, so each channel gets between 1 and
    // 63 bands. For example, 3 channels and 5 scans give 4 AC scans split 2,1,1.
    std::vector<jpeg_scan_info> script;
    // Zero-initialised, so Ss=Se=0 (DC only) and Ah=Al=0 (no successive approximation).
    jpeg_scan_info dc{};
    dc.comps_in_scan = channels;
    for (int c = 0; c < channels; ++c) dc.component_index[c] = c;
    script.push_back(dc);
    const int acScans = scans - 1;
    for (int c = 0; c < channels; ++c) {
        // The remainder of acScans goes one band each to the lowest-numbered channels.
        const int bands = acScans / channels + (c < acScans % channels ? 1 : 0);
        for (int j = 0; j < bands; ++j) {
            jpeg_scan_info ac{};
            ac.comps_in_scan = 1;
            ac.component_index[0] = c;
            // Band j+1 starts just after band j's Se, so the bands cover 1..63 with no gap or
            // overlap. For example, 2 bands give 1–31 and 32–63.
            ac.Ss = 1 + j * 63 / bands;
            ac.Se = (j + 1) * 63 / bands;
            script.push_back(ac);
        }
    }
    return script;
}

// The destructor frees the compressor and the buffer that jpeg_mem_dest allocated. It runs on
// every return from EncodeJpeg, including after a failed encode.
struct JpegTarget {
    jpeg_compress_struct cinfo{};
    JpegErrors errors{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    ~JpegTarget() {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
    }
};

// Nothing that must survive the longjmp lives in this frame: the compressor, row and script all
// belong to the caller.
bool EncodeGuarded(JpegTarget& t, const Picture& p, const JpegOptions& o, const std::vector<jpeg_scan_info>& script,
                   std::vector<JSAMPLE>& row) {
    if (setjmp(t.errors.jump)) return false;
    jpeg_create_compress(&t.cinfo);
    jpeg_mem_dest(&t.cinfo, &t.buffer, &t.size);
    t.cinfo.image_width = static_cast<JDIMENSION>(p.width);
    t.cinfo.image_height = static_cast<JDIMENSION>(p.height);
    // YCCK is fed CMYK samples; jpeg_set_colorspace then converts them to YCCK inside the encoder.
    const bool inks = o.colour == JpegColour::Cmyk || o.colour == JpegColour::Ycck;
    t.cinfo.input_components = o.colour == JpegColour::Grey ? 1 : inks ? 4 : 3;
    t.cinfo.in_color_space = o.colour == JpegColour::Grey ? JCS_GRAYSCALE : inks ? JCS_CMYK : JCS_RGB;
    // jpeg_set_defaults reads in_color_space and resets the JPEG colour space. It must therefore
    // come after the input fields and before the YCCK switch.
    jpeg_set_defaults(&t.cinfo);
    if (o.colour == JpegColour::Ycck) jpeg_set_colorspace(&t.cinfo, JCS_YCCK);
    // TRUE keeps quantisation values within the baseline limit of 255.
    jpeg_set_quality(&t.cinfo, o.quality, TRUE);
    t.cinfo.arith_code = o.arithmetic ? TRUE : FALSE;
    // Setting every component to 1x1 sampling turns off the default 2x2 luma sampling, which would
    // otherwise subsample chroma.
    if (o.fullChroma) {
        for (int c = 0; c < t.cinfo.num_components; ++c) {
            t.cinfo.comp_info[c].h_samp_factor = 1;
            t.cinfo.comp_info[c].v_samp_factor = 1;
        }
    }
    if (o.progressive) {
        if (script.empty()) {
            jpeg_simple_progression(&t.cinfo);
        } else {
            // The library keeps this pointer through compression, and the script is owned by
            // EncodeJpeg for that whole time.
            t.cinfo.scan_info = script.data();
            t.cinfo.num_scans = static_cast<int>(script.size());
        }
    }
    // TRUE writes a complete stream with all tables.
    jpeg_start_compress(&t.cinfo, TRUE);
    const int n = t.cinfo.input_components;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const Rgba c = p.at(x, y);
            // row holds width*4 samples, enough for n of 1, 3 or 4.
            JSAMPLE* out = &row[static_cast<std::size_t>(x) * n];
            if (n == 1) {
                out[0] = Luma(c);
            } else if (n == 3) {
                out[0] = c.r;
                out[1] = c.g;
                out[2] = c.b;
            } else {
                InvertedCmyk(c, out);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&t.cinfo, rows, 1);
    }
    jpeg_finish_compress(&t.cinfo);
    return true;
}

// PNG output into a growing vector.
void PngAppend(png_structp png, png_bytep data, png_size_t count) {
    // The io pointer is the vector registered by png_set_write_fn.
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}
// Output goes to memory, so there is nothing to flush.
void PngFlush(png_structp) {}
// Jumps back to the setjmp on png_jmpbuf in the guarded writer, which returns false.
[[noreturn]] void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are dropped instead of printed.
void PngQuiet(png_structp, png_const_charp) {}

struct PngTarget {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngTarget() { png_destroy_write_struct(&png, &info); }
};

// index maps a packed RGBA key to a palette slot; palette and trans are parallel, with one entry
// per slot.
struct PngLayout {
    int colourType;
    int bitDepth;
    int channels;
    std::vector<png_color> palette;
    std::vector<png_byte> trans;
    std::map<std::uint32_t, png_byte> index;
};

bool PngGuarded(PngTarget& t, const Picture& p, const PngLayout& l, bool interlaced, std::vector<std::uint8_t>& out,
                std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(t.png))) return false;
    png_set_write_fn(t.png, &out, PngAppend, PngFlush);
    png_set_IHDR(t.png, t.info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), l.bitDepth,
                 l.colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // tRNS is written only together with a palette, and only when EncodePng kept some alpha.
    if (!l.palette.empty()) {
        png_set_PLTE(t.png, t.info, l.palette.data(), static_cast<int>(l.palette.size()));
        if (!l.trans.empty()) png_set_tRNS(t.png, t.info, l.trans.data(), static_cast<int>(l.trans.size()), nullptr);
    }
    png_write_info(t.png, t.info);
    png_write_image(t.png, rows.data());
    png_write_end(t.png, nullptr);
    return true;
}

// Alpha is part of the key, so colours that differ only in alpha get separate palette entries. For
// example, (1,2,3,4) gives 0x01020304.
std::uint32_t Key(Rgba c) {
    return static_cast<std::uint32_t>(c.r) << 24 | static_cast<std::uint32_t>(c.g) << 16 |
           static_cast<std::uint32_t>(c.b) << 8 | c.a;
}

// This is the reflected CRC-32 that PNG chunks use. 0u - (crc & 1u) is all ones only when the low
// bit is set, so the polynomial is XORed in just then.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBigEndian32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace

std::vector<std::uint8_t> EncodeJpeg(const Picture& picture, const JpegOptions& options) {
    // Cmyk and Ycck both count as 4 channels.
    const int channels = options.colour == JpegColour::Grey ? 1 : options.colour == JpegColour::YCbCr ? 3 : 4;
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height) {
        return {};
    }
    std::vector<jpeg_scan_info> script;
    if (options.progressive && options.scans != 0) {
        // A script needs the DC scan plus at least one AC band per channel, and at most 63
        // one-coefficient bands per channel. For 3 channels that is 4 to 190 scans; scans == 0
        // uses the library's simple progression instead.
        if (options.scans < 1 + channels || options.scans > 1 + 63 * channels) return {};
        script = Script(channels, options.scans);
    }
    std::vector<JSAMPLE> row(static_cast<std::size_t>(picture.width) * 4);
    JpegTarget t;
    // The error manager must be in place before jpeg_create_compress in EncodeGuarded.
    t.cinfo.err = jpeg_std_error(&t.errors.mgr);
    t.errors.mgr.error_exit = JpegFail;
    t.errors.mgr.output_message = JpegQuiet;
    if (!EncodeGuarded(t, picture, options, script, row)) return {};
    // The buffer is copied out before the destructor frees it.
    return std::vector<std::uint8_t>(t.buffer, t.buffer + t.size);
}

bool WriteJpeg(const std::string& path, const Picture& picture, const JpegOptions& options) {
    const std::vector<std::uint8_t> bytes = EncodeJpeg(picture, options);
    return !bytes.empty() && WriteBytes(path, bytes);
}

std::vector<std::uint8_t> EncodePng(const Picture& picture, PngKind kind, bool interlaced) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height) {
        return {};
    }
    PngLayout l{};
    switch (kind) {
        // The fields are colourType, bitDepth and channels, with palette, trans and index left
        // empty.
        case PngKind::Rgb: l = {PNG_COLOR_TYPE_RGB, 8, 3, {}, {}, {}}; break;
        case PngKind::Rgba: l = {PNG_COLOR_TYPE_RGB_ALPHA, 8, 4, {}, {}, {}}; break;
        case PngKind::Grey: l = {PNG_COLOR_TYPE_GRAY, 8, 1, {}, {}, {}}; break;
        case PngKind::Palette: l = {PNG_COLOR_TYPE_PALETTE, 8, 1, {}, {}, {}}; break;
        case PngKind::Rgb16: l = {PNG_COLOR_TYPE_RGB, 16, 3, {}, {}, {}}; break;
        case PngKind::Rgba16: l = {PNG_COLOR_TYPE_RGB_ALPHA, 16, 4, {}, {}, {}}; break;
    }
    // Palette slots follow the order in which colours first appear. A 257th distinct RGBA value
    // fails, while exactly 256 fit.
    if (kind == PngKind::Palette) {
        bool translucent = false;
        for (const Rgba& c : picture.pixels) {
            if (l.index.count(Key(c))) continue;
            if (l.index.size() == 256) return {};
            l.index[Key(c)] = static_cast<png_byte>(l.palette.size());
            l.palette.push_back({c.r, c.g, c.b});
            l.trans.push_back(c.a);
            translucent = translucent || c.a != 255;
        }
        // If every colour is opaque, tRNS is left out.
        if (!translucent) l.trans.clear();
    }
    const std::size_t sampleBytes = static_cast<std::size_t>(l.bitDepth / 8);
    // For example, width 10 with Rgba16 gives 10*4*2 = 80 bytes per row.
    const std::size_t stride = static_cast<std::size_t>(picture.width) * l.channels * sampleBytes;
    // The image must outlive PngGuarded, because rows points into it.
    std::vector<png_byte> image(stride * picture.height);
    std::vector<png_bytep> rows(static_cast<std::size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        png_byte* out = &image[stride * y];
        rows[static_cast<std::size_t>(y)] = out;
        for (int x = 0; x < picture.width; ++x) {
            const Rgba c = picture.at(x, y);
            // Only the first l.channels samples are written, so Rgb drops alpha; Grey and Palette
            // overwrite slot 0 with the luma or the palette index.
            png_byte samples[4] = {c.r, c.g, c.b, c.a};
            if (kind == PngKind::Grey) samples[0] = Luma(c);
            if (kind == PngKind::Palette) samples[0] = l.index[Key(c)];
            for (int s = 0; s < l.channels; ++s) {
                // Writing the byte twice stores v*257 big-endian. For example, 0x80 becomes
                // 0x8080.
                if (sampleBytes == 2) {
                    *out++ = samples[s];  // value * 257 is the byte twice
                    *out++ = samples[s];
                } else {
                    *out++ = samples[s];
                }
            }
        }
    }
    std::vector<std::uint8_t> bytes;
    PngTarget t;
    // PngFail and PngQuiet take over the error and warning output.
    t.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
    if (t.png) t.info = png_create_info_struct(t.png);
    if (!t.png || !t.info) return {};
    if (!PngGuarded(t, picture, l, interlaced, bytes, rows)) return {};
    return bytes;
}

namespace {

// Rows are requested one at a time, so the whole image is never held in memory. With Adam7,
// png_set_interlace_handling returns 7 and each row is asked for once per pass, so the callback
// must give the same pixels every time.
bool PngRowsGuarded(PngTarget& t, int width, int height, bool interlaced,
                    const std::function<void(int, std::vector<Rgba>&)>& row, std::vector<Rgba>& pixels,
                    std::vector<std::uint8_t>& out) {
    if (setjmp(png_jmpbuf(t.png))) return false;
    png_set_write_fn(t.png, &out, PngAppend, PngFlush);
    png_set_IHDR(t.png, t.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(t.png, t.info);
    const int passes = png_set_interlace_handling(t.png);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            row(y, pixels);
            // The pixel vector is sent as raw bytes, relying on Rgba being four byte members in r,
            // g, b, a order.
            png_write_row(t.png, reinterpret_cast<png_const_bytep>(pixels.data()));
        }
    }
    png_write_end(t.png, nullptr);
    return true;
}

}  // namespace

// The callback must fill pixels, which has width entries, for row y. Memory use stays at one row,
// so very large dimensions can be written.
std::vector<std::uint8_t> EncodePngRows(int width, int height, bool interlaced,
                                        const std::function<void(int y, std::vector<Rgba>& pixels)>& row) {
    static_assert(sizeof(Rgba) == 4);
    if (width <= 0 || height <= 0) return {};
    std::vector<Rgba> pixels(static_cast<std::size_t>(width));
    std::vector<std::uint8_t> bytes;
    PngTarget t;
    t.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
    if (t.png) t.info = png_create_info_struct(t.png);
    if (!t.png || !t.info) return {};
    if (!PngRowsGuarded(t, width, height, interlaced, row, pixels, bytes)) return {};
    return bytes;
}

bool WritePng(const std::string& path, const Picture& picture, PngKind kind, bool interlaced) {
    const std::vector<std::uint8_t> bytes = EncodePng(picture, kind, interlaced);
    return !bytes.empty() && WriteBytes(path, bytes);
}

bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // trunc replaces any existing file. An empty vector yields an empty file and true.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close, so a failure to open, write or flush returns false.
    return static_cast<bool>(out);
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
    return WriteBytes(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

bool SetJpegSize(std::vector<std::uint8_t>& jpeg, std::uint16_t width, std::uint16_t height) {
    // Walk the marker segments after SOI up to the first frame header.
    std::size_t pos = 2;
    // Starts just past SOI without checking it. Each length includes its own two bytes, so the
    // next marker is at pos+2+length; for example, APP0 at 2 with length 16 leads to 20.
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        const std::uint8_t marker = jpeg[pos + 1];
        const std::size_t length = static_cast<std::size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
        // C0–CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // conditioning).
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // FF Cn, length (2), precision (1), height (2), width (2)
            if (pos + 9 > jpeg.size()) return false;
            jpeg[pos + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[pos + 6] = static_cast<std::uint8_t>(height);
            jpeg[pos + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[pos + 8] = static_cast<std::uint8_t>(width);
            return true;
        }
        // Reaching start-of-scan means no frame header came first.
        if (marker == 0xDA) return false;
        pos += 2 + length;
    }
    return false;
}

bool SetPngSize(std::vector<std::uint8_t>& png, std::uint32_t width, std::uint32_t height) {
    // Signature (8), then IHDR: length (4), "IHDR", width, height, 5 more bytes, CRC.
    if (png.size() < 33 || std::string(png.begin() + 12, png.begin() + 16) != "IHDR") return false;
    PutBigEndian32(&png[16], width);
    PutBigEndian32(&png[20], height);
    // The CRC covers the type and the 13 data bytes, which is 17 bytes starting at 12.
    PutBigEndian32(&png[29], Crc32(&png[12], 17));
    return true;
}

int CountJpegScans(const std::vector<std::uint8_t>& jpeg) {
    int scans = 0;
    // Returns 0 for anything without an FF DA pair.
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        // Entropy-coded data stuffs FF with 00, so FF DA appears only as a marker.
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) ++scans;
    }
    return scans;
}

}  // namespace testsupport
