// What a play of a 30 MB sound costs the caller (finding the file and checking its header; the
// worker reads it later, and headless it is never read), next to reading that file once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/sound/sound.h"

namespace {

namespace stdfs = std::filesystem;

void Le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// A 16-bit stereo 44.1 kHz WAV of about 30 MB (three minutes), made once and removed at exit.
class BigSound {
public:
    BigSound() {
        std::string pattern = stdfs::temp_directory_path() / "vamora-sound-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        m_root = pattern;
        path = (m_root / "Big.wav").string();
        const std::uint32_t data = 30u * 1024 * 1024;
        std::string head = "RIFF";
        Le(head, 36 + data, 4);
        head += "WAVEfmt ";
        Le(head, 16, 4);
        Le(head, 1, 2);
        Le(head, 2, 2);
        Le(head, 44100, 4);
        Le(head, 44100 * 4, 4);
        Le(head, 4, 2);
        Le(head, 16, 2);
        head += "data";
        Le(head, data, 4);
        std::ofstream out(path, std::ios::binary);
        out << head;
        const std::vector<char> block(1 << 20, 3);
        for (std::uint32_t i = 0; i < data / block.size(); ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    ~BigSound() { stdfs::remove_all(m_root); }
    std::string path;

private:
    stdfs::path m_root;
};

const BigSound& Big() {
    static BigSound big;
    return big;
}

void BM_PlaySoundBigFile(benchmark::State& state) {
    setenv("VAMORA_BACKEND", "headless", 1);  // the caller's share alone
    const CString path = CString::FromUtf8(Big().path);
    for (auto _ : state) benchmark::DoNotOptimize(PlaySoundW(path, nullptr, SND_ASYNC));
}
BENCHMARK(BM_PlaySoundBigFile)->Unit(benchmark::kMicrosecond);

void BM_ReadBigFile(benchmark::State& state) {
    std::vector<char> bytes(stdfs::file_size(Big().path));
    for (auto _ : state) {
        std::ifstream in(Big().path, std::ios::binary);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ReadBigFile)->Unit(benchmark::kMicrosecond);

}  // namespace
