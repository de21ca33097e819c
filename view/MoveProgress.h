#pragma once

#include <atomic>
#include <cstdint>
#include <string>

typedef struct _GCancellable GCancellable;

// A move to another file system as the thread that copies and the window that shows it share
// it: how far the copy is, whether the user asked it to stop, whether the move has ended.
// Every member may be called from any thread.
class MoveProgress {
public:
    MoveProgress();
    ~MoveProgress();
    MoveProgress(const MoveProgress&) = delete;
    MoveProgress& operator=(const MoveProgress&) = delete;

    // The copy stops at its next megabyte, or once the part on its way to the disk is
    // written, and what it made is removed. Once the copy stands in the target's place it is
    // too late: the move ends as it would have.
    void Cancel();
    bool cancelled() const;
    GCancellable* cancellable() const { return m_cancellable; }

    void Report(uint64_t done, uint64_t total);
    uint64_t done() const { return m_done.load(std::memory_order_relaxed); }
    uint64_t total() const { return m_total.load(std::memory_order_relaxed); }

    // The mover's last word: nothing of the move runs any more.
    void Finish() { m_finished.store(true, std::memory_order_release); }
    bool finished() const { return m_finished.load(std::memory_order_acquire); }

private:
    GCancellable* m_cancellable;
    std::atomic<uint64_t> m_done{0};
    std::atomic<uint64_t> m_total{0};
    std::atomic<bool> m_finished{false};
};

// What the window says of the move.
struct MoveShown {
    std::u16string name;   // of the file moved
    std::u16string folder; // where it goes
};

// "12 MB / 3.0 GB": how far the copy is, in the list's size format.
std::u16string MoveAmountText(uint64_t done, uint64_t total);
