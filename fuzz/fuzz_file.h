// What the fuzz targets share: the input written to a file of its own, since the program reads
// its content from files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzing {

inline std::string g_folder;  // made at the first input, removed with the file at exit
inline std::string g_path;

// A file in a folder of this process, rewritten for every input. In memory where there is such
// a file system: a file rewritten on disk at every input waits for the disk.
inline const std::string& InputFile(const char* name) {
    if (g_folder.empty()) {
        char shm[] = "/dev/shm/vamora-fuzz-XXXXXX";
        char tmp[] = "/tmp/vamora-fuzz-XXXXXX";
        const char* made = ::mkdtemp(shm);
        if (!made) made = ::mkdtemp(tmp);
        g_folder = made ? made : "/tmp";
        std::atexit([] {
            if (!g_path.empty()) ::unlink(g_path.c_str());
            ::rmdir(g_folder.c_str());
        });
    }
    g_path = g_folder + "/" + name;
    return g_path;
}

inline bool WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace fuzzing
