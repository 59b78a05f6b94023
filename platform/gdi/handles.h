// The one table behind every handle of the drawing calls: contexts, pens, brushes and fonts.
// Internal to the drawing calls.
//
// A handle is a number from a counter that only grows, so a handle once ended never names
// anything again; the table records each object's kind, and a handle of the wrong kind is
// refused like a stale one. Every refusal is traced with the call's name.
//
// The table's mutex is a leaf: it is held only to look up or change entries, never while a
// canvas is locked or a font is rendered. Drawing calls copy what they need (Drawing) and draw
// after letting the table go.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "platform/gdi/dc.h"
#include "platform/gdi/gdi.h"

namespace platform::gdi {

struct PenData {
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = RGB(0, 0, 0);
};

struct BrushData {
    UINT style = BS_SOLID;
    COLORREF color = RGB(0, 0, 0);
};

struct FontData {
    LONG height = 0;           // as in LOGFONT
    bool bold = false;
    std::u16string face;       // the device face the mapper chose
    std::string hostFamily;    // the host family that stands in for it
    LOGFONTW requested{};      // what it was made from, as GetObjectW gives it back
};

enum class Kind : std::uint8_t { Dc, Pen, Brush, Font };

struct Entry {
    std::variant<std::unique_ptr<DeviceContext>, PenData, BrushData, FontData> data;
    bool stock = false;
    bool deleted = false;  // DeleteObject came while it was selected; it ends when deselected
    Kind kind() const { return static_cast<Kind>(data.index()); }
};

struct Table {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, Entry> entries;
    std::uintptr_t next = 0x1000;
    std::unordered_map<int, std::uintptr_t> stock;  // GetStockObject index -> handle
};

// The table, with the stock objects made on first use.
Table& GetTable();

// With the table's mutex held:
std::uintptr_t AddLocked(Table& t, Entry entry);
// The live entry of that kind, or null; a refusal is traced as "<call>: ...".
Entry* FindLocked(Table& t, const void* handle, Kind kind, const char* call);
// Any live pen, brush or font; null (traced) otherwise.
Entry* FindObjectLocked(Table& t, const void* handle, const char* call);
// Ends an object marked deleted once no context has it selected any more.
void ReapLocked(Table& t, const void* handle);

template <class T>
T ToHandle(std::uintptr_t value) {
    return reinterpret_cast<T>(value);
}
inline std::uintptr_t HandleValue(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// What one drawing call needs from its context, copied out of the table.
struct Drawing {
    Canvas canvas;
    POINT origin{0, 0};
    RECT clip{0, 0, 0, 0};
    DcState state;
    PenData pen;
    BrushData brush;
    FontData font;
};
// The drawing state of a live context; nothing (traced) for a refused handle. When moveTo is
// given, the context's current position becomes it (the state returned holds the old one).
std::optional<Drawing> TakeDrawing(HDC hdc, const char* call, const POINT* moveTo = nullptr);

}  // namespace platform::gdi
