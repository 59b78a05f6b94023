#include "platform/gdi/screen.h"

#include <algorithm>

namespace platform {

DeviceScreen& GetDeviceScreen() {
    static DeviceScreen screen;
    return screen;
}

void ResizeDeviceScreen(int width, int height) {
    DeviceScreen& s = GetDeviceScreen();
    std::lock_guard lock(s.mutex);
    s.width = std::max(width, 0);
    s.height = std::max(height, 0);
    s.stride = s.width * 4;
    s.pixels.assign(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height), 0u);
    s.changed = true;
}

void FillScreenRect(const RECT& rect, COLORREF color) {
    DeviceScreen& s = GetDeviceScreen();
    std::lock_guard lock(s.mutex);
    const int left = std::max<int>(rect.left, 0);
    const int top = std::max<int>(rect.top, 0);
    const int right = std::min<int>(rect.right, s.width);
    const int bottom = std::min<int>(rect.bottom, s.height);
    if (left >= right || top >= bottom) return;
    const std::uint32_t pixel = PixelFromColor(color);
    for (int y = top; y < bottom; ++y) std::fill(s.Row(y) + left, s.Row(y) + right, pixel);
    s.changed = true;
}

}  // namespace platform
