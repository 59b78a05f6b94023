#include "platform/core/raw_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace platform {
namespace {
constexpr std::size_t kHugePage = 2u << 20;
constexpr std::size_t kPage = 4096;
// glibc's largest threshold for mapping a block by itself: larger blocks get a mapping of their
// own.
constexpr std::size_t kOwnMappingFrom = 32u << 20;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Blocks from this size up to kOwnMappingFrom (a screen-sized picture is 0.7 to 1.2 MB) come
// from regions marked for huge pages: a series of kept pictures then costs a few dozen faults
// instead of one per 4 KiB page. Under the sanitizers the heap keeps its bounds checks.
constexpr std::size_t kArenaFrom = kSanitized ? kOwnMappingFrom : 256u << 10;
constexpr std::size_t kRegion = 64u << 20;
// A block larger than this given back is a whole picture that was only passing through (a title
// photo decoded at full size to take its caption, then kept at its place's size): its pages go
// back to the system, and only its place in the region is kept for the next block of its size.
constexpr std::size_t kResidentWhenGivenUpTo = 4u << 20;

// A mapping aligned to a huge page and marked for huge pages; null when none can be had.
std::uint8_t* MapHuge(std::size_t bytes, void*& mapping, std::size_t& mapped) {
    // One huge page more than asked for, so that the memory can start on a huge-page boundary.
    const std::size_t length = bytes + kHugePage;
    void* m = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    mapping = m;
    mapped = length;
    const auto start = (reinterpret_cast<std::uintptr_t>(m) + kHugePage - 1) & ~(kHugePage - 1);
    auto* data = reinterpret_cast<std::uint8_t*>(start);
    ::madvise(data, bytes, MADV_HUGEPAGE);
    return data;
}

// Carves page-rounded blocks out of huge-page regions. A block given back is kept for the next
// one of its size; regions stay for the process's life (pictures are kept for the whole run, and
// a series loaded again reuses their blocks).
class Arena {
public:
    std::uint8_t* Take(std::size_t bytes, bool& fresh) {
        std::lock_guard lock(m_mutex);
        auto& spare = m_free[bytes];
        if (!spare.empty()) {
            std::uint8_t* p = spare.back();
            spare.pop_back();
            fresh = false;
            return p;
        }
        if (m_left < bytes) {
            void* mapping = nullptr;
            std::size_t mapped = 0;
            std::uint8_t* region = MapHuge(kRegion, mapping, mapped);
            if (!region) return nullptr;
            m_next = region;
            m_left = kRegion;
        }
        std::uint8_t* p = m_next;
        m_next += bytes;
        m_left -= bytes;
        fresh = true;
        return p;
    }
    void Give(std::uint8_t* p, std::size_t bytes) {
        if (bytes > kResidentWhenGivenUpTo) ::madvise(p, bytes, MADV_DONTNEED);
        std::lock_guard lock(m_mutex);
        m_free[bytes].push_back(p);
    }

private:
    std::mutex m_mutex;
    std::map<std::size_t, std::vector<std::uint8_t*>> m_free;
    std::uint8_t* m_next = nullptr;
    std::size_t m_left = 0;
};

Arena& TheArena() {
    static Arena* arena = new Arena;  // never destroyed: blocks may be given back during exit
    return *arena;
}

}  // namespace

RawMemory::RawMemory(std::size_t bytes, bool zeroed) {
    if (bytes >= kOwnMappingFrom) {
        m_data = MapHuge(bytes, m_mapping, m_mappedBytes);
        if (m_data) return;
    } else if (bytes >= kArenaFrom) {
        const std::size_t rounded = (bytes + kPage - 1) & ~(kPage - 1);
        bool fresh = false;
        m_data = TheArena().Take(rounded, fresh);
        if (m_data) {
            m_arenaBytes = rounded;
            if (zeroed && !fresh) std::memset(m_data, 0, bytes);
            return;
        }
    }
    // calloc knows when fresh memory is zero already and then leaves its pages untouched.
    m_data = static_cast<std::uint8_t*>(zeroed ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1));
}

RawMemory::~RawMemory() {
    if (m_mapping) {
        ::munmap(m_mapping, m_mappedBytes);
    } else if (m_arenaBytes) {
        TheArena().Give(m_data, m_arenaBytes);
    } else {
        std::free(m_data);
    }
}

}  // namespace platform
