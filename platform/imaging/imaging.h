// The handheld's imaging service: an imaging factory, made through COM, that decodes image files
// into 32-bit bitmaps.
//
// Provided: CoCreateInstance of CLSID_ImagingFactory for IID_IImagingFactory (after
// RegisterImagingFactory); CreateImageFromFile (JPEG through libjpeg-turbo: baseline,
// progressive, greyscale, CMYK converted; PNG through libpng), file names found through the
// content lookup that ignores letter case; CreateBitmapFromImage in PixelFormat32bppARGB (bytes
// B, G, R, A; images without transparency get alpha 255) at the image's native size, or at any
// other size by nearest pixel, the pixels a stretching blit of the native bitmap would give (the
// interpolation hint is not looked at); GetSize, GetPixelFormatID, LockBits/UnlockBits on the
// bitmap. A factory may be used by several threads at once; it keeps the buffers its resized
// decodes used and reuses them until it is released. Failures: E_OUTOFMEMORY when memory runs
// out, E_FAIL for a file that cannot be read or decoded.
//
// A decoder's limits make a hostile file fail to load rather than exhaust memory: more than 64
// megapixels (64 x 2^20 pixels) or a side above 16384, checked from the header before anything
// is allocated; more than 100 progressive scans; more than 256 MiB of coefficients, which the
// decoder of a progressive file holds for its whole picture (such decodes also wait for each
// other to stay within 256 MiB together); a file above 256 MiB. A JPEG over the
// size limits is decoded at the largest of libjpeg-turbo's reduced scales (7/8 to 1/8) that
// brings it within them, and is then an image of that size; a PNG over them is refused. Damaged data fails too:
// any libjpeg warning (a file cut short, a missing end marker, a corrupt segment) or libpng error.
//
// Not provided: smoothing interpolation, converting bitmaps, other pixel formats, GIF, BMP, TIFF, encoders,
// image properties, decoding from streams or memory, colour profiles and gamma. Images and
// bitmaps answer QueryInterface for IUnknown only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/com/com.h"
#include "platform/core/wintypes.h"

using PixelFormat = DWORD;
using PixelFormatID = PixelFormat;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;

constexpr UINT ImageLockModeRead = 0x0001;
constexpr UINT ImageLockModeWrite = 0x0002;

enum InterpolationHint { InterpolationHintDefault = 0 };

struct BitmapData {
    UINT Width;
    UINT Height;
    LONG Stride;
    PixelFormatID PixelFormat;
    void* Scan0;
    UINT_PTR Reserved;
};

// {327ABDA8-072B-11D3-9D7B-0000F81EF32E}
constexpr CLSID CLSID_ImagingFactory = {0x327ABDA8, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
// {327ABDA7-072B-11D3-9D7B-0000F81EF32E}
constexpr IID IID_IImagingFactory = {0x327ABDA7, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

struct IImage : IUnknown {
    // The image's own size in pixels.
    virtual HRESULT GetImageSize(SIZE* size) = 0;

protected:
    ~IImage() = default;
};

struct IBitmapImage : IUnknown {
    virtual HRESULT GetSize(SIZE* size) = 0;
    virtual HRESULT GetPixelFormatID(PixelFormatID* format) = 0;
    // rect null: the whole bitmap. The data points into the bitmap's own memory until UnlockBits.
    virtual HRESULT LockBits(const RECT* rect, UINT flags, PixelFormatID format, BitmapData* data) = 0;
    virtual HRESULT UnlockBits(const BitmapData* data) = 0;

protected:
    ~IBitmapImage() = default;
};

struct IImagingFactory : IUnknown {
    // Opens and checks the file; the pixels are decoded by CreateBitmapFromImage.
    virtual HRESULT CreateImageFromFile(LPCWSTR fileName, IImage** image) = 0;
    // width and height 0: the image's native size; otherwise sampled by nearest pixel to that size.
    virtual HRESULT CreateBitmapFromImage(IImage* image, UINT width, UINT height, PixelFormatID format,
                                          InterpolationHint hint, IBitmapImage** bitmap) = 0;

protected:
    ~IImagingFactory() = default;
};

namespace platform::imaging {
// Registers the imaging factory with COM; calling it again is harmless. The program's entry and
// the tests register it with the platform's other classes (platform::com::RegisterPlatformClasses).
void RegisterImagingFactory();
// Why the last load on this thread (CreateImageFromFile or CreateBitmapFromImage) failed, in
// plain words for a person; empty when it did not fail, or when the file is simply not there.
std::string LastLoadFailure();
// Puts every pixel that is not opaque over white, as a pictogram on paper is seen, and makes it
// opaque: blue, green, red, alpha bytes, `pixels` of them. Opaque pixels stay as they are.
void OverWhite(std::uint8_t* bgra, std::size_t pixels);
}  // namespace platform::imaging
