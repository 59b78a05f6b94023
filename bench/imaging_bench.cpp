// Photo loading next to its limit, on the same 12-megapixel JPEG (4000 x 3000, photo-like with
// grain, quality 90, 4:2:0): the imaging factory's whole road (read the file, check the header,
// decode into the bitmap, lock it) against a bare tjDecompress2 into a BGRA buffer. The bare
// decode gets a fresh buffer each time, as every load needs memory of its own; a variant that
// reuses one buffer shows what fresh memory costs.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/imaging/imaging.h"
#include "bench/bench_photo.h"

namespace {

using benchphoto::kBytes;
using benchphoto::kHeight;
using benchphoto::kWidth;
using benchphoto::Photo;
using benchphoto::ThePhoto;

void BareDecode(benchmark::State& state, bool freshBuffer) {
    const Photo& photo = ThePhoto();
    if (!photo.ok()) {
        state.SkipWithError("could not make the photo");
        return;
    }
    tjhandle tj = tjInitDecompress();
    std::unique_ptr<std::uint8_t[]> reused(freshBuffer ? nullptr : new std::uint8_t[kBytes]);
    for (auto _ : state) {
        std::unique_ptr<std::uint8_t[]> fresh(freshBuffer ? new std::uint8_t[kBytes] : nullptr);
        std::uint8_t* out = freshBuffer ? fresh.get() : reused.get();
        if (tjDecompress2(tj, photo.bytes().data(), static_cast<unsigned long>(photo.bytes().size()), out, kWidth, 0,
                          kHeight, TJPF_BGRA, 0) != 0) {
            state.SkipWithError(tjGetErrorStr2(tj));
            break;
        }
        benchmark::DoNotOptimize(out[kBytes - 1]);
    }
    tjDestroy(tj);
}

void BM_BareDecode12MP(benchmark::State& state) { BareDecode(state, true); }
BENCHMARK(BM_BareDecode12MP)->Unit(benchmark::kMillisecond);

void BM_BareDecode12MPReusedBuffer(benchmark::State& state) { BareDecode(state, false); }
BENCHMARK(BM_BareDecode12MPReusedBuffer)->Unit(benchmark::kMillisecond);

void BM_DecodeBitmap12MP(benchmark::State& state) {
    const Photo& photo = ThePhoto();
    platform::imaging::RegisterImagingFactory();
    IImagingFactory* factory = nullptr;
    if (!photo.ok() || FAILED(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                               reinterpret_cast<void**>(&factory)))) {
        state.SkipWithError("no photo or no factory");
        return;
    }
    const CString name = CString::FromUtf8(photo.path());
    for (auto _ : state) {
        IImage* image = nullptr;
        IBitmapImage* bitmap = nullptr;
        BitmapData data{};
        if (FAILED(factory->CreateImageFromFile(name, &image)) ||
            FAILED(factory->CreateBitmapFromImage(image, 0, 0, PixelFormat32bppARGB, InterpolationHintDefault, &bitmap)) ||
            FAILED(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data))) {
            state.SkipWithError("decode failed");
            if (bitmap) bitmap->Release();
            if (image) image->Release();
            break;
        }
        benchmark::DoNotOptimize(static_cast<std::uint8_t*>(data.Scan0)[kBytes - 1]);
        bitmap->UnlockBits(&data);
        bitmap->Release();
        image->Release();
    }
    factory->Release();
}
BENCHMARK(BM_DecodeBitmap12MP)->Unit(benchmark::kMillisecond);

}  // namespace
