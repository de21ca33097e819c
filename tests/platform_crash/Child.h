#pragma once

#include "tests/support/TempDir.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace testing_support {

// The helper program built beside the test program.
std::string HelperPath();

// A child process of the helper with piped standard input and output; standard error goes
// to a file. A child still running at destruction is killed.
class Child {
public:
    // env: variables to set ("NAME", "value") or, with a null value, to remove; later
    // entries win.
    Child(const std::vector<std::string>& args,
          const std::vector<std::pair<std::string, const char*>>& env = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }
    // The next line of standard output without its newline; nothing on timeout or end.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    void CloseStdin();
    // The wait status; nothing when the child did not end in time (it is then killed).
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    std::string Stderr() const;

private:
    TempDir m_dir{"hopchild"};
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    std::string m_pending;
    bool m_reaped = false;
};

} // namespace testing_support
