// The device's back ends behind one small interface; private to platform/device (and its tests).
#pragma once

#include <memory>
#include <string>

#include "platform/device/device.h"

namespace platform::device {

// The screen size the program's screens are laid out for, on every back end and output.
constexpr int kDefaultScreenWidth = 480;
constexpr int kDefaultScreenHeight = 640;

class Backend {
public:
    virtual ~Backend() = default;
    // Prepares the host side. width and height hold the wanted screen size, or 0 when no size was
    // set; the back end fills in the size it uses. False: this back end cannot run here.
    virtual bool Open(bool kiosk, int& width, int& height) = 0;
    // Shows one composed frame (screen and overlays, X bytes zero). Called on the user-interface
    // thread without the screen's mutex, so the back end may take its time (encode, wait for the
    // host's refresh) while other threads use the screen. The frame's size may differ from the
    // size Open chose: the screen can be given another size later.
    virtual void Present(const Frame& frame) = 0;
    // How many frames a second the host shows; WaitForNextFrame ticks at this rate.
    virtual int RefreshRate() const { return 60; }
    virtual void SetHostKiosk(bool on) = 0;
    virtual void Close() = 0;
    // After a failed Open, in the program's words: why this back end cannot run here ("no window
    // could be opened on the host display (...)"), and the short form said when the device falls
    // back to the next back end ("no host display could be opened").
    virtual std::string Failure() const { return "it could not be opened"; }
    virtual std::string Missing() const { return Failure(); }
};

struct BackendOptions {
    std::string frameDir;  // every presented frame is written there too, when not empty
    int rotation = 0;      // degrees clockwise the host shows the screen turned (window only)
};

std::unique_ptr<Backend> MakeHeadlessBackend(const BackendOptions& options);
std::unique_ptr<Backend> MakeWindowBackend(const BackendOptions& options = {});

// For tests: puts another back end in place of the running one (the device must be started) and
// returns the old one, unclosed. The device's name for its back end stays the one started.
std::unique_ptr<Backend> SwapBackend(std::unique_ptr<Backend> backend);

// Writes every frame it is given into a folder as frame-000001.png, frame-000002.png, ...; with
// no folder it writes nothing.
class FrameWriter {
public:
    explicit FrameWriter(std::string folder) : m_folder(std::move(folder)) {}
    void Write(const Frame& frame);

private:
    std::string m_folder;
    unsigned m_frames = 0;
    bool m_failed = false;
};

}  // namespace platform::device
