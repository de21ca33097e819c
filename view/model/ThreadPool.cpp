/*
 * Runs one parallel loop at a time on worker threads plus the caller. ParallelFor publishes the
 * task, count and a new round under m_mutex and wakes the workers; every thread claims indices in
 * TakeSlices, and the caller returns once all slices finish and no worker remains in the round.
 */
#include "view/model/ThreadPool.h"

#include "platform/ThreadAltStack.h"

namespace {
// Set while a slice runs, so a nested ParallelFor runs inline rather than waiting on its own pool.
thread_local bool tInsideTask = false;
}

ThreadPool::ThreadPool(unsigned threads) {
    if (threads == 0) threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    // The caller counts as one thread: threads 4 starts three workers.
    m_threads.reserve(threads - 1);
    for (unsigned i = 1; i < threads; ++i)
        m_threads.emplace_back([this] {
            platform::ThreadAltStack altStack; // a stack overflow still reaches the crash handler
            Run();
        });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads) t.join();
}

void ThreadPool::TakeSlices(std::unique_lock<std::mutex>& lock) {
    while (m_next < m_count) {
        const size_t i = m_next++;
        const auto* task = m_task;
        // Unlocked so other threads claim indices meanwhile.
        lock.unlock();
        tInsideTask = true;
        (*task)(i);
        tInsideTask = false;
        lock.lock();
        ++m_finished;
    }
}

void ThreadPool::Run() {
    uint64_t seen = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Comparing rounds keeps a worker out of a round it already left.
        m_wake.wait(lock, [&] { return m_stop || m_round != seen; });
        if (m_stop) return;
        seen = m_round;
        ++m_busyThreads;
        TakeSlices(lock);
        --m_busyThreads;
        if (m_finished == m_count && m_busyThreads == 0) m_done.notify_all();
    }
}

void ThreadPool::ParallelFor(size_t count, const std::function<void(size_t)>& task) {
    if (count == 0) return;
    if (tInsideTask || m_threads.empty() || count == 1) {
        for (size_t i = 0; i < count; ++i) task(i);
        return;
    }
    std::lock_guard call(m_callMutex);
    std::unique_lock lock(m_mutex);
    m_task = &task;
    m_count = count;
    m_next = 0;
    m_finished = 0;
    ++m_round;
    m_wake.notify_all();
    TakeSlices(lock);
    // Every slice done and every thread out of this round: the task outlives all its uses.
    m_done.wait(lock, [&] { return m_finished == m_count && m_busyThreads == 0; });
    m_task = nullptr;
    m_count = 0;
    m_next = 0;
}
