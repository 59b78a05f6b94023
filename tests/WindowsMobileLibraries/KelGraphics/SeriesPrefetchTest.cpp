#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "WindowsMobileLibraries/KelGraphics/KelButtonPanel.h"
#include "WindowsMobileLibraries/KelGraphics/KelSeriesPrefetch.h"
#include "platform/com/com.h"
#include "platform/core/trace.h"
#include "platform/imaging/imaging.h"
#include "tests/support/GraphicsFixture.h"

using testsupport::ContentFolder;
using testsupport::GraphicsTest;
using testsupport::SurfacePixels;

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

// How often each file of a folder was opened, as the kernel reports it. Closes are watched too:
// the kernel merges an event with an identical one still unread, and a close between two opens of
// one file keeps them apart (opens of one file on two threads at once may still merge).
class OpenCounter {
public:
    explicit OpenCounter(const std::filesystem::path& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0 && inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_CLOSE_NOWRITE) < 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~OpenCounter() {
        if (m_fd >= 0) close(m_fd);
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    bool ok() const { return m_fd >= 0; }
    std::map<std::string, int> Opens() {
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (const char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // The folder itself has no name.
                if (event->len > 0 && (event->mask & IN_OPEN)) ++m_opens[event->name];
                p += sizeof(inotify_event) + event->len;
            }
        }
        return m_opens;
    }

private:
    int m_fd;
    std::map<std::string, int> m_opens;
};

TEST_F(PrefetchTest, HandsOutThePhotosInOrderWithAnyNumberOfWorkers) {
    MakeSeries(m_content, 6);
    for (int threads : {1, 2, 4, 0}) {
        SCOPED_TRACE(threads);
        CKelSeriesPrefetch prefetch(m_content.Folder() + _T("B"), CSize(-1, -1), threads);
        for (int k = 0; k < 6; ++k) {
            IBitmapImage* bitmap = prefetch.Take(k).bitmap;
            ASSERT_NE(bitmap, nullptr) << k;
            EXPECT_EQ(SizeOf(bitmap), CSize(4 + k, 2));
            bitmap->Release();
        }
        EXPECT_FALSE(prefetch.Take(6).tried);
    }
}

