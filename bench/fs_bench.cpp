// A content lookup that finds nothing (an absent caption, the end of the series, the "B" sound
// test at every play) next to the bare stat of the same missing path, in folders of 100 and
// 10,000 files. Also a lookup by another letter case, and a miss in a folder changed so recently
// that its index is read again at every lookup.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "platform/core/cstring.h"
#include "platform/fs/fs.h"

namespace {

namespace stdfs = std::filesystem;

std::string Numbered(const char* prefix, long n, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%05ld%s", prefix, n, extension);
    return name;
}

// One folder per size, made once and removed at exit.
class Folders {
public:
    ~Folders() {
        for (const auto& [count, root] : m_roots) stdfs::remove_all(root);
    }
    const stdfs::path& Of(long count) {
        auto found = m_roots.find(count);
        if (found != m_roots.end()) return found->second;
        std::string pattern = stdfs::temp_directory_path() / "vamora-fs-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        const stdfs::path root = pattern;
        for (long n = 1; n <= count; ++n) std::ofstream(root / Numbered("B", n, ".jpg")) << "x";
        // A content folder is old when the program runs; an index read within 2 s of the
        // folder's last change is read again at the next lookup.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        return m_roots.emplace(count, root).first->second;
    }

private:
    std::map<long, stdfs::path> m_roots;
};

Folders& TheFolders() {
    static Folders folders;
    return folders;
}

void BM_LookupMiss(benchmark::State& state) {
    const stdfs::path root = TheFolders().Of(state.range(0));
    const CString asked = CString::FromUtf8((root / Numbered("B", 4711, ".wav")).string());
    for (auto _ : state) benchmark::DoNotOptimize(platform::fs::ResolvePath(asked));
}
BENCHMARK(BM_LookupMiss)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_BareStat(benchmark::State& state) {
    const stdfs::path root = TheFolders().Of(state.range(0));
    const std::string missing = (root / Numbered("B", 4711, ".wav")).string();
    struct stat st {};
    for (auto _ : state) benchmark::DoNotOptimize(::stat(missing.c_str(), &st));
}
BENCHMARK(BM_BareStat)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_LookupOtherCase(benchmark::State& state) {
    const stdfs::path root = TheFolders().Of(state.range(0));
    const CString asked = CString::FromUtf8((root / Numbered("b", 42, ".JPG")).string());
    for (auto _ : state) benchmark::DoNotOptimize(platform::fs::ResolvePath(asked));
}
BENCHMARK(BM_LookupOtherCase)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Every lookup reads the folder's names again (their folded forms are kept from the last read).
void BM_LookupMissJustChanged(benchmark::State& state) {
    const stdfs::path root = TheFolders().Of(state.range(0));
    const CString asked = CString::FromUtf8((root / Numbered("B", 4711, ".wav")).string());
    platform::fs::SetUntrustedSpanMs(1'000'000'000);
    for (auto _ : state) benchmark::DoNotOptimize(platform::fs::ResolvePath(asked));
    platform::fs::SetUntrustedSpanMs(2000);
}
BENCHMARK(BM_LookupMissJustChanged)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
