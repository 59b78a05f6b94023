// Memory for a bitmap's pixels or a file's bytes, not zero-filled: it is written in full before
// anything reads it.
//
// Fresh memory costs a page fault per 4 KiB page on first touch, and the C library maps every
// block above 32 MiB afresh (a 12-megapixel bitmap is 48 MB): thousands of faults, about a
// quarter of the decode. Such blocks therefore get a mapping of their own aligned to 2 MiB and
// marked for huge pages, which takes the faults down to a few dozen; where the host has huge
// pages turned off the mark is simply ignored. Smaller blocks come from the ordinary heap, which
// learns to reuse freed blocks of that size and then costs no faults at all.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::imaging {

class RawMemory {
public:
    // Null data() when the memory cannot be had.
    explicit RawMemory(std::size_t bytes);
    ~RawMemory();
    RawMemory(const RawMemory&) = delete;
    RawMemory& operator=(const RawMemory&) = delete;

    std::uint8_t* data() const { return m_data; }

private:
    std::uint8_t* m_data = nullptr;
    void* m_mapping = nullptr;  // set when the memory is a mapping of its own
    std::size_t m_mappedBytes = 0;
};

}  // namespace platform::imaging
