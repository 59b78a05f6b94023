// The device's back ends behind one small interface; private to platform/device.
#pragma once

#include <memory>
#include <string>

#include "platform/gdi/screen.h"

namespace platform::device {

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;
    // Prepares the host side. width and height hold the wanted screen size, or 0 when no size was
    // set; the back end fills in the size it uses. False: this back end cannot run here.
    virtual bool Open(bool kiosk, int& width, int& height) = 0;
    // Called with the screen's mutex held.
    virtual void Present(const DeviceScreen& screen) = 0;
    virtual void SetHostKiosk(bool on) = 0;
    virtual void Close() = 0;
};

std::unique_ptr<Backend> MakeHeadlessBackend(std::string frameDir);
std::unique_ptr<Backend> MakeWindowBackend();

// Writes 32-bit B, G, R, X pixels as an 8-bit RGB PNG file.
bool WritePng(const std::string& path, const std::uint32_t* pixels, int width, int height, int strideBytes);

}  // namespace platform::device
