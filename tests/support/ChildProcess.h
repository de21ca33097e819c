#pragma once

#include "platform/UniqueFd.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waits.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

// Variables to set ("NAME", "value") or, with a null value, to remove; later entries win.
using EnvChanges = std::vector<std::pair<std::string, const char*>>;

// A program started as a child process with this process's environment changed as given.
// Standard error goes to a file; standard input and output are pipes (Io::Pipes) or
// /dev/null and the same file (Io::File). A child still running at destruction is killed.
class ChildProcess {
public:
    enum class Io { Pipes, File };

    ChildProcess(const std::string& program, const std::vector<std::string>& args, const EnvChanges& env,
                 Io io);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // What went to the file.
    std::string Output() const;
    // The next line of the piped standard output without its newline; nothing on timeout
    // or at its end.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    void CloseStdin() { m_stdin.reset(); }
    // The wait status; nothing when the child did not end in time.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    bool Running();

private:
    TempDir m_dir{"hopchild"};
    pid_t m_pid = -1;
    platform::UniqueFd m_stdin;
    platform::UniqueFd m_stdout;
    std::string m_pending;
    std::optional<int> m_status; // once reaped
};

// The exit code of a status from Wait, or -1 when the child did not exit normally.
int ExitCode(const std::optional<int>& status);

} // namespace testing_support
