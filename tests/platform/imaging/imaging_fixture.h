// What the imaging tests share: a temporary folder for fixture files, the factory made through
// COM, and a decode of a file into plain bytes with the result of each step.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/imaging/imaging.h"
#include "tests/support/images/image_files.h"

namespace imagingtest {

struct Decoded {
    HRESULT imageResult = E_FAIL;
    HRESULT bitmapResult = E_FAIL;
    bool imageMade = false;
    bool bitmapMade = false;
    SIZE size{};
    std::vector<std::uint8_t> bgra;  // width * height * 4, copied out of LockBits
};

// size {0, 0}: the picture's own size; any other: the bitmap asked for at that size.
inline Decoded Decode(IImagingFactory* factory, const CString& name, SIZE size = {0, 0}) {
    Decoded d;
    IImage* image = reinterpret_cast<IImage*>(std::uintptr_t{0x1});  // a sentinel the call must clear
    d.imageResult = factory->CreateImageFromFile(name, &image);
    d.imageMade = image != nullptr;
    if (FAILED(d.imageResult) || !image) return d;
    IBitmapImage* bitmap = reinterpret_cast<IBitmapImage*>(std::uintptr_t{0x1});
    d.bitmapResult = factory->CreateBitmapFromImage(image, static_cast<UINT>(size.cx), static_cast<UINT>(size.cy),
                                                    PixelFormat32bppARGB, InterpolationHintDefault, &bitmap);
    d.bitmapMade = bitmap != nullptr;
    if (SUCCEEDED(d.bitmapResult) && bitmap) {
        bitmap->GetSize(&d.size);
        BitmapData data{};
        if (SUCCEEDED(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data))) {
            const auto* rows = static_cast<const std::uint8_t*>(data.Scan0);
            for (UINT y = 0; y < data.Height; ++y) {
                const std::uint8_t* row = rows + static_cast<std::size_t>(y) * static_cast<std::size_t>(data.Stride);
                d.bgra.insert(d.bgra.end(), row, row + static_cast<std::size_t>(data.Width) * 4);
            }
            bitmap->UnlockBits(&data);
        }
        bitmap->Release();
    }
    image->Release();
    return d;
}

// The largest difference of any channel (alpha included) between the decoded bytes and the
// expected picture, with where it is, for the failure message.
struct Difference {
    int most = 0;
    int x = -1;
    int y = -1;
};

inline Difference Compare(const Decoded& d, const testsupport::Picture& expected) {
    Difference worst;
    if (d.size.cx != expected.width || d.size.cy != expected.height ||
        d.bgra.size() != static_cast<std::size_t>(expected.width) * expected.height * 4) {
        worst.most = 256;
        return worst;
    }
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            const std::uint8_t* p = &d.bgra[(static_cast<std::size_t>(y) * expected.width + x) * 4];
            const testsupport::Rgba e = expected.at(x, y);
            const int diffs[4] = {p[0] - e.b, p[1] - e.g, p[2] - e.r, p[3] - e.a};
            for (int v : diffs) {
                if (std::abs(v) > worst.most) worst = {std::abs(v), x, y};
            }
        }
    }
    return worst;
}

inline std::ostream& operator<<(std::ostream& out, const Difference& d) {
    return out << "difference " << d.most << " at (" << d.x << ", " << d.y << ")";
}

class ImagingFiles : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = std::filesystem::temp_directory_path() / "vamora-imaging-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        platform::imaging::RegisterImagingFactory();
        ASSERT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                   reinterpret_cast<void**>(&m_factory)),
                  S_OK);
        ASSERT_NE(m_factory, nullptr);
    }
    void TearDown() override {
        if (m_factory) m_factory->Release();
        std::filesystem::remove_all(m_root);
    }

    std::string Path(const std::string& name) const { return (m_root / name).string(); }
    CString Wide(const std::string& name) const { return CString::FromUtf8(Path(name)); }
    Decoded DecodeFile(const std::string& name, SIZE size = {0, 0}) { return Decode(m_factory, Wide(name), size); }

    std::filesystem::path m_root;
    IImagingFactory* m_factory = nullptr;
};

}  // namespace imagingtest
