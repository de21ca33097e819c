// What the build, check and read of index images share. Internal to those files.
#pragma once

#include "qhvlib/Hash.h"
#include "qhvlib/IndexImage.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace qhv {

inline constexpr uint64_t Align8(uint64_t n) {
    return (n + 7) & ~uint64_t(7);
}

// What FileHeader::bodyHash holds: the tables' hash with the sum of the blocks' chunk hashes.
inline uint64_t BodyHash(uint64_t tables, uint64_t blocks) {
    const uint64_t both[2] = {tables, blocks};
    return Hash64::Of(both, sizeof both);
}

inline uintptr_t PageSize() {
    static const auto size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// A pass going forward through a streamed image: the pages ahead of it are mapped in some
// at a time (rather than one fault each), those it left behind are let go.
class IndexImage::PageWindow {
public:
    PageWindow(const IndexImage& image, const uint8_t* start, const uint8_t* end)
        : m_streamed(image.m_pages == Pages::Streamed), m_released(start), m_mapped(start), m_fetched(start),
          m_end(end) {}
    ~PageWindow() {
        if (m_streamed) Release(m_released, m_end);
    }

    // The pass reads at p now. The bytes a little ahead are asked for meanwhile: the blocks
    // come from memory (or the page cache), not the processor's caches. False when the
    // pages ahead lie past the end of a file cut shorter than its mapping.
    bool At(const uint8_t* p) {
        // A pass that skips stretches (one of several readers) asks only for what lies
        // ahead of where it reads.
        if (m_fetched < p) m_fetched = p - (reinterpret_cast<uintptr_t>(p) & 63);
        for (const uint8_t* ahead = std::min(m_end, p + kFetch); m_fetched < ahead; m_fetched += 64)
            __builtin_prefetch(m_fetched);
        if (!m_streamed) return true;
        if (p + kAhead > m_mapped && m_mapped < m_end) {
            const uintptr_t from = reinterpret_cast<uintptr_t>(m_mapped) & ~(PageSize() - 1);
            const uint8_t* to = std::min(m_end, p + 2 * kAhead);
            // Without MADV_POPULATE_READ (before Linux 5.14) pages come in as they are read.
            // EFAULT: a page lies past the file's end, where reading it would fault.
            if (madvise(reinterpret_cast<void*>(from),
                        static_cast<size_t>(reinterpret_cast<uintptr_t>(to) - from),
                        MADV_POPULATE_READ) != 0 &&
                errno == EFAULT)
                return false;
            m_mapped = to;
        }
        if (p - m_released >= static_cast<ptrdiff_t>(2 * kLag)) {
            Release(m_released, p - kLag);
            m_released = p - kLag;
        }
        return true;
    }

private:
    // Fetched 4 KiB ahead; mapped 1 MiB ahead at a time; the last 2 MiB read are kept (the
    // blocks of the folders a pass is in).
    static constexpr uint64_t kFetch = 4 << 10;
    static constexpr uint64_t kAhead = 1 << 20;
    static constexpr uint64_t kLag = 2 << 20;

    static void Release(const uint8_t* from, const uint8_t* to) {
        const uintptr_t first = (reinterpret_cast<uintptr_t>(from) + PageSize() - 1) & ~(PageSize() - 1);
        const uintptr_t last = reinterpret_cast<uintptr_t>(to) & ~(PageSize() - 1);
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }

    bool m_streamed;
    const uint8_t* m_released;
    const uint8_t* m_mapped;
    const uint8_t* m_fetched;
    const uint8_t* m_end;
};

} // namespace qhv
