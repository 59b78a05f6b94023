/*
 * Reads the EXIF orientation of a JPEG by walking its marker segments from the start-of-image
 * marker to the first APP1 segment that opens with the Exif identifier, then reading the TIFF
 * header inside it and searching the first IFD for tag 0x0112 stored as a SHORT. Reader gives
 * bounds tests and byte-order reads, and its callers test bounds before reading. Any truncated,
 * malformed or out-of-range field gives 1, as does a file with no such segment.
 */
#include "tools/vamora-content/exif.h"

#include <cstring>

namespace vamora_content {

namespace {

struct Reader {
    const std::uint8_t* p;
    std::size_t n;
    bool little;
    // Written as len <= n - at, with at <= n tested first, so at + len cannot wrap: n=10, at=8,
    // len=2 passes; at=9, len=2 fails.
    bool Has(std::size_t at, std::size_t len) const { return at <= n && len <= n - at; }
    unsigned U16(std::size_t at) const {
        return little ? p[at] | (p[at + 1] << 8) : (p[at] << 8) | p[at + 1];
    }
    std::uint32_t U32(std::size_t at) const {
        return little ? p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) | (static_cast<std::uint32_t>(p[at + 3]) << 24)
                      : (static_cast<std::uint32_t>(p[at]) << 24) | (p[at + 1] << 16) | (p[at + 2] << 8) | p[at + 3];
    }
};

int TiffOrientation(const std::uint8_t* tiff, std::size_t size) {
    if (size < 8) return 1;
    Reader r{tiff, size, tiff[0] == 'I'};
    if (!(tiff[0] == 'I' && tiff[1] == 'I') && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    if (r.U16(2) != 42) return 1;
    const std::uint32_t ifd = r.U32(4);
    if (!r.Has(ifd, 2)) return 1;
    const unsigned entries = r.U16(ifd);
    for (unsigned i = 0; i < entries; ++i) {
        // Entries follow the 2-byte count, 12 bytes each, so entry 3 starts at ifd + 38; a SHORT
        // value sits in the first two bytes of the value field at e + 8.
        const std::size_t e = ifd + 2 + static_cast<std::size_t>(i) * 12;
        if (!r.Has(e, 12)) return 1;
        if (r.U16(e) == 0x0112 && r.U16(e + 2) == 3) {
            const unsigned v = r.U16(e + 8);
            return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
        }
    }
    return 1;
}

}  // namespace

int JpegOrientation(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 1;
    std::size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return 1;
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xDA || marker == 0xD9) return 1;  // the picture data: no more headers
        // The big-endian length counts its own two bytes but not the marker: at=2, length=16 gives
        // a 14-byte body at 6 and the next marker at 20.
        const std::size_t length = (data[at + 2] << 8) | data[at + 3];
        if (length < 2 || at + 2 + length > size) return 1;
        const std::uint8_t* body = data + at + 4;
        const std::size_t bodySize = length - 2;
        if (marker == 0xE1 && bodySize >= 6 && std::memcmp(body, "Exif\0\0", 6) == 0)
            return TiffOrientation(body + 6, bodySize - 6);
        at += 2 + length;
    }
    return 1;
}

}  // namespace vamora_content
