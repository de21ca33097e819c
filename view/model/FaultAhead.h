#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <thread>
#include <vector>

// Faults in the pages of memory a writer is about to fill, on threads of their own. A load
// writes its rows and names from the start of arrays reserved for them; each first touch of
// a fresh page costs the writer a fault that clears it (on a virtual machine about half of
// the load's time). The threads take the ranges in 2 MB steps in the order the writer
// reaches them, so they keep ahead of it. Pages the writer reaches first are simply skipped.
//
// Every range must stay mapped where it is until Stop returns: stop before an array grows
// (growing may move it) and before it shrinks or is freed.
class FaultAhead {
public:
    FaultAhead() = default;
    ~FaultAhead() { Stop(); }
    FaultAhead(const FaultAhead&) = delete;
    FaultAhead& operator=(const FaultAhead&) = delete;

    // The ranges first, together, then those of later (what the writer needs after them).
    void Start(std::vector<std::span<std::byte>> ranges, std::vector<std::span<std::byte>> later = {},
               unsigned threads = 2);
    // Returns once no thread touches the ranges any more.
    void Stop();
    bool running() const { return !m_threads.empty(); }

    // Faults in the pages of [from, from + bytes) for writing, keeping what they hold; safe
    // while another thread writes there.
    static void FaultIn(void* from, size_t bytes);

private:
    struct Step {
        std::byte* from;
        size_t bytes;
    };
    void Run();

    std::vector<Step> m_steps;
    std::atomic<size_t> m_next{0};
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};
