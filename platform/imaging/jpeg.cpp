// JPEG through libjpeg-turbo's libjpeg interface: baseline, progressive, greyscale, RGB, CMYK and
// YCCK; a picture over the size limits at the largest reduced scale that fits them. The library
// writes straight into the bitmap's rows, or into a band of rows that is handed on, in blue, green,
// red, alpha order; only CMYK needs a pass of our own, done in place on the rows just decoded.
//
// libjpeg reports errors by calling back; ours jump back with longjmp to the one guarded function
// of each step. Only plain data lives in the frames such a jump leaves, and every object the
// library allocated is freed by jpeg_destroy_decompress in the session's destructor.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/imaging/decoders.h"

namespace platform::imaging {
namespace {

struct JpegErrors {
    jpeg_error_mgr mgr;  // first, so that the library's pointer to it leads back here
    std::jmp_buf jump;
};

// What the library's message means to a person who put the file there.
const char* Words(int code) {
    switch (code) {
        case JWRN_JPEG_EOF:
        case JERR_INPUT_EOF:
        case JERR_INPUT_EMPTY: return "the file ends too early";
        case JERR_BAD_PRECISION: return "it is a 12-bit JPEG; only 8-bit photos can be shown";
        case JERR_NO_ARITH_TABLE:
        case JERR_ARITH_NOTIMPL: return "it uses arithmetic coding, which cannot be shown";
        case JERR_IMAGE_TOO_BIG:
        case JERR_WIDTH_OVERFLOW: return "the photo is larger than can be shown";
        case JERR_OUT_OF_MEMORY: return kNotEnoughMemory;
        // Only a decoder asked for more working memory than it is allowed looks for a backing store.
        case JERR_NO_BACKING_STORE: return "its decoding needs more working memory than the decoder allows";
        case JERR_NOT_COMPILED:
        case JERR_CONVERSION_NOTIMPL:
        case JERR_BAD_J_COLORSPACE:
        case JERR_BAD_IN_COLORSPACE: return "its kind of JPEG cannot be shown";
        default: return "the photo's data is damaged";
    }
}

// The processes a JPEG's frame marker names that the decoder does not take: lossless ones
// (SOF3, SOF7, SOF11, SOF15) and the other hierarchical ones (SOF5, SOF6, SOF13, SOF14).
const char* UnsupportedProcess(int marker) {
    switch (marker) {
        case 0xC3:
        case 0xC7:
        case 0xCB:
        case 0xCF: return "it is a lossless JPEG, a kind that cannot be shown";
        case 0xC5:
        case 0xC6:
        case 0xCD:
        case 0xCE: return "it is a hierarchical JPEG, a kind that cannot be shown";
        default: return "its kind of JPEG cannot be shown";
    }
}

// A frame of height 0 with a width says its height comes after the picture data (a DNL marker);
// a width of 0 is damage.
bool HeightComesLater(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return false;
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    return d->image_height == 0 && d->image_width > 0;
}

[[noreturn]] void Fail(j_common_ptr cinfo) {
    const int code = cinfo->err->msg_code;
    SetFailure(code == JERR_SOF_UNSUPPORTED ? UnsupportedProcess(cinfo->err->msg_parm.i[0])
               : code == JERR_EMPTY_IMAGE && HeightComesLater(cinfo)
                   ? "it is a JPEG whose height comes after its picture data (a DNL marker), a kind that cannot be shown"
                   : Words(code));
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

// A warning means damaged data (a file cut short, a corrupt segment): the picture would come out
// partly grey, so it does not load at all.
void OnMessage(j_common_ptr cinfo, int level) {
    if (level < 0) Fail(cinfo);
}

void Quiet(j_common_ptr) {}

// Called between steps of reading the input; a progressive file is read whole before the first
// row comes out, so this stops a file of endless scans before it has cost much.
void LimitScans(j_common_ptr cinfo) {
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
        SetFailure("it has more scans than can be shown (over 100)");
        std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
    }
}

struct JpegSession {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    jpeg_progress_mgr progress{};

