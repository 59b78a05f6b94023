// The suggestion module's start-up and one screen change, next to their bare counterparts in the
// same run: constructing the module on a title photo and a series of photos against a one-by-one
// libjpeg-turbo decode of the same files (into fresh memory per photo, and into one buffer reused),
// and an upper tap up to the presented activity frame
// against one plain copy of a 480 x 640 frame.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SuperLibraries/KelDirectDraw/KelDirectDrawGraphics.h"
#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "WindowsMobileLibraries/KelModules/KelVamoraModule.h"
#include "app/VamoraMessages.h"
#include "platform/com/classes.h"
#include "platform/core/clock.h"
#include "platform/win/win.h"
#include "tests/support/DisplayFixture.h"
#include "tests/support/ContentFiles.h"
#include "tests/support/images/image_files.h"

namespace {

struct SeriesKind {
    int count;
    int width;
    int height;
};

// A photo-like picture with grain, so that the decoder has real work.
std::vector<std::uint8_t> PhotoLikeJpeg(int width, int height) {
    return testsupport::EncodeJpeg(testsupport::Pattern(width, height, 8));
}

// One content folder per kind of series, made once per process.
const testsupport::ContentFolder& Series(const SeriesKind& kind) {
    static std::map<std::string, std::unique_ptr<testsupport::ContentFolder>> folders;
    const std::string key =
        std::to_string(kind.count) + "x" + std::to_string(kind.width) + "x" + std::to_string(kind.height);
    auto& folder = folders[key];
    if (!folder) {
        folder = std::make_unique<testsupport::ContentFolder>();
        const auto jpeg = PhotoLikeJpeg(kind.width, kind.height);
        for (int n = 1; n <= kind.count; ++n) {
            folder->Bytes("B" + IntText5(n).ToUtf8() + ".jpg", std::string(jpeg.begin(), jpeg.end()));
            folder->Bytes("B" + IntText5(n).ToUtf8() + ".txt", "Aktivitet " + std::to_string(n));
        }
        folder->Bytes("TitlePhoto.Jpg", std::string(jpeg.begin(), jpeg.end()));
    }
    return *folder;
}

// The display over a 480 x 640 device screen, as the view makes it.
struct Display {
    Display() {
        platform::UseManualClock();
        platform::com::RegisterPlatformClasses();
        windows = std::make_unique<testsupport::FrameAndView>(CSize(480, 640), CRect(0, 0, 480, 640));
        bool ok = false;
        display = std::make_unique<CKelDirectDrawGraphics>(Front, CSize(480, 640), &windows->viewWnd, &ok);
    }
    std::unique_ptr<testsupport::FrameAndView> windows;
    std::unique_ptr<CKelDirectDrawGraphics> display;
};

void SetLabel(benchmark::State& state, const SeriesKind& kind) {
    state.SetLabel(std::to_string(kind.count) + " photos of " + std::to_string(kind.width) + "x" +
                   std::to_string(kind.height));
    state.SetItemsProcessed(state.iterations() * kind.count);
}

void BM_StartSeries(benchmark::State& state, SeriesKind kind) {
    const auto& content = Series(kind);
    Display display;
    for (auto _ : state) {
        auto module =
            std::make_unique<CKelVamoraModule>(&display.windows->viewWnd, display.display.get(), content.Folder());
        if (module->m_nCount != kind.count) state.SkipWithError("the series did not load");
        // The start-up is the construction; the photos are let go outside the timing.
        state.PauseTiming();
        module.reset();
        state.ResumeTiming();
    }
    SetLabel(state, kind);
}

std::vector<std::filesystem::path> SeriesFiles(const testsupport::ContentFolder& content, const SeriesKind& kind) {
    std::vector<std::filesystem::path> files{content.Path() / "TitlePhoto.Jpg"};
    for (int n = 1; n <= kind.count; ++n) files.push_back(content.Path() / ("B" + IntText5(n).ToUtf8() + ".jpg"));
    return files;
}

std::vector<unsigned char> ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A JPEG's bytes and the size of its decoded picture in blue, green, red, alpha.
struct BareJpeg {
    std::vector<unsigned char> bytes;
    int width = 0;
    int height = 0;
    std::size_t pixelBytes() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4; }
};

