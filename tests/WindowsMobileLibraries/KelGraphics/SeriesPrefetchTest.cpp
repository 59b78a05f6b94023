#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "WindowsMobileLibraries/KelGraphics/KelButtonPanel.h"
#include "WindowsMobileLibraries/KelGraphics/KelSeriesPrefetch.h"
#include "platform/com/com.h"
#include "platform/core/trace.h"
#include "platform/imaging/imaging.h"
#include "tests/WindowsMobileLibraries/KelGraphics/GraphicsFixture.h"

using contenttest::ContentFolder;
using contenttest::GraphicsTest;
using contenttest::Pixels;

namespace {

std::string Name(int n, const char* extension) { return "B" + IntText5(n).ToUtf8() + extension; }

// Photo n is (3 + n) x 2, so a bitmap tells which file it came from.
void MakeSeries(const ContentFolder& folder, int count) {
    for (int n = 1; n <= count; ++n) folder.Photo(Name(n, ".jpg"), 3 + n, 2, RGB(10 * n, 0, 0));
}

CSize SizeOf(IBitmapImage* bitmap) {
    SIZE size{0, 0};
    bitmap->GetSize(&size);
    return CSize(size);
}

using PrefetchTest = GraphicsTest;

TEST_F(PrefetchTest, HandsOutThePhotosInOrderWithAnyNumberOfWorkers) {
    MakeSeries(m_content, 6);
    for (int threads : {1, 2, 4, 0}) {
        SCOPED_TRACE(threads);
        CKelSeriesPrefetch prefetch(m_content.Folder() + _T("B"), threads);
        for (int k = 0; k < 6; ++k) {
            IBitmapImage* bitmap = prefetch.Take(k);
            ASSERT_NE(bitmap, nullptr) << k;
            EXPECT_EQ(SizeOf(bitmap), CSize(4 + k, 2));
            bitmap->Release();
        }
        EXPECT_EQ(prefetch.Take(6), nullptr);
    }
}

TEST_F(PrefetchTest, StopsAtTheFirstPhotoMissingOrUndecodable) {
    struct Row {
        const char* what;
        std::vector<int> photos;
        std::vector<int> broken;
        int decoded;  // indexes 0 .. decoded - 1 come out
    };
    const Row rows[] = {{"a gap", {1, 2, 4, 5}, {}, 2},
                        {"an undecodable photo", {1, 2, 4}, {3}, 2},
                        {"no first photo", {2, 3}, {}, 0},
                        {"an undecodable first photo", {2}, {1}, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ContentFolder folder;
        for (int n : row.photos) folder.Photo(Name(n, ".jpg"), 3 + n, 2, 0);
        for (int n : row.broken) folder.Bytes(Name(n, ".jpg"), "broken");
        CKelSeriesPrefetch prefetch(folder.Folder() + _T("B"), 2);
        for (int k = 0; k < row.decoded; ++k) {
            IBitmapImage* bitmap = prefetch.Take(k);
            ASSERT_NE(bitmap, nullptr);
            bitmap->Release();
        }
        EXPECT_EQ(prefetch.Take(row.decoded), nullptr);
        // The workers stopped there: nothing after the end is handed out.
        EXPECT_EQ(prefetch.Take(row.decoded + 1), nullptr);
    }
}

// The imaging factory's bitmaps, counted while they live. Workers decode on threads of their own.
std::atomic<int> g_bitmapsMade{0};
std::atomic<int> g_bitmapsAlive{0};

class CountedBitmap final : public IBitmapImage {
public:
    explicit CountedBitmap(IBitmapImage* inner) : m_inner(inner) {
        ++g_bitmapsMade;
        ++g_bitmapsAlive;
    }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!(iid == IID_IUnknown)) return E_NOINTERFACE;
        AddRef();
        *object = this;
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) {
            m_inner->Release();
            --g_bitmapsAlive;
            delete this;
        }
        return left;
    }
    HRESULT GetSize(SIZE* size) override { return m_inner->GetSize(size); }
    HRESULT GetPixelFormatID(PixelFormatID* format) override { return m_inner->GetPixelFormatID(format); }
    HRESULT LockBits(const RECT* rect, UINT flags, PixelFormatID format, BitmapData* data) override {
        return m_inner->LockBits(rect, flags, format, data);
    }
    HRESULT UnlockBits(const BitmapData* data) override { return m_inner->UnlockBits(data); }

private:
    IBitmapImage* m_inner;
    std::atomic<ULONG> m_refs{1};
};

