#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "WindowsMobileLibraries/KelGraphics/KelButtonPanel.h"
#include "WindowsMobileLibraries/KelGraphics/KelSeriesPrefetch.h"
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
        CKelSeriesPrefetch prefetch(folder.Folder() + _T("B"), 2);
        for (int k = 0; k < row.end; ++k) {
            SCOPED_TRACE(k);
            const bool broken = std::find(row.broken.begin(), row.broken.end(), k + 1) != row.broken.end();
            const CKelSeriesPrefetch::Photo photo = prefetch.Take(k);
            EXPECT_TRUE(photo.tried);
            EXPECT_EQ(photo.bitmap == nullptr, broken);
            EXPECT_EQ(FAILED(photo.result), broken);
            if (photo.bitmap) photo.bitmap->Release();
        }
        EXPECT_FALSE(prefetch.Take(row.end).tried);
        // The workers stopped there: nothing after the end is handed out.
        EXPECT_FALSE(prefetch.Take(row.end + 1).tried);
    }
}

TEST_F(PrefetchTest, PhotosNeverTakenAreReleasedWithThePrefetch) {
    MakeSeries(m_content, 5);
    CKelSeriesPrefetch prefetch(m_content.Folder() + _T("B"), 3);
    IBitmapImage* first = prefetch.Take(0).bitmap;
    ASSERT_NE(first, nullptr);
    first->Release();
    // The rest goes with the prefetch (the leak check of the sanitizer build watches this).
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
        for (int n = 1; FileExists(folder.File(Name(n, ".jpg"))); ++n) {
            if (single.AddButton(folder.File(Name(n, ".jpg")), CPoint(0, 0), CSize(480, 360), false)) ++expected;
        }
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
