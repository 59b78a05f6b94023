// COM as the program uses it: per-thread initialisation counts and object creation through a
// table of class factories that the platform's services register (the imaging factory, for
// one). Not provided: apartments (every thread is treated alike), marshalling, aggregation,
// out-of-process servers, the registry.
#pragma once

#include <cstring>

#include "platform/core/wintypes.h"

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using CLSID = GUID;
using IID = GUID;
using REFGUID = const GUID&;
using REFCLSID = const GUID&;
using REFIID = const GUID&;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }

// {00000000-0000-0000-C000-000000000046}
constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;  // objects are ended by Release
};
using LPUNKNOWN = IUnknown*;

// First call on a thread: S_OK; further calls: S_FALSE. Each successful call wants one
// CoUninitialize.
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
void CoUninitialize();
// REGDB_E_CLASSNOTREG for a class no service registered; CLASS_E_NOAGGREGATION with an outer
// object; otherwise whatever the class's creator answers.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object);

namespace platform::com {
// Makes a new object of the class and asks it for the interface (object set to null on failure).
using ClassCreator = HRESULT (*)(REFIID iid, void** object);
// Registers (or, with null, removes) the creator of a class.
void RegisterClassCreator(REFCLSID clsid, ClassCreator creator);
// The calling thread's initialisation count (for tests).
int InitializationCount();
}  // namespace platform::com