    JpegSession() {
        cinfo.err = jpeg_std_error(&errors.mgr);
        errors.mgr.error_exit = Fail;
        errors.mgr.emit_message = OnMessage;
        errors.mgr.output_message = Quiet;
        progress.progress_monitor = LimitScans;
    }
    ~JpegSession() { jpeg_destroy_decompress(&cinfo); }
    JpegSession(const JpegSession&) = delete;
    JpegSession& operator=(const JpegSession&) = delete;
};

bool KnownColourSpace(const jpeg_decompress_struct& cinfo) {
    switch (cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE: return cinfo.num_components == 1;
        case JCS_YCbCr:
        case JCS_RGB: return cinfo.num_components == 3;
        case JCS_CMYK:
        case JCS_YCCK: return cinfo.num_components == 4;
        default: return false;
    }
}

// Sets the largest scale (in eighths) at which the picture comes out within the limits; false
// when not even an eighth does.
bool ChooseScale(jpeg_decompress_struct& cinfo) {
    for (int eighths = 8; eighths >= 1; --eighths) {
        cinfo.scale_num = static_cast<unsigned>(eighths);
        cinfo.scale_denom = 8;
        jpeg_calc_output_dimensions(&cinfo);
        if (PictureSizeAllowed(cinfo.output_width, cinfo.output_height)) return true;
    }
    return false;
}

// A Huffman-coded block costs at least one bit (its DC difference), so a picture over the limits
// whose file has fewer bits than blocks claims a size it holds no data for: it is refused before
// anything is reserved for it. Arithmetic coding has no such floor; over the limits it is refused.
bool HoldsDataFor(const jpeg_decompress_struct& cinfo, std::size_t size) {
    if (cinfo.arith_code) return false;
    std::uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        blocks += std::uint64_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks;
    return std::uint64_t{size} * 8 >= blocks;
}

// What the decoder reserves for a file of several scans: every block of every component, as its
// coefficient buffer rounds them up to whole sampling units, 64 coefficients of 2 bytes each.
std::uint64_t CoefficientBytes(const jpeg_decompress_struct& cinfo) {
    if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo))) return 0;
    const auto roundUp = [](std::uint64_t n, std::uint64_t m) { return (n + m - 1) / m * m; };
    std::uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& info = cinfo.comp_info[c];
        blocks += roundUp(info.width_in_blocks, static_cast<std::uint64_t>(info.h_samp_factor)) *
                  roundUp(info.height_in_blocks, static_cast<std::uint64_t>(info.v_samp_factor));
    }
    return blocks * DCTSIZE2 * sizeof(JCOEF);
}

std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

// Every libjpeg call that can fail sits in one of these two guarded functions; a failure comes
// back through setjmp, which returns false from the function. Nothing read after the jump was
// changed after setjmp.
bool StartGuarded(JpegSession& s, const std::uint8_t* data, std::size_t size) {
    if (setjmp(s.errors.jump)) return false;
    jpeg_create_decompress(&s.cinfo);
    // Beyond this the decoder would need a backing store, which it has not: the file is refused.
    s.cinfo.mem->max_memory_to_use = kMaxJpegWorkBytes;
    s.cinfo.progress = &s.progress;
    jpeg_mem_src(&s.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&s.cinfo, TRUE);
    if (!KnownColourSpace(s.cinfo)) {
        SetFailure("its colour format cannot be shown");
        return false;
    }
    if (!ChooseScale(s.cinfo)) {
        SetFailure(TooLarge(s.cinfo.image_width, s.cinfo.image_height));
        return false;
    }
    if (s.cinfo.scale_num != 8 && !HoldsDataFor(s.cinfo, size)) {
        SetFailure(s.cinfo.arith_code ? TooLarge(s.cinfo.image_width, s.cinfo.image_height) : "the file ends too early");
        return false;
    }
    if (const std::uint64_t coefficients = CoefficientBytes(s.cinfo); coefficients > kMaxCoefficientBytes) {
        SetFailure(std::string(s.cinfo.progressive_mode ? "it is a progressive JPEG" : "it is a JPEG of several scans") +
                   " of " + std::to_string(s.cinfo.image_width) + " x " + std::to_string(s.cinfo.image_height) +
                   " pixels, whose decoding needs " + Megabytes(coefficients) +
                   " of working memory, more than the " + Megabytes(kMaxCoefficientBytes) + " the decoder allows");
        return false;
    }
    return true;
}

// Adobe's CMYK, which nearly every CMYK JPEG follows, stores the inks inverted (255 = no ink), so
// a channel is the product of its ink and the key: red = C * K / 255.
void InvertedCmykToBgra(std::uint8_t* p, std::size_t pixels) {
    const auto scale = [](unsigned a, unsigned b) {
        const unsigned t = a * b + 128;
        return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);  // a * b / 255, rounded
    };
    for (std::size_t i = 0; i < pixels; ++i, p += 4) {
        const unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        p[0] = scale(y, k);
        p[1] = scale(m, k);
        p[2] = scale(c, k);
        p[3] = 255;
    }
}

// libjpeg-turbo writes a row that starts on a 16-byte boundary with non-temporal stores, which go
// past the cache. That suits a whole picture, read again only later; a band is read at once, so
// its rows start just past such a boundary and are written through the cache.
constexpr std::size_t kBandRowOffset = 4;

