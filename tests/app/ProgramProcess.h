#pragma once

#include "tests/support/TempDir.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

// The real program as a child process, with its standard output and error in a file and
// its debug log switched on. A child still running at destruction is killed.
class ProgramProcess {
public:
    // env: variables to set, or with a null value to remove; later entries win.
    explicit ProgramProcess(const std::vector<std::string>& args = {},
                            const std::vector<std::pair<std::string, const char*>>& env = {});
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t pid() const { return m_pid; }
    std::string Output() const;
    // Waits until the output holds the text.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) const;
    // The wait status; nothing when the child did not end in time.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    bool Running();

private:
    TempDir m_dir{"hopprog"};
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
};

// The exit code of a status from Wait, or -1 when the child did not exit normally.
int ExitCode(const std::optional<int>& status);

// Runs until the condition holds or the time is up, checking every 20 ms.
template <typename Fn> bool PollUntil(Fn done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Output of a shell command (xdotool), "" when it fails.
std::string Command(const std::string& command);

} // namespace testing_support
