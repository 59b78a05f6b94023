// Message maps: tables from message numbers (and command ids) to member handlers, chained to the
// base class's table. Each entry holds a thunk, made from the member pointer at compile time, that
// unpacks wParam and lParam into the handler's familiar parameters.
// Provides the ON_WM_ entries the program uses, ON_MESSAGE and ON_COMMAND. Leaves out update
// handlers, notification ranges and registered messages.
#pragma once

#include "platform/core/wintypes.h"
#include "platform/win/win.h"

class CCmdTarget;
struct CREATESTRUCT;
using LPCREATESTRUCT = CREATESTRUCT*;

// The handler's result goes to the caller of the window procedure.
using AFX_PMSG_THUNK = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nID;  // command id for WM_COMMAND entries, 0 otherwise
    AFX_PMSG_THUNK pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

namespace platform::mfc::thunk {

template <class T>
struct MemberOf;
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...)> {
    using Class = C;
};
template <auto F>
using ClassOf = typename MemberOf<decltype(F)>::Class;

template <auto F>
ClassOf<F>* Target(CCmdTarget* t) {
    return static_cast<ClassOf<F>*>(t);
}

template <auto F>
LRESULT Void(CCmdTarget* t, WPARAM, LPARAM) {
    (Target<F>(t)->*F)();
    return 0;
}
template <auto F>
LRESULT Create(CCmdTarget* t, WPARAM, LPARAM l) {
    return (Target<F>(t)->*F)(reinterpret_cast<LPCREATESTRUCT>(l));
}
template <auto F>
LRESULT Mouse(CCmdTarget* t, WPARAM w, LPARAM l) {
    (Target<F>(t)->*F)(static_cast<UINT>(w), CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l)));
    return 0;
}
// Key messages carry the repeat count in the low word of lParam and the flags in the high word.
template <auto F>
LRESULT Key(CCmdTarget* t, WPARAM w, LPARAM l) {
    (Target<F>(t)->*F)(static_cast<UINT>(w), LOWORD(static_cast<UINT_PTR>(l)), HIWORD(static_cast<UINT_PTR>(l)));
    return 0;
}
template <auto F>
LRESULT Size(CCmdTarget* t, WPARAM w, LPARAM l) {
    (Target<F>(t)->*F)(static_cast<UINT>(w), GET_X_LPARAM(l), GET_Y_LPARAM(l));
    return 0;
}
// WM_SETFOCUS carries the window that lost the focus; the handler gets its window object.
template <auto F>
LRESULT Focus(CCmdTarget* t, WPARAM w, LPARAM) {
    (Target<F>(t)->*F)(ClassOf<F>::FromHandle(reinterpret_cast<HWND>(w)));
    return 0;
}
template <auto F>
LRESULT Message(CCmdTarget* t, WPARAM w, LPARAM l) {
    return (Target<F>(t)->*F)(w, l);
}

}  // namespace platform::mfc::thunk

#define DECLARE_MESSAGE_MAP()                              \
protected:                                                 \
    static const AFX_MSGMAP* GetThisMessageMap();          \
    const AFX_MSGMAP* GetMessageMap() const override;      \
                                                           \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                       \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }               \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                               \
        using ThisClass = theClass;                                                                 \
        using TheBaseClass = baseClass;                                                             \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                            \
            {0, 0, nullptr}};                                                                        \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
        (void)sizeof(ThisClass*);                                                                   \
        return &messageMap;                                                                         \
    }

#define ON_WM_CREATE() {WM_CREATE, 0, &::platform::mfc::thunk::Create<&ThisClass::OnCreate>},
#define ON_WM_DESTROY() {WM_DESTROY, 0, &::platform::mfc::thunk::Void<&ThisClass::OnDestroy>},
#define ON_WM_CLOSE() {WM_CLOSE, 0, &::platform::mfc::thunk::Void<&ThisClass::OnClose>},
#define ON_WM_PAINT() {WM_PAINT, 0, &::platform::mfc::thunk::Void<&ThisClass::OnPaint>},
#define ON_WM_LBUTTONDOWN() {WM_LBUTTONDOWN, 0, &::platform::mfc::thunk::Mouse<&ThisClass::OnLButtonDown>},
#define ON_WM_MOUSEMOVE() {WM_MOUSEMOVE, 0, &::platform::mfc::thunk::Mouse<&ThisClass::OnMouseMove>},
#define ON_WM_KEYDOWN() {WM_KEYDOWN, 0, &::platform::mfc::thunk::Key<&ThisClass::OnKeyDown>},
#define ON_WM_SYSCHAR() {WM_SYSCHAR, 0, &::platform::mfc::thunk::Key<&ThisClass::OnSysChar>},
#define ON_WM_SIZE() {WM_SIZE, 0, &::platform::mfc::thunk::Size<&ThisClass::OnSize>},
#define ON_WM_SETFOCUS() {WM_SETFOCUS, 0, &::platform::mfc::thunk::Focus<&ThisClass::OnSetFocus>},
// memberFxn is a full member pointer: &CSomeView::OnSomething.
#define ON_MESSAGE(message, memberFxn) {static_cast<UINT>(message), 0, &::platform::mfc::thunk::Message<memberFxn>},
#define ON_COMMAND(id, memberFxn) {WM_COMMAND, static_cast<UINT>(id), &::platform::mfc::thunk::Void<memberFxn>},
