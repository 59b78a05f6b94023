// The headless back end: no host display. The device keeps each presented frame in memory; with
// a frame folder every frame is also written there as frame-NNNNNN.png. No input.
#include <cstdio>

#include "platform/core/trace.h"
#include "platform/device/backend.h"

namespace platform::device {
namespace {

constexpr int kDefaultWidth = 480;
constexpr int kDefaultHeight = 640;

class HeadlessBackend final : public Backend {
public:
    explicit HeadlessBackend(std::string frameDir) : m_frameDir(std::move(frameDir)) {}
    const char* Name() const override { return "headless"; }
    bool Open(bool, int& width, int& height) override {
        if (width <= 0 || height <= 0) {
            width = kDefaultWidth;
            height = kDefaultHeight;
        }
        return true;
    }
    void Present(const Frame& frame) override {
        ++m_frames;
        if (m_frameDir.empty()) return;
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06u.png", m_frames);
        const std::string path = m_frameDir + "/" + name;
        if (!WritePng(path, frame.pixels.data(), frame.width, frame.height, frame.width * 4))
            TRACE("Device: could not write %s\n", path.c_str());
    }
    void SetHostKiosk(bool) override {}
    void Close() override {}

private:
    std::string m_frameDir;
    unsigned m_frames = 0;
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend(std::string frameDir) {
    return std::make_unique<HeadlessBackend>(std::move(frameDir));
}

}  // namespace platform::device