TEST_F(PrefetchTest, StopsAtTheFirstMissingPhotoAndHandsOutTheUndecodableAsFailed) {
    struct Row {
        const char* what;
        std::vector<int> photos;
        std::vector<int> broken;
        int end;  // indexes below this were tried
    };
    const Row rows[] = {{"a gap", {1, 2, 4, 5}, {}, 2},
                        {"an undecodable photo", {1, 2, 4}, {3}, 4},
                        {"no first photo", {2, 3}, {}, 0},
                        {"an undecodable first photo", {2}, {1}, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ContentFolder folder;
        for (int n : row.photos) folder.Photo(Name(n, ".jpg"), 3 + n, 2, 0);
        for (int n : row.broken) folder.Bytes(Name(n, ".jpg"), "broken");
        CKelSeriesPrefetch prefetch(folder.Folder() + _T("B"), CSize(-1, -1), 2);
        for (int k = 0; k < row.end; ++k) {
            SCOPED_TRACE(k);
            const bool broken = std::find(row.broken.begin(), row.broken.end(), k + 1) != row.broken.end();
            const CKelSeriesPrefetch::Photo photo = prefetch.Take(k);
            EXPECT_TRUE(photo.tried);
            EXPECT_EQ(photo.bitmap == nullptr, broken);
            EXPECT_EQ(FAILED(photo.result), broken);
            // The words are the taker's to say.
            EXPECT_EQ(photo.why.empty(), !broken) << photo.why;
            if (photo.bitmap) photo.bitmap->Release();
        }
        EXPECT_FALSE(prefetch.Take(row.end).tried);
        // The workers stopped there: nothing after the end is handed out.
        EXPECT_FALSE(prefetch.Take(row.end + 1).tried);
    }
}

// Photos 1 and 3 decode, 2 does not, 4 is missing and 5 to 12 lie past the end: whatever the
// workers, none of those is opened. One worker opens the undecodable photo as often as a good one:
// it is decoded once.
TEST_F(PrefetchTest, NothingPastTheEndIsOpenedAndNothingIsDecodedTwice) {
    ContentFolder folder;
    for (int n : {1, 3, 5, 6, 7, 8, 9, 10, 11, 12}) folder.Photo(Name(n, ".jpg"), 3 + n, 2, 0);
    folder.Bytes(Name(2, ".jpg"), "broken");
    auto nothingPastTheEnd = [](std::map<std::string, int>& opens) {
        for (int n = 4; n <= 12; ++n) EXPECT_EQ(opens.count(Name(n, ".jpg")), 0u) << n;
        for (int n = 1; n <= 3; ++n) EXPECT_GT(opens[Name(n, ".jpg")], 0) << n;
    };
    // Many workers, many times: a worker that looked past the end would do so by a race.
    for (int threads : {1, 2, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}) {
        SCOPED_TRACE(threads);
        OpenCounter counter(folder.Path());
        ASSERT_TRUE(counter.ok());
        {
            CKelSeriesPrefetch prefetch(folder.Folder() + _T("B"), CSize(-1, -1), threads);
            for (int k = 0; k < 3; ++k) {
                const CKelSeriesPrefetch::Photo photo = prefetch.Take(k);
                EXPECT_TRUE(photo.tried);
                if (photo.bitmap) photo.bitmap->Release();
            }
            EXPECT_FALSE(prefetch.Take(3).tried);
        }
        std::map<std::string, int> opens = counter.Opens();
        nothingPastTheEnd(opens);
        if (threads == 1) {
            EXPECT_EQ(opens[Name(2, ".jpg")], opens[Name(1, ".jpg")]);
            EXPECT_EQ(opens[Name(3, ".jpg")], opens[Name(1, ".jpg")]);
        }
    }
    OpenCounter counter(folder.Path());
    ASSERT_TRUE(counter.ok());
    CKelButtonPanel panel;
    EXPECT_EQ(panel.LoadSeries(folder.Folder() + _T("B"), CPoint(0, 0), CSize(480, 360)), 2);
    std::map<std::string, int> opens = counter.Opens();
    nothingPastTheEnd(opens);
}

// With no workers Take decodes each photo itself and finds the end the same way: in order, and
// opening nothing past the first missing number, also when it is asked for a later index first.
TEST_F(PrefetchTest, WithoutWorkersTakeDecodesThePhotosAndFindsTheEndItself) {
    ContentFolder folder;
    for (int n : {1, 3, 5}) folder.Photo(Name(n, ".jpg"), 3 + n, 2, 0);
    folder.Bytes(Name(2, ".jpg"), "broken");
    OpenCounter counter(folder.Path());
    ASSERT_TRUE(counter.ok());
    {
        CKelSeriesPrefetch prefetch(folder.Folder() + _T("B"), CSize(-1, -1), -1);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const CKelSeriesPrefetch::Photo photo = prefetch.Take(k);
            EXPECT_TRUE(photo.tried);
            EXPECT_EQ(photo.bitmap == nullptr, k == 1);
            EXPECT_EQ(photo.why.empty(), k != 1) << photo.why;
            if (photo.bitmap) {
                EXPECT_EQ(SizeOf(photo.bitmap), CSize(4 + k, 2));
                photo.bitmap->Release();
            }
        }
        EXPECT_FALSE(prefetch.Take(3).tried);
        EXPECT_FALSE(prefetch.Take(4).tried);
    }
    {
        CKelSeriesPrefetch prefetch(folder.Folder() + _T("B"), CSize(-1, -1), -1);
        const CKelSeriesPrefetch::Photo photo = prefetch.Take(2);
        ASSERT_NE(photo.bitmap, nullptr);
        EXPECT_EQ(SizeOf(photo.bitmap), CSize(6, 2));
        photo.bitmap->Release();
        EXPECT_FALSE(prefetch.Take(4).tried);
    }
    std::map<std::string, int> opens = counter.Opens();
    EXPECT_EQ(opens.count(Name(5, ".jpg")), 0u);
    for (int n = 1; n <= 3; ++n) EXPECT_GT(opens[Name(n, ".jpg")], 0) << n;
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
// How many bitmaps were asked for at each width (0: the picture's own size).
std::mutex g_widthsMutex;
std::map<UINT, int> g_widthsAsked;

int WidthsAsked(UINT width) {
    std::lock_guard lock(g_widthsMutex);
    return g_widthsAsked[width];
}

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
        {
            std::lock_guard lock(g_widthsMutex);
            ++g_widthsAsked[width];
        }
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
        CKelSeriesPrefetch prefetch(m_content.Folder() + _T("B"), CSize(-1, -1), 3);
        // Index 1 is claimed before index 2, so it is decoded by the time the workers stop, and
        // it is never taken.
        for (int k : {0, 2}) {
            IBitmapImage* bitmap = prefetch.Take(k).bitmap;
            ASSERT_NE(bitmap, nullptr);
            bitmap->Release();
        }
    }
    EXPECT_GE(g_bitmapsMade.load(), 3);
    EXPECT_EQ(g_bitmapsAlive.load(), 0);

    // A series prefetched by a panel and never loaded is let go too; with captions drawn into the
    // photos they are decoded whole at any place, so a series loaded at another place still takes
    // them, and a series loaded as it was prefetched decodes each photo once. The photos are 4 to
    // 8 pixels wide and 2 high, so these places are smaller and keep a picture of their own size.
    {
        CKelButtonPanel unused;
        unused.PrefetchSeries(m_content.Folder() + _T("B"), CSize(3, 1));
    }
    EXPECT_EQ(g_bitmapsAlive.load(), 0);
    {
        CKelButtonPanel other;
        other.PrefetchSeries(m_content.Folder() + _T("B"), CSize(3, 1));
        EXPECT_EQ(other.LoadSeries(m_content.Folder() + _T("B"), CPoint(0, 0), CSize(2, 1)), 5);
        EXPECT_EQ(other.GetButton(4)->GetSize(), CSize(2, 1));
    }
    EXPECT_EQ(g_bitmapsAlive.load(), 0);
    g_bitmapsMade = 0;
    {
        CKelButtonPanel same;
        same.PrefetchSeries(m_content.Folder() + _T("B"), CSize(2, 1));
        EXPECT_EQ(same.LoadSeries(m_content.Folder() + _T("B"), CPoint(0, 0), CSize(2, 1)), 5);
        EXPECT_EQ(same.GetButton(4)->GetSize(), CSize(2, 1));
        EXPECT_EQ(g_bitmapsMade.load(), 5);
        // Loaded again, the series is decoded anew: what was started ahead served the first load.
        EXPECT_EQ(same.LoadSeries(m_content.Folder() + _T("B"), CPoint(0, 0), CSize(2, 1)), 5);
        EXPECT_EQ(g_bitmapsMade.load(), 10);
    }
    EXPECT_EQ(g_bitmapsAlive.load(), 0);

    // The photos are decoded for their place, captions or not (a caption is drawn at the place's
    // size): a series started for another place is let go and each photo decoded as loaded.
    struct Row {
        const char* what;
        CSize prefetched;
        bool captionsAtLoad;
        UINT width;  // every photo's bitmap is asked for at this width (0: its own)
    };
    const Row rows[] = {{"the same place", CSize(2, 1), false, 2},
                        {"another place", CSize(3, 1), false, 2},
                        {"captions turned on in between", CSize(2, 1), true, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        {
            std::lock_guard lock(g_widthsMutex);
            g_widthsAsked.clear();
        }
        g_bitmapsMade = 0;
        {
            CKelButtonPanel panel;
            panel.SetShowCaptions(false);
            panel.PrefetchSeries(m_content.Folder() + _T("B"), row.prefetched);
            panel.SetShowCaptions(row.captionsAtLoad);
            EXPECT_EQ(panel.LoadSeries(m_content.Folder() + _T("B"), CPoint(0, 0), CSize(2, 1)), 5);
            EXPECT_EQ(panel.GetButton(4)->GetSize(), CSize(2, 1));
        }
        EXPECT_EQ(WidthsAsked(row.width), 5);
        EXPECT_EQ(g_bitmapsAlive.load(), 0);
    }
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
        // Started ahead, its workers decode while the one-by-one load below runs.
        CKelButtonPanel ahead;
        ahead.PrefetchSeries(folder.Folder() + _T("B"), CSize(480, 360));
        CKelButtonPanel single;
        int expected = 0;
        for (int n = 1; FileExists(folder.File(Name(n, ".jpg"))); ++n) {
            if (single.AddButton(folder.File(Name(n, ".jpg")), CPoint(0, 0), CSize(480, 360), false)) ++expected;
        }
        const std::vector<std::string> singleTrace = trace;
        trace.clear();
        EXPECT_EQ(ahead.LoadSeries(folder.Folder() + _T("B"), CPoint(0, 0), CSize(480, 360)), expected);
        const std::vector<std::string> aheadTrace = trace;
        platform::SetTraceSink({});

        EXPECT_EQ(count, expected);
        ASSERT_EQ(series.GetCount(), single.GetCount());
        ASSERT_EQ(ahead.GetCount(), single.GetCount());
        EXPECT_EQ(seriesTrace, singleTrace);
        EXPECT_EQ(aheadTrace, singleTrace);
        for (int k = 0; k < count; ++k) {
            SCOPED_TRACE(k);
            CKelImageButton* b = single.GetButton(k);
            for (CKelImageButton* a : {series.GetButton(k), ahead.GetButton(k)}) {
                EXPECT_EQ(a->m_imagePath, b->m_imagePath);
                EXPECT_EQ(a->m_caption, b->m_caption);
                EXPECT_EQ(a->GetSize(), b->GetSize());
                EXPECT_EQ(a->m_position, b->m_position);
                EXPECT_EQ(a->m_displaySize, b->m_displaySize);
                EXPECT_EQ(SurfacePixels(a), SurfacePixels(b));
            }
        }
    }
}

}  // namespace
