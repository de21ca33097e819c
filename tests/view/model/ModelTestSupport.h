#pragma once

#include "platform/Numbers.h"
#include "platform/Utf.h"
#include "tests/support/LogCapture.h"
#include "tests/view/model/FakeEngine.h"
#include "view/model/ResultModel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Loads on the calling thread, as the worker would.
inline void LoadNow(ResultModel& model, int volume = -1) {
    model.LoadVolumeRows(volume, model.generation());
}

inline std::vector<std::string> VisibleNames(const ResultModel& model) {
    std::lock_guard lock(model.rowMutex());
    std::vector<std::string> names;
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

// Counts the worker's jobs and waits for them.
class JobWatch {
public:
    explicit JobWatch(ResultModel& model) {
        model.onJob = [this](ResultModel::Job job) {
            std::lock_guard lock(m_mutex);
            ++m_counts[static_cast<int>(job)];
            m_condition.notify_all();
        };
    }
    int Count(ResultModel::Job job) {
        std::lock_guard lock(m_mutex);
        return m_counts[static_cast<int>(job)];
    }
    int Total() {
        std::lock_guard lock(m_mutex);
        return m_counts[0] + m_counts[1] + m_counts[2] + m_counts[3];
    }
    bool WaitFor(ResultModel::Job job, int count, int timeoutMs = 10000) {
        std::unique_lock lock(m_mutex);
        return m_condition.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return m_counts[static_cast<int>(job)] >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    int m_counts[4] = {};
};

inline ResultModel::Options FastOptions(unsigned threads = 2) {
    ResultModel::Options o;
    o.mergeWindow = std::chrono::milliseconds(5);
    o.threads = threads;
    return o;
}
