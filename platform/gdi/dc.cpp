// Device contexts live in a handle table, so that a stale or foreign handle is refused instead
// of being followed.
#include "platform/gdi/dc.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "platform/gdi/gdi.h"
#include "platform/gdi/screen.h"

namespace platform::gdi {
namespace {

struct DcTable {
    std::mutex mutex;
    std::unordered_map<HDC, std::unique_ptr<DeviceContext>> live;
};

DcTable& Table() {
    static DcTable table;
    return table;
}

}  // namespace

HDC CreateCanvasDC(const Canvas& canvas, POINT origin, const RECT& clip, HWND window) {
    auto dc = std::make_unique<DeviceContext>();
    dc->target = canvas;
    dc->origin = origin;
    dc->clip = RECT{std::max<LONG>(clip.left, 0), std::max<LONG>(clip.top, 0), std::min<LONG>(clip.right, canvas.width),
                    std::min<LONG>(clip.bottom, canvas.height)};
    if (dc->clip.right < dc->clip.left) dc->clip.right = dc->clip.left;
    if (dc->clip.bottom < dc->clip.top) dc->clip.bottom = dc->clip.top;
    dc->window = window;
    HDC handle = reinterpret_cast<HDC>(dc.get());
    DcTable& t = Table();
    std::lock_guard lock(t.mutex);
    t.live.emplace(handle, std::move(dc));
    return handle;
}

DeviceContext* FromHandle(HDC hdc) {
    DcTable& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = t.live.find(hdc);
    return it == t.live.end() ? nullptr : it->second.get();
}

bool DeleteCanvasDC(HDC hdc) {
    DcTable& t = Table();
    std::lock_guard lock(t.mutex);
    return t.live.erase(hdc) == 1;
}

Canvas ScreenCanvas() {
    DeviceScreen& s = GetDeviceScreen();
    std::lock_guard lock(s.mutex);
    return Canvas{s.pixels.data(), s.width, s.height, s.stride, &s.mutex, &s.changed};
}

}  // namespace platform::gdi

int GetTextFaceW(HDC hdc, int count, LPWSTR face) {
    platform::gdi::DeviceContext* dc = platform::gdi::FromHandle(hdc);
    if (!dc) return 0;
    const std::u16string& name = dc->state.fontFace;
    if (!face) return static_cast<int>(name.size()) + 1;
    if (count <= 0) return 0;
    const int n = std::min(count - 1, static_cast<int>(name.size()));
    std::copy_n(name.begin(), n, face);
    face[n] = 0;
    return n;
}
