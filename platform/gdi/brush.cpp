// Brushes: solid and null (hollow).
//
// Not provided: hatched, pattern and bitmap brushes.
#include "platform/core/trace.h"
#include "platform/gdi/handles.h"

using namespace platform::gdi;

HBRUSH CreateSolidBrush(COLORREF color) {
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    // The top byte is cleared before the brush is stored, so 0xFF112233 is kept as 0x00112233; the
    // entry is added while the table's mutex is held.
    return ToHandle<HBRUSH>(AddLocked(t, Entry{BrushData{BS_SOLID, color & 0x00FFFFFF}}));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
    if (!brush) return nullptr;
    if (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_NULL) {
        TRACE("CreateBrushIndirect: style %u not provided\n", brush->lbStyle);
        return nullptr;
    }
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    // A null brush keeps colour 0 whatever lbColor says; only a solid brush keeps the caller's
    // colour.
    const COLORREF color = brush->lbStyle == BS_SOLID ? brush->lbColor & 0x00FFFFFF : 0;
    return ToHandle<HBRUSH>(AddLocked(t, Entry{BrushData{brush->lbStyle, color}}));
}
