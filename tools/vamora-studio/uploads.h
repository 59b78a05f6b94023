// Uploads: a photo or a recording sent by the page, its name never used, its kind told by its
// bytes, its size and length checked before it is decoded or stored.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "tools/vamora-studio/error.h"
#include "tools/vamora-studio/files.h"
#include "tools/vamora-studio/studio.h"

namespace vamora_studio {

struct Upload {
    std::string bytes;
    bool present = false;
};

// A multipart form's fields and files.
struct Form {
    std::map<std::string, std::string> fields;
    std::map<std::string, Upload> files;
    std::string Field(const std::string& name) const;
    const Upload* File(const std::string& name) const;
};

// The photo written to a private folder under a name of the studio's own; path names it.
std::optional<Error> KeepPhoto(const Upload& u, const Limits& limits, const TempFolder& tmp, std::string& path);
// The recording likewise, and its length checked; length, when given, is set to it in seconds.
std::optional<Error> KeepRecording(const Upload& u, const Limits& limits, const TempFolder& tmp, std::string& path,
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