// The real factory behind one that wraps every bitmap it makes in a CountedBitmap.
IImagingFactory* g_realFactory = nullptr;

class CountingFactory final : public IImagingFactory {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }  // one object for the whole test
    HRESULT CreateImageFromFile(LPCWSTR fileName, IImage** image) override {
        return g_realFactory->CreateImageFromFile(fileName, image);
    }
    HRESULT CreateBitmapFromImage(IImage* image, UINT width, UINT height, PixelFormatID format, InterpolationHint hint,
                                  IBitmapImage** bitmap) override {
        const HRESULT hr = g_realFactory->CreateBitmapFromImage(image, width, height, format, hint, bitmap);
        if (SUCCEEDED(hr) && *bitmap) *bitmap = new CountedBitmap(*bitmap);
        return hr;
    }
};
CountingFactory g_countingFactory;

HRESULT CreateCountingFactory(REFIID iid, void** object) {
    *object = nullptr;
    if (!(iid == IID_IImagingFactory)) return E_NOINTERFACE;
    *object = static_cast<IImagingFactory*>(&g_countingFactory);
    return S_OK;
}

TEST_F(PrefetchTest, PhotosNeverTakenAreReleasedWithThePrefetch) {
    ASSERT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                               reinterpret_cast<void**>(&g_realFactory)),
              S_OK);
    platform::com::RegisterClassCreator(CLSID_ImagingFactory, CreateCountingFactory);
    MakeSeries(m_content, 5);
    {
        CKelSeriesPrefetch prefetch(m_content.Folder() + _T("B"), 3);
        // Index 1 is claimed before index 2, so it is decoded by the time the workers stop, and
        // it is never taken.
        for (int k : {0, 2}) {
            IBitmapImage* bitmap = prefetch.Take(k);
            ASSERT_NE(bitmap, nullptr);
            bitmap->Release();
        }
    }
    EXPECT_GE(g_bitmapsMade.load(), 3);
    EXPECT_EQ(g_bitmapsAlive.load(), 0);
    platform::imaging::RegisterImagingFactory();
    g_realFactory->Release();
}

// What LoadSeries makes, against AddButton called for each file in turn.
TEST_F(PrefetchTest, LoadSeriesMakesWhatAOneByOneLoadMakes) {
    struct Row {
        const char* what;
        int photos;
        std::vector<int> broken;
        std::vector<int> missing;
    };
    const Row rows[] = {{"a whole series", 9, {}, {}},
                        {"an undecodable photo in the middle", 9, {4}, {}},
                        {"a gap", 9, {}, {6}},
                        {"nothing", 0, {}, {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ContentFolder folder;
        MakeSeries(folder, row.photos);
        for (int n = 1; n <= row.photos; ++n) folder.Bytes(Name(n, ".txt"), "Bild " + std::to_string(n));
        for (int n : row.broken) folder.Bytes(Name(n, ".jpg"), "broken");
        for (int n : row.missing) std::filesystem::remove(folder.Path() / Name(n, ".jpg"));

        std::vector<std::string> trace;
        platform::SetTraceSink([&](const std::string& line) { trace.push_back(line); });
        CKelButtonPanel series;
        const int count = series.LoadSeries(folder.Folder() + _T("B"), CPoint(0, 0), CSize(480, 360));
        const std::vector<std::string> seriesTrace = trace;
        trace.clear();
        CKelButtonPanel single;
        int expected = 0;
        while (FileExists(folder.File(Name(expected + 1, ".jpg"))) &&
               single.AddButton(folder.File(Name(expected + 1, ".jpg")), CPoint(0, 0), CSize(480, 360), false))
            ++expected;
        platform::SetTraceSink({});

        EXPECT_EQ(count, expected);
        ASSERT_EQ(series.GetCount(), single.GetCount());
        EXPECT_EQ(seriesTrace, trace);
        for (int k = 0; k < count; ++k) {
            SCOPED_TRACE(k);
            CKelImageButton* a = series.GetButton(k);
            CKelImageButton* b = single.GetButton(k);
            EXPECT_EQ(a->m_imagePath, b->m_imagePath);
            EXPECT_EQ(a->m_caption, b->m_caption);
            EXPECT_EQ(a->GetSize(), b->GetSize());
            EXPECT_EQ(a->m_position, b->m_position);
            EXPECT_EQ(a->m_displaySize, b->m_displaySize);
            EXPECT_EQ(Pixels(a), Pixels(b));
        }
    }
}

}  // namespace
