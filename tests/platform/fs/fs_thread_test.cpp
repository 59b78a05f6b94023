// Content lookups from several threads while the folder changes under them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/fs/fs.h"

namespace {

namespace stdfs = std::filesystem;

TEST(ResolvePathThreads, LookupsFromManyThreadsWhileTheFolderChanges) {
    std::string pattern = stdfs::temp_directory_path() / "vamora-fs-threads-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const stdfs::path root = pattern;
    // 100000 + n with its leading digit cut off gives five digits, so n = 7 makes "00007" and the
    // file B00007.jpg.
    for (int n = 1; n <= 40; ++n) {
        std::ofstream(root / ("B" + std::to_string(100000 + n).substr(1) + ".jpg")) << "x";
    }
    const auto wide = [&](const std::string& name) { return CString::FromUtf8((root / name).string()); };

    std::atomic<bool> writing{true};
    std::atomic<int> wrong{0};
    // The writer creates and removes Extra0 to Extra6.wav 200 times, changing the root folder
    // while the readers look things up.
    std::thread writer([&] {
        for (int round = 0; round < 200; ++round) {
            const stdfs::path extra = root / ("Extra" + std::to_string(round % 7) + ".wav");
            std::ofstream(extra) << "x";
            stdfs::remove(extra);
        }
        writing = false;
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            // Each reader keeps going while the writer runs, and in any case for at least 50
            // rounds.
            for (int i = 0; writing || i < 50; ++i) {
                const int n = 1 + (i + t) % 40;
                const std::string number = std::to_string(100000 + n).substr(1);
                // A case-changed request for a file that is always present must always find it
                // under its on-disk name. The .wav name never exists, so finding it also counts as
                // wrong.
                if (platform::fs::ResolvePath(wide("b" + number + ".JPG")) != (root / ("B" + number + ".jpg")).string())
                    ++wrong;
                if (platform::fs::ResolvePath(wide("B" + number + ".wav"))) ++wrong;
                // Present or not at this moment, but never another file.
                const std::string extra = "Extra" + std::to_string(i % 7) + ".wav";
                const std::optional<std::string> found =
                    platform::fs::ResolvePath(wide("EXTRA" + std::to_string(i % 7) + ".WAV"));
                if (found && *found != (root / extra).string()) ++wrong;
            }
        });
    }
    writer.join();
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
    // Once the threads finish, no Extra file remains, so this must be a miss. A file created
    // afterwards must then be found at once.
    EXPECT_EQ(platform::fs::ResolvePath(wide("extra0.wav")), std::nullopt);
    std::ofstream(root / "Extra0.wav") << "x";
    EXPECT_EQ(platform::fs::ResolvePath(wide("extra0.wav")), (root / "Extra0.wav").string());
    stdfs::remove_all(root);
}

}  // namespace
