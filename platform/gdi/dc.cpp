// Device contexts: making and ending them, what is selected in them (SelectObject,
// GetCurrentObject, GetTextFace), their colours, background mode and current position.
//
// Not here: the drawing itself (shapes, text, blend), and window contexts (the window system
// makes those with CreateCanvasDC).
#include "platform/gdi/dc.h"

#include <algorithm>
#include <utility>

#include "platform/core/trace.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/handles.h"
#include "platform/gdi/screen.h"

namespace platform::gdi {
namespace {

// Only for an entry that FindLocked accepted as Kind::Dc: std::get throws if the entry holds
// another kind of data.
DeviceContext& Dc(Entry& e) { return *std::get<std::unique_ptr<DeviceContext>>(e.data); }

// Runs f on the live context's state under the table's mutex; fallback for a refused handle.
template <class R, class F>
R WithState(HDC hdc, const char* call, R fallback, F f) {
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    Entry* e = FindLocked(t, hdc, Kind::Dc, call);
    // f runs while the table's mutex is held, so it must not call anything that takes that mutex
    // again.
    return e ? f(Dc(*e).state) : fallback;
}

// Returned for a refused handle; no stored colour can equal it, because every stored colour has
// its top byte cleared.
constexpr COLORREF kInvalidColor = 0xFFFFFFFF;

}  // namespace

HDC CreateCanvasDC(const Canvas& canvas, POINT origin, const RECT& clip, HWND window) {
    auto dc = std::make_unique<DeviceContext>();
    dc->target = canvas;
    dc->origin = origin;
    // The clip is narrowed to the canvas: a clip of (-5, 10, 500, 300) on a 320×240 canvas becomes
    // (0, 10, 320, 240).
    dc->clip = RECT{std::max<LONG>(clip.left, 0), std::max<LONG>(clip.top, 0), std::min<LONG>(clip.right, canvas.width),
                    std::min<LONG>(clip.bottom, canvas.height)};
    // A clip lying wholly outside the canvas, say left 400 clamped against right 320, becomes
    // empty (right = left) instead of having a negative width.
    if (dc->clip.right < dc->clip.left) dc->clip.right = dc->clip.left;
    if (dc->clip.bottom < dc->clip.top) dc->clip.bottom = dc->clip.top;
    dc->window = window;
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    // A new context starts with the stock black pen, white brush and system font selected.
    dc->state.pen = ToHandle<HPEN>(t.stock.at(BLACK_PEN));
    dc->state.brush = ToHandle<HBRUSH>(t.stock.at(WHITE_BRUSH));
    dc->state.font = ToHandle<HFONT>(t.stock.at(SYSTEM_FONT));
    return ToHandle<HDC>(AddLocked(t, Entry{std::move(dc)}));
}

DeviceContext* FromHandle(HDC hdc) {
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    Entry* e = FindLocked(t, hdc, Kind::Dc, "FromHandle");
    return e ? &Dc(*e) : nullptr;
}

bool DeleteCanvasDC(HDC hdc) {
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    // The handles selected in the context are copied before the erase, because erasing the entry
    // destroys the context and its state; only then is each handed to ReapLocked.
    Entry* e = FindLocked(t, hdc, Kind::Dc, "ReleaseDC");
    if (!e) return false;
    const DcState selected = Dc(*e).state;
    t.entries.erase(HandleValue(hdc));
    ReapLocked(t, selected.pen);
    ReapLocked(t, selected.brush);
    ReapLocked(t, selected.font);
    return true;
}

Canvas ScreenCanvas() {
    DeviceScreen& s = GetDeviceScreen();
    // Filled in under the screen's own mutex, so width, height and stride come from one consistent
    // state; the canvas then shares that mutex as its lock.
    std::lock_guard lock(s.mutex);
    Canvas c;
    c.width = s.width;
    c.height = s.height;
    c.stride = s.stride;
    c.lock = &s.mutex;
    c.changed = &s.changed;
    c.screen = &s;
    return c;
}

}  // namespace platform::gdi

using namespace platform::gdi;

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    Entry* dcEntry = FindLocked(t, hdc, Kind::Dc, "SelectObject");
    if (!dcEntry) return nullptr;
    Entry* obj = FindObjectLocked(t, object, "SelectObject");
    if (!obj) return nullptr;
    DcState& s = Dc(*dcEntry).state;
    HGDIOBJ previous = nullptr;
    // The object's kind picks which slot it replaces; the handle it displaced is returned and
    // passed to ReapLocked. Selecting a context into a context changes nothing and returns
    // nullptr.
    switch (obj->kind()) {
    case Kind::Pen: previous = std::exchange(s.pen, static_cast<HPEN>(object)); break;
    case Kind::Brush: previous = std::exchange(s.brush, static_cast<HBRUSH>(object)); break;
    case Kind::Font: previous = std::exchange(s.font, static_cast<HFONT>(object)); break;
    case Kind::Dc: return nullptr;
    }
    ReapLocked(t, previous);
    return previous;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    return WithState(hdc, "GetCurrentObject", HGDIOBJ{nullptr}, [type](DcState& s) -> HGDIOBJ {
        switch (type) {
        case OBJ_PEN: return s.pen;
        case OBJ_BRUSH: return s.brush;
        case OBJ_FONT: return s.font;
        default: return nullptr;
        }
    });
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    return WithState(hdc, "SetTextColor", kInvalidColor,
                     [color](DcState& s) { return std::exchange(s.textColor, color & 0x00FFFFFF); });
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    return WithState(hdc, "SetBkColor", kInvalidColor,
                     [color](DcState& s) { return std::exchange(s.bkColor, color & 0x00FFFFFF); });
}

int SetBkMode(HDC hdc, int mode) {
    return WithState(hdc, "SetBkMode", 0, [mode](DcState& s) {
        // An unknown mode returns 0 and leaves the state unchanged, the same value a refused
        // handle gives.
        if (mode != TRANSPARENT && mode != OPAQUE) return 0;
        return std::exchange(s.bkMode, mode);
    });
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
    return WithState(hdc, "MoveToEx", FALSE, [&](DcState& s) {
        if (previous) *previous = s.position;
        s.position = POINT{x, y};
        return TRUE;
    });
}

int GetTextFaceW(HDC hdc, int count, LPWSTR face) {
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    Entry* e = FindLocked(t, hdc, Kind::Dc, "GetTextFaceW");
    if (!e) return 0;
    // The selected font's face is read through its table entry; at() throws if that handle has no
    // entry.
    const std::u16string& name = std::get<FontData>(t.entries.at(HandleValue(Dc(*e).state.font)).data).face;
    // Without a buffer, the length including the terminator: "Arial" gives 6. With one, at most
    // count − 1 characters plus a terminator: count 4 writes "Ari" and returns 3.
    if (!face) return static_cast<int>(name.size()) + 1;
    if (count <= 0) return 0;
    const int n = std::min(count - 1, static_cast<int>(name.size()));
    std::copy_n(name.begin(), n, face);
    face[n] = 0;
    return n;
}
