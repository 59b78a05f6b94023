// Uploads: a photo or a recording sent by the page, its name never used, its kind told by its
// bytes, its size and length checked before it is decoded or stored.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>

#include "tools/vamora-studio/error.h"
#include "tools/vamora-studio/files.h"
#include "tools/vamora-studio/studio.h"

namespace vamora_studio {

// A file sent, as it was streamed to a private folder: never held whole in memory.
struct Upload {
    std::string path;
    std::uint64_t bytes = 0;
};

// A multipart form's fields (small, in memory) and files (on disk, in folder).
struct Form {
    std::map<std::string, std::string> fields;
    std::map<std::string, Upload> files;
    std::unique_ptr<TempFolder> folder;
    std::string Field(const std::string& name) const;
    // The file sent under name, or nothing when none or an empty one was sent.
    const Upload* File(const std::string& name) const;
};

// Reads a multipart form as it arrives: each file written to a private folder, the fields kept,
// at most fieldBytes of them. read is the HTTP library's multipart reader: it calls header at
// each part and data with its bytes. A file name that holds a folder is refused.
using PartHeader = std::function<bool(const std::string& name, const std::string& filename)>;
using PartData = std::function<bool(const char* data, std::size_t size)>;
std::optional<Error> ReadForm(const std::function<bool(PartHeader, PartData)>& read, std::size_t fieldBytes, Form& form);

// The photo under a name of the studio's own, in the folder it was streamed to; path names it.
std::optional<Error> KeepPhoto(const Upload& u, const Limits& limits, std::string& path);
// The recording likewise, and its length checked; length, when given, is set to it in seconds.
std::optional<Error> KeepRecording(const Upload& u, const Limits& limits, std::string& path,
                                   double* length = nullptr);

// One upload at a time: a phone that sends many is told so, and nothing waits in memory.
class UploadSlot {
public:
    UploadSlot(std::atomic<int>& count, int most) : m_count(count), m_held(++count <= most) {}
    ~UploadSlot() { --m_count; }
    UploadSlot(const UploadSlot&) = delete;
    UploadSlot& operator=(const UploadSlot&) = delete;
    bool Held() const { return m_held; }

private:
    std::atomic<int>& m_count;
    bool m_held;
};

}  // namespace vamora_studio
