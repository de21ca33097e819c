#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads that, together with the caller, run the slices of one parallel
// loop at a time. Sorting and filtering millions of rows split their work through it.
class ThreadPool {
public:
    // threads counts the caller too; 0 means the machine's hardware threads.
    explicit ThreadPool(unsigned threads = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    unsigned size() const { return static_cast<unsigned>(m_threads.size()) + 1; }

    // Runs task(i) for every i in [0, count) and returns when all are done. Called from
    // inside a task it runs the loop on the calling thread alone.
    void ParallelFor(size_t count, const std::function<void(size_t)>& task);

private:
    void Run();
    void TakeSlices(std::unique_lock<std::mutex>& lock);

    std::vector<std::thread> m_threads;
    std::mutex m_callMutex; // one loop at a time
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(size_t)>* m_task = nullptr;
    size_t m_count = 0;
    size_t m_next = 0;
    size_t m_finished = 0;
    unsigned m_busyThreads = 0;
    uint64_t m_round = 0;
    bool m_stop = false;
};
