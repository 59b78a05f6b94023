// A tiny canvas with a context on it, filled with a sentinel, readable as a string picture.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/trace.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi.h"

namespace testsupport {

// The top byte is set so that a written pixel (top byte 0) never equals it.
constexpr std::uint32_t kSentinel = 0xA5123456;

struct TestCanvas {
    int width;
    int height;
    std::vector<std::uint32_t> pixels;
    std::mutex lock;
    HDC dc = nullptr;

    TestCanvas(int w, int h, POINT origin = {0, 0}, RECT clip = {0, 0, 1 << 20, 1 << 20}, bool alpha = false)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), kSentinel) {
        platform::gdi::Canvas c;
        c.pixels = pixels.data();
        c.width = w;
        c.height = h;
        c.stride = w * 4;
        c.lock = &lock;
        c.alpha = alpha;
        dc = platform::gdi::CreateCanvasDC(c, origin, clip, nullptr);
    }
    ~TestCanvas() { platform::gdi::DeleteCanvasDC(dc); }
    TestCanvas(const TestCanvas&) = delete;
    TestCanvas& operator=(const TestCanvas&) = delete;

    std::uint32_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }

    // '.' for the sentinel, the mapped character for a known pixel, '?' for any other.
    std::vector<std::string> Picture(const std::map<std::uint32_t, char>& legend = {{0x00000000, '#'}}) {
        std::vector<std::string> rows;
        for (int y = 0; y < height; ++y) {
            std::string row;
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = At(x, y);
                auto it = legend.find(p);
                row.push_back(p == kSentinel ? '.' : it != legend.end() ? it->second : '?');
            }
            rows.push_back(row);
        }
        return rows;
    }
    int Untouched() const {
        int n = 0;
        for (std::uint32_t p : pixels) n += p == kSentinel;
        return n;
    }
};

// Collects trace lines while alive.
struct TraceLog {
    std::vector<std::string> lines;
    TraceLog() {
        platform::SetTraceSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~TraceLog() { platform::SetTraceSink({}); }
    bool Mentions(const std::string& text) const {
        for (const std::string& l : lines) {
            if (l.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

}  // namespace testsupport
