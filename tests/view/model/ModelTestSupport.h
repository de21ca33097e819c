/*
 * Helpers for the model tests. They load rows on the calling thread, read names and paths under
 * the model's row mutex, count the worker's jobs through the model's onJob callback, and build
 * options with a short merge window. Tests call LoadNow or Start before reading, and they make a
 * JobWatch before the jobs it must count begin.
 */
#pragma once

#include "platform/Numbers.h"
#include "platform/Utf.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Waits.h"
#include "tests/view/model/FakeEngine.h"
#include "view/model/ResultModel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Loads on the calling thread, as the worker would.
inline void LoadNow(ResultModel& model, int volume = -1) {
    // Passes the model's current generation with the volume; -1 loads every drive.
    model.LoadVolumeRows(volume, model.generation());
}

inline std::vector<std::string> VisibleNames(const ResultModel& model) {
    std::lock_guard lock(model.rowMutex());
    std::vector<std::string> names;
    // Names come in list order; callers sort when order does not matter.
    for (uint32_t r : model.visible()) names.push_back(WideToUtf8(model.RowName(r)));
    return names;
}

inline std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

inline std::vector<std::string> VisiblePaths(const ResultModel& model) {
    std::lock_guard lock(model.rowMutex());
    std::vector<std::string> paths;
    for (uint32_t r : model.visible()) paths.push_back(WideToUtf8(model.GetFullPath(r)));
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Counts the worker's jobs and waits for them. The counts live as long as the model's
// callback, so a job that ends after the watch is gone (a watch made after its model goes
// first) finds them still there.
class JobWatch {
public:
    explicit JobWatch(ResultModel& model) : m_state(std::make_shared<State>()) {
        // The callback holds its own share of the state, not the watch, so it outlives the watch.
        model.onJob = [state = m_state](ResultModel::Job job) {
            std::lock_guard lock(state->mutex);
            ++state->counts[static_cast<int>(job)];
            state->condition.notify_all();
        };
    }
    int Count(ResultModel::Job job) {
        std::lock_guard lock(m_state->mutex);
        return m_state->counts[static_cast<int>(job)];
    }
    int Total() {
        std::lock_guard lock(m_state->mutex);
        const int* counts = m_state->counts;
        // The sum of all four slots of counts.
        return counts[0] + counts[1] + counts[2] + counts[3];
    }
    bool WaitFor(ResultModel::Job job, int count,
                 std::chrono::milliseconds timeout = testing_support::kStateWait) {
        std::unique_lock lock(m_state->mutex);
        // The predicate guards against spurious wakeups and against a count reached before the
        // wait began. Returns false on timeout.
        return m_state->condition.wait_for(lock, timeout,
                                           [&] { return m_state->counts[static_cast<int>(job)] >= count; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable condition;
        int counts[4] = {};
    };
    std::shared_ptr<State> m_state;
};

inline ResultModel::Options FastOptions(unsigned threads = 2) {
    ResultModel::Options o;
    o.mergeWindow = std::chrono::milliseconds(5);
    o.threads = threads;
    return o;
}
