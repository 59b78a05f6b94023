// The handle table, the stock objects, GetStockObject and DeleteObject.
//
// An object deleted while a context still has it selected stays usable in that context (its
// handle refused everywhere else, also by SelectObject) and ends when the last context that
// holds it selects something else or is itself ended. Stock objects are never ended.
#include "platform/gdi/handles.h"

#include "platform/core/trace.h"
#include "platform/gdi/font.h"

namespace platform::gdi {
namespace {

const char* KindName(Kind k) {
    switch (k) {
    case Kind::Dc: return "context";
    case Kind::Pen: return "pen";
    case Kind::Brush: return "brush";
    case Kind::Font: return "font";
    }
    return "?";
}

void AddStock(Table& t, int index, Entry entry) {
    entry.stock = true;
    t.stock[index] = AddLocked(t, std::move(entry));
}

Table* MakeTable() {
    auto* t = new Table;
    AddStock(*t, WHITE_BRUSH, Entry{BrushData{BS_SOLID, RGB(255, 255, 255)}});
    AddStock(*t, BLACK_BRUSH, Entry{BrushData{BS_SOLID, RGB(0, 0, 0)}});
    AddStock(*t, NULL_BRUSH, Entry{BrushData{BS_NULL, 0}});
    AddStock(*t, WHITE_PEN, Entry{PenData{PS_SOLID, 1, RGB(255, 255, 255)}});
    AddStock(*t, BLACK_PEN, Entry{PenData{PS_SOLID, 1, RGB(0, 0, 0)}});
    AddStock(*t, NULL_PEN, Entry{PenData{PS_NULL, 1, 0}});
    AddStock(*t, SYSTEM_FONT, Entry{MakeFontData(u"", 0, FW_NORMAL)});
    return t;
}

bool SelectedLocked(Table& t, std::uintptr_t value) {
    for (auto& [handle, e] : t.entries) {
        if (e.kind() != Kind::Dc) continue;
        const DcState& s = std::get<std::unique_ptr<DeviceContext>>(e.data)->state;
        if (HandleValue(s.pen) == value || HandleValue(s.brush) == value || HandleValue(s.font) == value) return true;
    }
    return false;
}

}  // namespace

Table& GetTable() {
    static Table* table = MakeTable();  // lives until exit: contexts may be ended late
    return *table;
}

std::uintptr_t AddLocked(Table& t, Entry entry) {
    // Steps of 4 keep handles looking like aligned pointers in traces; none is ever reused.
    const std::uintptr_t value = t.next;
    t.next += 4;
    t.entries.emplace(value, std::move(entry));
    return value;
}

Entry* FindLocked(Table& t, const void* handle, Kind kind, const char* call) {
    auto it = t.entries.find(HandleValue(handle));
    if (it == t.entries.end() || it->second.deleted) {
        TRACE("%s: stale %s handle %p refused\n", call, KindName(kind), handle);
        return nullptr;
    }
    if (it->second.kind() != kind) {
        TRACE("%s: %s handle %p given for a %s, refused\n", call, KindName(it->second.kind()), handle, KindName(kind));
        return nullptr;
    }
    return &it->second;
}

Entry* FindObjectLocked(Table& t, const void* handle, const char* call) {
    auto it = t.entries.find(HandleValue(handle));
    if (it == t.entries.end() || it->second.deleted) {
        TRACE("%s: stale object handle %p refused\n", call, handle);
        return nullptr;
    }
    if (it->second.kind() == Kind::Dc) {
        TRACE("%s: context handle %p given for an object, refused\n", call, handle);
        return nullptr;
    }
    return &it->second;
}

void ReapLocked(Table& t, const void* handle) {
    auto it = t.entries.find(HandleValue(handle));
    if (it == t.entries.end() || !it->second.deleted) return;
    if (!SelectedLocked(t, it->first)) t.entries.erase(it);
}

std::optional<Drawing> TakeDrawing(HDC hdc, const char* call, const POINT* moveTo) {
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    Entry* e = FindLocked(t, hdc, Kind::Dc, call);
    if (!e) return std::nullopt;
    DeviceContext& dc = *std::get<std::unique_ptr<DeviceContext>>(e->data);
    Drawing d;
    d.canvas = dc.target;
    d.origin = dc.origin;
    d.clip = dc.clip;
    d.state = dc.state;
    // Selected objects stay in the table until deselected, even when deleted meanwhile.
    d.pen = std::get<PenData>(t.entries.at(HandleValue(dc.state.pen)).data);
    d.brush = std::get<BrushData>(t.entries.at(HandleValue(dc.state.brush)).data);
    d.font = std::get<FontData>(t.entries.at(HandleValue(dc.state.font)).data);
    if (moveTo) dc.state.position = *moveTo;
    return d;
}

std::size_t LiveObjectCount() {
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    return t.entries.size();
}

}  // namespace platform::gdi

using namespace platform::gdi;

HGDIOBJ GetStockObject(int index) {
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    auto it = t.stock.find(index);
    if (it == t.stock.end()) {
        TRACE("GetStockObject: no stock object %d\n", index);
        return nullptr;
    }
    return ToHandle<HGDIOBJ>(it->second);
}

BOOL DeleteObject(HGDIOBJ object) {
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    Entry* e = FindObjectLocked(t, object, "DeleteObject");
    if (!e) return FALSE;
    if (e->stock) return TRUE;
    e->deleted = true;
    ReapLocked(t, object);
    return TRUE;
}