std::size_t BandStride(UINT width) { return (static_cast<std::size_t>(width) * 4 + 15) & ~std::size_t{15}; }

// Without a sink the rows go to their place in out, the whole picture; with one, each batch goes
// into out as a band and is handed on.
bool DecodeGuarded(JpegSession& s, const Header& header, std::uint8_t* out, RowSink* sink) {
    if (setjmp(s.errors.jump)) return false;
    if (s.cinfo.output_width != header.width || s.cinfo.output_height != header.height ||
        static_cast<int>(s.cinfo.scale_num) != header.scaleEighths) {
        return false;
    }
    const bool cmyk = s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK;
    // The extended BGRA output sets alpha to 255 itself.
    s.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&s.cinfo);
    if (s.cinfo.output_width != header.width || s.cinfo.output_height != header.height ||
        s.cinfo.output_components != 4) {
        return false;
    }
    const std::size_t stride = sink ? BandStride(header.width) : static_cast<std::size_t>(header.width) * 4;
    constexpr JDIMENSION kRowsPerCall = kBandRows;
    // A file of several scans has all its coefficients at hand by now, so whole rows of blocks that
    // no row the sink needs lies in are passed over without being turned into pixels.
    const bool skips = sink && jpeg_has_multiple_scans(&s.cinfo);
    while (s.cinfo.output_scanline < header.height) {
        if (skips) {
            const JDIMENSION needed = std::min<JDIMENSION>(sink->NextNeededRow(), header.height);
            if (needed > s.cinfo.output_scanline) jpeg_skip_scanlines(&s.cinfo, needed - s.cinfo.output_scanline);
            if (s.cinfo.output_scanline >= header.height) break;
        }
        const JDIMENSION first = s.cinfo.output_scanline;
        const JDIMENSION count = std::min(kRowsPerCall, header.height - first);
        JSAMPROW rows[kRowsPerCall];
        std::uint8_t* const start = sink ? out + kBandRowOffset : out + first * stride;
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = start + i * stride;
        const JDIMENSION done = jpeg_read_scanlines(&s.cinfo, rows, count);
        if (done == 0) return false;
        if (cmyk) {
            for (JDIMENSION i = 0; i < done; ++i) InvertedCmykToBgra(rows[i], header.width);
        }
        if (sink) sink->Take(first, start, done, stride);
    }
    jpeg_finish_decompress(&s.cinfo);
    return true;
}

}  // namespace

std::optional<Header> ReadJpegHeader(const std::uint8_t* data, std::size_t size) {
    JpegSession s;
    if (!StartGuarded(s, data, size)) return std::nullopt;
    return Header{Format::Jpeg, s.cinfo.output_width, s.cinfo.output_height, static_cast<int>(s.cinfo.scale_num),
                  s.cinfo.image_width, s.cinfo.image_height, CoefficientBytes(s.cinfo)};
}

namespace {

// The coefficients held by the decodes under way in the whole process, kept within
// kMaxCoefficientBytes: a decode that would go over waits for others to end. A file's own need
// is never over it (its header is refused then), so each gets its turn.
class CoefficientBudget {
public:
    class Share {
    public:
        explicit Share(std::uint64_t bytes) : m_bytes(bytes) {
            if (m_bytes == 0) return;
            std::unique_lock lock(s_mutex);
            s_freed.wait(lock, [this] { return s_held + m_bytes <= kMaxCoefficientBytes; });
            s_held += m_bytes;
        }
        ~Share() {
            if (m_bytes == 0) return;
            {
                std::lock_guard lock(s_mutex);
                s_held -= m_bytes;
            }
            s_freed.notify_all();
        }
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

    private:
        const std::uint64_t m_bytes;
    };

private:
    static inline std::mutex s_mutex;
    static inline std::condition_variable s_freed;
    static inline std::uint64_t s_held = 0;
};

}  // namespace

bool DecodeJpeg(const std::uint8_t* data, std::size_t size, const Header& header, std::uint8_t* out) {
    // Taken before the session reserves the coefficients, given back after it has freed them.
    const CoefficientBudget::Share share(header.coefficientBytes);
    JpegSession s;
    return StartGuarded(s, data, size) && DecodeGuarded(s, header, out, nullptr);
}

std::size_t JpegBandBytes(UINT width) { return kBandRowOffset + kBandRows * BandStride(width); }

bool DecodeJpegRows(const std::uint8_t* data, std::size_t size, const Header& header, std::uint8_t* band,
                    RowSink& sink) {
    // Taken before the session reserves the coefficients, given back after it has freed them.
    const CoefficientBudget::Share share(header.coefficientBytes);
    JpegSession s;
    return StartGuarded(s, data, size) && DecodeGuarded(s, header, band, &sink);
}

}  // namespace platform::imaging
