/*
 * Checks that COM initialisation is counted per thread and that CoCreateInstance builds objects
 * only through creators registered with platform::com::RegisterClassCreator. The creator here
 * hands out one static object.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/com.h"

namespace {

constexpr CLSID kClass = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

// A fixed object whose QueryInterface answers every interface with itself. Its count only moves up
// and down, so nothing ever frees the global below.
struct Object final : IUnknown {
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
};
Object g_object;

HRESULT Create(REFIID iid, void** out) {
    // Only IUnknown is served, so a request for any other interface fails here. The last
    // CoCreateInstance below passes kClass as the interface and gets E_NOINTERFACE.
    if (!(iid == IID_IUnknown)) return E_NOINTERFACE;
    *out = static_cast<IUnknown*>(&g_object);
    return S_OK;
}

TEST(Com, InitialisationIsCountedPerThread) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // A second initialisation on the same thread only adds to that thread's count and reports
    // S_FALSE. The new thread starts its own count at zero, so its first call returns S_OK.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    std::thread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, 0), S_OK);
        CoUninitialize();
    }).join();
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(platform::com::InitializationCount(), 0);
    EXPECT_EQ(CoInitializeEx(nullptr, 0), S_OK);
}

TEST(Com, CreateInstanceUsesRegisteredClassesOnly) {
    // out starts non-null so the refused call can be seen writing null into it.
    void* out = &g_object;
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    platform::com::RegisterClassCreator(kClass, Create);
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<IUnknown*>(&g_object));
    EXPECT_EQ(CoCreateInstance(kClass, &g_object, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, kClass, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
