// A photo file as the program loads one: the imaging factory's image and bitmap, at the photo's
// own size and at a place smaller than it (sampled as the rows come out, as the series' photos
// are), and the bitmap's pixels read back (the surface made of them needs a display, and is not
// fuzzed).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "SuperLibraries/KelDirectDraw/KelSurface.h"
#include "fuzz/fuzz_file.h"
#include "platform/com/classes.h"
#include "platform/com/com.h"
#include "platform/core/notice.h"
#include "platform/imaging/imaging.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::com::RegisterPlatformClasses();
    CoInitializeEx(nullptr, 0);
    platform::notice::SetSink([](const std::string&) {});
    return 0;
}

namespace {

void DecodeAndRead(const std::string& path, CSize place) {
    IBitmapImage* bitmap = CKelSurface::DecodeFile(CString::FromUtf8(path), place);
    if (!bitmap) return;
    SIZE s{};
    bitmap->GetSize(&s);
    BitmapData pixels{};
    if (SUCCEEDED(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &pixels))) {
        // Every byte of the picture is read, so that one the decoder left unwritten is found.
        const auto* row = static_cast<const std::uint8_t*>(pixels.Scan0);
        unsigned sum = 0;
        for (UINT y = 0; y < pixels.Height; ++y, row += pixels.Stride) {
            for (UINT x = 0; x < pixels.Width * 4; ++x) sum += row[x];
        }
        if (sum == 0xFFFFFFFFu) std::abort();  // keeps the reads
        bitmap->UnlockBits(&pixels);
    }
    bitmap->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzzing::InputFile("B00001.jpg");
    if (!fuzzing::WriteInput(path, data, size)) return 0;
    DecodeAndRead(path, CSize(-1, -1));
    // Odd in both sides, and smaller than all but the tiniest photos.
    DecodeAndRead(path, CSize(7, 5));
    return 0;
}
