#pragma once

#include <chrono>
#include <thread>

namespace testing_support {

// How long a test waits for a state it needs before it gives up: far above the normal time,
// as a loaded machine may take many seconds to map a window, finish a load or answer a
// request. A wait that succeeds ends as soon as the state holds, so only a failing test
// pays for it.
inline constexpr std::chrono::milliseconds kStateWait = std::chrono::seconds(60);

// Runs until the condition holds or kStateWait (or the given time) is up, checking every step.
template <typename Fn>
bool PollUntil(Fn done, std::chrono::milliseconds timeout = kStateWait,
               std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// PollUntil for states that follow each other quickly, such as a worker's jobs.
template <typename Fn> bool WaitUntil(Fn done, std::chrono::milliseconds timeout = kStateWait) {
    return PollUntil(done, timeout, std::chrono::milliseconds(1));
}

} // namespace testing_support
