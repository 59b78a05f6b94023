// Pens: solid of any width (0 draws like 1) and null.
//
// Not provided: dashed, dotted and inside-frame styles, end caps and joins (wide lines have
// flat ends; see shapes.cpp).
#include <algorithm>

#include "platform/core/trace.h"
#include "platform/gdi/handles.h"

using namespace platform::gdi;

HPEN CreatePen(int style, int width, COLORREF color) {
    if (style != PS_SOLID && style != PS_NULL) {
        TRACE("CreatePen: style %d not provided\n", style);
        return nullptr;
    }
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    return ToHandle<HPEN>(AddLocked(t, Entry{PenData{style, std::max(width, 1), color & 0x00FFFFFF}}));
}
