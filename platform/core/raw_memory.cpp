#include "platform/core/raw_memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace platform {
namespace {
constexpr std::size_t kHugePage = 2u << 20;
// glibc's largest threshold for mapping a block by itself; smaller blocks (and every test
// picture, which keeps the sanitizers' bounds checks on the decoders' writes) use the heap.
constexpr std::size_t kOwnMappingFrom = 32u << 20;
}  // namespace

RawMemory::RawMemory(std::size_t bytes, bool zeroed) {
    if (bytes >= kOwnMappingFrom) {
        // One huge page more than asked for, so that the pixels can start on a huge-page boundary.
        const std::size_t length = bytes + kHugePage;
        void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping != MAP_FAILED) {
            m_mapping = mapping;
            m_mappedBytes = length;
            const auto start = (reinterpret_cast<std::uintptr_t>(mapping) + kHugePage - 1) & ~(kHugePage - 1);
            m_data = reinterpret_cast<std::uint8_t*>(start);
            ::madvise(m_data, bytes, MADV_HUGEPAGE);
            return;
        }
    }
    // calloc knows when fresh memory is zero already and then leaves its pages untouched.
    m_data = static_cast<std::uint8_t*>(zeroed ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1));
}

RawMemory::~RawMemory() {
    if (m_mapping) {
        ::munmap(m_mapping, m_mappedBytes);
    } else {
        std::free(m_data);
    }
}

}  // namespace platform
