#include "platform/device/placement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

using platform::device::DevicePixelAt;
using platform::device::Placement;
using platform::device::PlaceScreen;

struct PlaceRow {
    int screenW, screenH, rotation, outW, outH;
    RECT dest;
    bool whole;
};

TEST(Placement, TheTurnedScreenFillsOneSideCentredWithItsShapeKept) {
    const PlaceRow rows[] = {
        {480, 640, 0, 480, 640, {0, 0, 480, 640}, true},          // its own size
        {480, 640, 0, 960, 1280, {0, 0, 960, 1280}, true},        // twice
        {480, 640, 0, 1000, 1280, {20, 0, 980, 1280}, true},      // twice, side margins
        {480, 640, 0, 1280, 800, {340, 0, 940, 800}, false},      // landscape: 1.25, filtered
        {480, 640, 0, 1920, 1080, {555, 0, 1365, 1080}, false},   // 1.6875
        {480, 640, 0, 800, 1280, {0, 106, 800, 1173}, false},     // portrait, wider: bands above and below
        {480, 640, 0, 240, 320, {0, 0, 240, 320}, false},         // smaller than the screen
        {480, 640, 90, 1280, 800, {106, 0, 1173, 800}, false},    // on its side: 640 x 480 turned
        {480, 640, 90, 1280, 960, {0, 0, 1280, 960}, true},
        {480, 640, 270, 1920, 1080, {240, 0, 1680, 1080}, false}, // 2.25
        {480, 640, 180, 1280, 800, {340, 0, 940, 800}, false},
        {480, 640, 90, 800, 1280, {0, 340, 800, 940}, false},
        {200, 150, 0, 201, 150, {0, 0, 200, 150}, true},          // one spare column: no scale up
        {480, 640, 0, 0, 800, {0, 0, 0, 0}, false},               // no output yet
    };
    for (const PlaceRow& r : rows) {
        SCOPED_TRACE(testing::Message() << r.screenW << "x" << r.screenH << " turned " << r.rotation << " on " << r.outW
                                        << "x" << r.outH);
        const Placement p = PlaceScreen(r.screenW, r.screenH, r.rotation, r.outW, r.outH);
        EXPECT_EQ(p.dest.left, r.dest.left);
        EXPECT_EQ(p.dest.top, r.dest.top);
        EXPECT_EQ(p.dest.right, r.dest.right);
        EXPECT_EQ(p.dest.bottom, r.dest.bottom);
        EXPECT_EQ(p.wholeScale, r.whole);
    }
}

struct TapRow {
    int rotation, outW, outH;
    double x, y;
    std::optional<POINT> pixel;
};

TEST(Placement, ATapReachesTheDevicePixelUnderItAndNothingInAMargin) {
    const TapRow rows[] = {
        // 1280 x 800: 480 x 640 at 1.25 from x 340.
        {0, 1280, 800, 340, 0, POINT{0, 0}},
        {0, 1280, 800, 939.9, 799.9, POINT{479, 639}},
        {0, 1280, 800, 340 + 1.25 * 100 + 0.5, 1.25 * 200 + 0.5, POINT{100, 200}},
        {0, 1280, 800, 339.9, 400, std::nullopt},  // left margin
        {0, 1280, 800, 940, 400, std::nullopt},    // right margin
        {0, 1280, 800, 600, 800, std::nullopt},    // below the output
        {0, 1280, 800, -1, 400, std::nullopt},
        // Turned 90 clockwise on 1280 x 960 at 2: the device's top-left corner is at the top right,
        // its top row runs down the right edge.
        {90, 1280, 960, 1279.5, 0.5, POINT{0, 0}},
        {90, 1280, 960, 0.5, 0.5, POINT{0, 639}},
        {90, 1280, 960, 1279.5, 959.5, POINT{479, 0}},
        {90, 1280, 960, 1280 - 2 * 200 - 1, 2 * 100 + 1, POINT{100, 200}},
        // 180 at 1: the bottom-right corner shows at the top left.
        {180, 480, 640, 0.5, 0.5, POINT{479, 639}},
        {180, 480, 640, 479.5, 639.5, POINT{0, 0}},
        // 270 at 1: the top-left corner shows at the bottom left.
        {270, 640, 480, 0.5, 479.5, POINT{0, 0}},
        {270, 640, 480, 639.5, 0.5, POINT{479, 639}},
        {270, 640, 480, 200.5, 479.5 - 100, POINT{100, 200}},
        // 90 on a portrait 800 x 1280: bands above (340 rows) and below.
        {90, 800, 1280, 400, 339, std::nullopt},
        {90, 800, 1280, 400, 940, std::nullopt},
        {90, 800, 1280, 799.9, 340, POINT{0, 0}},
    };
    for (const TapRow& r : rows) {
        SCOPED_TRACE(testing::Message() << "turned " << r.rotation << " on " << r.outW << "x" << r.outH << " at (" << r.x
                                        << ", " << r.y << ")");
        const Placement p = PlaceScreen(480, 640, r.rotation, r.outW, r.outH);
        const std::optional<POINT> got = DevicePixelAt(p, r.x, r.y);
        ASSERT_EQ(got.has_value(), r.pixel.has_value());
        if (got) {
            EXPECT_EQ(got->x, r.pixel->x);
            EXPECT_EQ(got->y, r.pixel->y);
        }
    }
}

// A tap on each output pixel of the picture, on its middle and on its top-left corner, reaches
// the device pixel that the turned picture shows there: taps and picture turn the same way.
TEST(Placement, TapsTurnAsThePictureTurns) {
    const int w = 3;
    const int h = 2;
    const std::vector<std::uint32_t> screen = {0, 1, 2, 3, 4, 5};  // pixel (x, y) holds y * 3 + x
    for (int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(testing::Message() << "turned " << rotation);
        std::vector<std::uint32_t> turned;
        platform::device::TurnPixels(screen.data(), w, h, rotation, turned);
        const POINT size = platform::device::TurnedSize(w, h, rotation);
        ASSERT_EQ(turned.size(), 6u);
        const Placement p = PlaceScreen(w, h, rotation, size.x * 2, size.y * 2);
        ASSERT_TRUE(p.wholeScale);
        for (int y = 0; y < size.y * 2; ++y) {
            for (int x = 0; x < size.x * 2; ++x) {
                for (double within : {0.5, 0.0}) {
                    const std::optional<POINT> tap = DevicePixelAt(p, x + within, y + within);
                    ASSERT_TRUE(tap.has_value());
                    EXPECT_EQ(turned[static_cast<std::size_t>((y / 2) * size.x + x / 2)],
                              static_cast<std::uint32_t>(tap->y * w + tap->x))
                        << "output (" << x + within << ", " << y + within << ")";
                }
            }
        }
    }
    // 90 clockwise: the device's left column becomes the top row, read from the bottom up.
    std::vector<std::uint32_t> turned;
    platform::device::TurnPixels(screen.data(), w, h, 90, turned);
    EXPECT_EQ(turned, (std::vector<std::uint32_t>{3, 0, 4, 1, 5, 2}));
}

}  // namespace
