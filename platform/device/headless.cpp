// The headless back end: no host display. The device keeps each presented frame in memory; with
// a frame folder every frame is also written there as frame-NNNNNN.png. No input.
#include "platform/device/backend.h"

namespace platform::device {
namespace {

class HeadlessBackend final : public Backend {
public:
    explicit HeadlessBackend(std::string frameDir) : m_frames(std::move(frameDir)) {}
    bool Open(bool, int& width, int& height) override {
        if (width <= 0 || height <= 0) {
            width = kDefaultScreenWidth;
            height = kDefaultScreenHeight;
        }
        return true;
    }
    void Present(const Frame& frame) override { m_frames.Write(frame); }
    void SetHostKiosk(bool) override {}
    void Close() override {}

private:
    FrameWriter m_frames;
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend(const BackendOptions& options) {
    return std::make_unique<HeadlessBackend>(options.frameDir);
}

}  // namespace platform::device
