#include "view/model/FaultAhead.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace {

// One huge page: the unit the kernel clears at a time for the large arrays, and short
// enough that Stop waits little.
constexpr size_t kStep = size_t(2) << 20;

} // namespace

// Touches each page without changing a byte: a locked add of zero reads and writes back
// the same value at once, so a store of a writer's to the same place is neither lost nor
// torn. A fault taken this way holds only its own area's lock, where MADV_POPULATE_WRITE
// holds the address space's for reading and so stalls every thread that maps or unmaps
// meanwhile (the UI thread at start: its first frame came 30 to 90 ms later). It also
// works on kernels without MADV_POPULATE_WRITE (before 5.14).
void FaultAhead::FaultIn(void* from, size_t bytes) {
    auto* page = reinterpret_cast<std::byte*>(reinterpret_cast<uintptr_t>(from) & ~uintptr_t(4095));
    auto* end = static_cast<std::byte*>(from) + bytes;
    for (; page < end; page += 4096)
        asm volatile("lock addl $0, %0" : "+m"(*reinterpret_cast<uint32_t*>(page)) : : "memory", "cc");
}

void FaultAhead::Start(std::vector<std::span<std::byte>> ranges, std::vector<std::span<std::byte>> later,
                       unsigned threads) {
    Stop();
    m_steps.clear();
    // Steps in the order the writer reaches them, all ranges filled at the same pace: by
    // their place within their range; the later ranges after all of them.
    struct Ordered {
        double at;
        Step step;
    };
    std::vector<Ordered> ordered;
    const size_t firstLater = ranges.size();
    ranges.insert(ranges.end(), later.begin(), later.end());
    for (size_t r = 0; r < ranges.size(); ++r) {
        const std::span<std::byte> range = ranges[r];
        const double base = r >= firstLater ? 1.0 : 0.0;
        if (range.empty()) continue;
        // Page-aligned within the range: the first page may be shared with what is written.
        const uintptr_t begin = reinterpret_cast<uintptr_t>(range.data()) & ~uintptr_t(4095);
        const uintptr_t end = reinterpret_cast<uintptr_t>(range.data() + range.size());
        for (uintptr_t at = begin; at < end;) {
            // Steps end on huge-page boundaries, so no two threads clear the same one.
            const uintptr_t stop = std::min(end, (at + kStep) & ~uintptr_t(kStep - 1));
            ordered.push_back({base + double(at - begin) / double(end - begin),
                               {reinterpret_cast<std::byte*>(at), static_cast<size_t>(stop - at)}});
            at = stop;
        }
    }
    if (ordered.empty()) return;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Ordered& a, const Ordered& b) { return a.at < b.at; });
    for (const Ordered& o : ordered) m_steps.push_back(o.step);
    m_next = 0;
    m_stop = false;
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(m_steps.size())));
    try {
        for (unsigned t = 0; t < threads; ++t) m_threads.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
        // Fewer threads, or none: the writer faults the rest itself.
    }
}

void FaultAhead::Stop() {
    m_stop = true;
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();
}

void FaultAhead::Run() {
    while (!m_stop.load(std::memory_order_relaxed)) {
        const size_t i = m_next.fetch_add(1, std::memory_order_relaxed);
        if (i >= m_steps.size()) return;
        FaultIn(m_steps[i].from, m_steps[i].bytes);
    }
}