BareJpeg ReadJpeg(tjhandle handle, const std::filesystem::path& file) {
    BareJpeg jpeg{ReadAll(file)};
    int subsampling = 0, colourspace = 0;
    tjDecompressHeader3(handle, jpeg.bytes.data(), jpeg.bytes.size(), &jpeg.width, &jpeg.height, &subsampling,
                        &colourspace);
    return jpeg;
}

// The same files (the title photo and the series) read and decoded one after the other with
// libjpeg-turbo on one core, each into memory of its own that is handed back to the system after
// the photo: what a new process pays for each photo it decodes.
void BM_BareDecodeSeries(benchmark::State& state, SeriesKind kind) {
    const auto files = SeriesFiles(Series(kind), kind);
    tjhandle handle = tjInitDecompress();
    for (auto _ : state) {
        for (const auto& file : files) {
            const BareJpeg jpeg = ReadJpeg(handle, file);
            void* pixels = mmap(nullptr, jpeg.pixelBytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (pixels == MAP_FAILED) {
                state.SkipWithError("no memory");
                break;
            }
            tjDecompress2(handle, jpeg.bytes.data(), jpeg.bytes.size(), static_cast<unsigned char*>(pixels), jpeg.width,
                          0, jpeg.height, TJPF_BGRA, 0);
            benchmark::DoNotOptimize(pixels);
            munmap(pixels, jpeg.pixelBytes());
        }
    }
    tjDestroy(handle);
    SetLabel(state, kind);
}

// The decode's own cost: the same files decoded one after the other into one buffer, already in
// use, for every photo.
void BM_BareDecodeReusedBuffer(benchmark::State& state, SeriesKind kind) {
    const auto files = SeriesFiles(Series(kind), kind);
    tjhandle handle = tjInitDecompress();
    std::vector<unsigned char> buffer;
    for (auto _ : state) {
        for (const auto& file : files) {
            const BareJpeg jpeg = ReadJpeg(handle, file);
            if (buffer.size() < jpeg.pixelBytes()) {
                state.PauseTiming();
                buffer.assign(jpeg.pixelBytes(), 1);  // touched before the timing
                state.ResumeTiming();
            }
            tjDecompress2(handle, jpeg.bytes.data(), jpeg.bytes.size(), buffer.data(), jpeg.width, 0, jpeg.height,
                          TJPF_BGRA, 0);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    tjDestroy(handle);
    SetLabel(state, kind);
}

constexpr SeriesKind kSmall{50, 640, 480};
constexpr SeriesKind kLarge{30, 4000, 3000};
// Wall-clock time: the start-up may use every core. The CPU column is the work of every thread of
// the process, which sets the start's work beside the floor's however much of the machine it got.
BENCHMARK_CAPTURE(BM_StartSeries, 50x640x480, kSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_BareDecodeSeries, 50x640x480, kSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_BareDecodeReusedBuffer, 50x640x480, kSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_StartSeries, 30x12MP, kLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_BareDecodeSeries, 30x12MP, kLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_BareDecodeReusedBuffer, 30x12MP, kLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// An upper tap on the title screen up to the activity frame on the screen, the photo 12 MP.
void BM_TapToFrame(benchmark::State& state) {
    const auto& content = Series({1, 4000, 3000});
    Display display;
    CKelVamoraModule module(&display.windows->viewWnd, display.display.get(), content.Folder());
    module.Paint();
    MSG msg{};
    for (auto _ : state) {
        module.OnTap(0, 240, 100);
        module.Paint();
        state.PauseTiming();
        module.OnTap(0, 240, 500);  // back to the title state for the next round
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(msg);
}
BENCHMARK(BM_TapToFrame)->Unit(benchmark::kMicrosecond);

// One frame of the 480 x 640 screen copied plainly.
void BM_BareCopy(benchmark::State& state) {
    std::vector<std::uint32_t> from(480 * 640, 0x00FFB4B4);
    std::vector<std::uint32_t> to(480 * 640);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
