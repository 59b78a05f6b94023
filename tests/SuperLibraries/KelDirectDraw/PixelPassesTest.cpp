// The pixel passes' rows on pixels of the test's own, apart from any surface.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "SuperLibraries/KelDirectDraw/KelPixelPasses.h"

namespace {

using kelpixels::Masks;

constexpr Masks kBytes{0x00FF0000, 0x0000FF00, 0x000000FF};
// A 5-6-5 layout in the low 16 bits: channels that are not bytes take the general path.
constexpr Masks k565{0xF800, 0x07E0, 0x001F};
constexpr DWORD kNoKey = 0xFFFFFFFF;

// The blend of one pixel as the rule states it, channel by channel in unsigned 32-bit arithmetic.
std::uint32_t Expected(std::uint32_t s, std::uint32_t d, DWORD opacity, DWORD key, Masks m) {
    if ((s & 0x00FFFFFF) == key) return d;
    std::uint32_t out = 0;
    for (DWORD mask : {m.red, m.green, m.blue}) {
        const DWORD sc = s & mask, dc = d & mask;
        out |= (((opacity * (sc - dc)) >> 8) + dc) & mask;
    }
    return out & 0x00FFFFFF;
}

TEST(PixelPasses, BlendRowsFollowsTheRuleForEachPixel) {
    struct Row {
        const char* what;
        std::uint32_t s;
        std::uint32_t d;
        BYTE opacity;
        DWORD key;
        Masks masks;
        std::uint32_t want;
    };
    const Row rows[] = {
        {"255 onto 0 at full opacity gives 254", 0x00FFFFFF, 0x00000000, 255, kNoKey, kBytes, 0x00FEFEFE},
        {"0 onto 255 gives 0", 0x00000000, 0xFFFFFFFF, 255, kNoKey, kBytes, 0x00000000},
        {"opacity 0 keeps colours, clears alpha", 0xFF102030, 0xFF405060, 0, kNoKey, kBytes, 0x00405060},
        {"toward minus infinity", 0x00000064, 0x000000C9, 128, kNoKey, kBytes, 0x00000096},
        {"the key leaves the destination whole", 0xAA123456, 0xFF654321, 200, 0x00123456, kBytes, 0xFF654321},
        {"another colour under a key is blended", 0x00123457, 0x00000000, 255, 0x00123456, kBytes,
         Expected(0x00123457, 0, 255, 0x00123456, kBytes)},
        {"channels that are not bytes", 0x0000FFFF, 0x00000000, 128, kNoKey, k565,
         Expected(0x0000FFFF, 0, 128, kNoKey, k565)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::uint32_t s = row.s, d = row.d;
        kelpixels::BlendRows({&d, 1, 1, 4}, {&s, 1, 1, 4}, row.opacity, row.key, row.masks);
        EXPECT_EQ(d, row.want) << std::hex << d;
    }
}

// Rows long enough for every vector width and its tail, with gaps after each row on both sides,
// against the rule pixel by pixel; the gaps stay untouched.
TEST(PixelPasses, BlendRowsOfAnyLengthAndPitch) {
    for (int width : {1, 7, 8, 16, 37, 64, 129}) {
        for (DWORD key : {kNoKey, DWORD{0x00102030}}) {
            SCOPED_TRACE(testing::Message() << width << " wide, key " << std::hex << key);
            const int height = 3, sourceStride = width * 4 + 12, destStride = width * 4 + 20;
            std::vector<std::uint32_t> source(static_cast<std::size_t>(sourceStride / 4 * height));
            std::vector<std::uint32_t> dest(static_cast<std::size_t>(destStride / 4 * height), 0xDEADBEEF);
            for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint32_t>(i * 2654435761u);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) dest[static_cast<std::size_t>(y * destStride / 4 + x)] = 0x80000000u + static_cast<std::uint32_t>(x * 977 + y);
            source[0] = 0x00102030;  // one pixel of the key's colour
            const std::vector<std::uint32_t> before = dest;
            kelpixels::BlendRows({dest.data(), width, height, destStride}, {source.data(), width, height, sourceStride},
                                 77, key, kBytes);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < destStride / 4; ++x) {
                    const std::size_t at = static_cast<std::size_t>(y * destStride / 4 + x);
                    const std::uint32_t want =
                        x < width ? Expected(source[static_cast<std::size_t>(y * sourceStride / 4 + x)], before[at], 77, key, kBytes)
                                  : before[at];
                    ASSERT_EQ(dest[at], want) << x << "," << y;
                }
            }
        }
    }
}

// Every variant the dispatch can pick, so that a processor without AVX2 runs tested code too.
TEST(PixelPasses, BlendBytesWritesInPlaceOrApartInEachVariant) {
    using Blend = void (*)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::size_t, unsigned);
    struct Variant {
        const char* name;
        Blend blend;
        bool available;
    };
    const Variant variants[] = {{"dispatched", kelpixels::BlendBytes, true},
                                {"plain", kelpixels::BlendBytesPlain, true},
                                {"wide", kelpixels::BlendBytesWide, kelpixels::WideBytesAvailable()}};
    for (const Variant& v : variants) {
        if (!v.available) continue;
        // Lengths around the vector widths, so that both the vector body and the tail are run.
        for (std::size_t n : {1u, 15u, 31u, 32u, 33u, 100u, 517u}) {
            for (unsigned weight : {0u, 1u, 100u, 255u, 256u}) {
                std::vector<std::uint8_t> s(n), d(n), apart(n);
                for (std::size_t i = 0; i < n; ++i) {
                    s[i] = static_cast<std::uint8_t>(i * 7);
                    d[i] = static_cast<std::uint8_t>(255 - i);
                }
                v.blend(apart.data(), s.data(), d.data(), n, weight);
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_EQ(apart[i], (weight * s[i] + (256 - weight) * d[i]) >> 8) << v.name << " " << n << " " << i;
                v.blend(d.data(), s.data(), d.data(), n, weight);
                EXPECT_EQ(d, apart) << v.name << " " << n;
            }
        }
    }
}

TEST(PixelPasses, KeyOutDarkRowsByEachChannel) {
    struct Row {
        std::uint32_t pixel;  // bytes blue, green, red, alpha from the lowest
        std::uint32_t want;
    };
    const Row rows[] = {{0x80636363, 0x00636363}, {0x00640000, 0xFF640000}, {0x00006400, 0xFF006400},
                        {0x00000064, 0xFF000064}, {0xFF000000, 0x00000000}};
    std::vector<std::uint32_t> pixels;
    for (const Row& row : rows) pixels.push_back(row.pixel);
    pixels.push_back(0x12345678);  // past the width: untouched
    kelpixels::KeyOutDarkRows({pixels.data(), 5, 1, 24});
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(pixels[i], rows[i].want) << i;
    EXPECT_EQ(pixels[5], 0x12345678u);
}

}  // namespace
