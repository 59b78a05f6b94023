// Memory for pixels or a file's bytes: a decoded bitmap's, a display surface's, a photo file read
// whole.
//
// Fresh memory costs a page fault per 4 KiB page on first touch. Blocks of 32 MiB and more (a
// 12-megapixel bitmap is 48 MB) therefore get a mapping of their own, aligned to 2 MiB and marked
// for huge pages, which takes the faults down to a few dozen; where the host has huge pages turned
// off the mark is simply ignored. Blocks from 256 KiB (a screen-sized picture) are carved out of
// shared 64 MiB regions marked the same way, and a block given back is kept for the next of its
// size, so a series of kept pictures does not pay a fault per page either; a block over 4 MiB
// given back hands its pages back to the system. Under the sanitizers those blocks come from the
// heap, which keeps its bounds checks. Smaller blocks come from the ordinary heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class RawMemory {
public:
    // Null data() when the memory cannot be had. Not zero-filled unless asked for; a mapping of
    // its own comes zeroed from the kernel anyway.
    explicit RawMemory(std::size_t bytes, bool zeroed = false);
    ~RawMemory();
    RawMemory(const RawMemory&) = delete;
    RawMemory& operator=(const RawMemory&) = delete;

    std::uint8_t* data() const { return m_data; }

private:
    std::uint8_t* m_data = nullptr;
    void* m_mapping = nullptr;  // set when the memory is a mapping of its own
    std::size_t m_mappedBytes = 0;
    std::size_t m_arenaBytes = 0;  // set when the memory is a block of the shared regions
};

}  // namespace platform
