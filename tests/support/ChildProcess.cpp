/*
 * Starts a program as a child with an edited copy of this process's environment, then lets a test
 * read its piped output line by line, wait for its end and read what went to the output file. argv
 * and envp are built before fork, so the child only moves descriptors and calls execve. m_status
 * is set once the child is reaped, and Wait, Running and the destructor check it so the child is
 * reaped only once.
 */
#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const EnvChanges& env, Io io) {
    // A map, so a name given twice keeps its last value and is added only once.
    std::map<std::string, const char*> overrides;
    for (const auto& [name, value] : env) overrides[name] = value;
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Inherited entries whose name is overridden are dropped, whether the override sets or
        // removes it; an entry without '=' is compared whole.
        if (!overrides.contains(entry.substr(0, entry.find('=')))) environment.push_back(entry);
    }
    for (const auto& [name, value] : overrides) {
        // A null value leaves the name out, so the child does not see it at all.
        if (value) environment.push_back(name + "=" + value);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    platform::UniqueFd inRead, inWrite, outRead, outWrite;
    if (io == Io::Pipes) {
        int in[2], out[2];
        // On failure the constructor returns before fork, leaving m_pid at -1, so Wait returns
        // nothing and Running returns false.
        if (pipe2(in, O_CLOEXEC) != 0) return;
        inRead.reset(in[0]);
        inWrite.reset(in[1]);
        if (pipe2(out, O_CLOEXEC) != 0) return;
        outRead.reset(out[0]);
        outWrite.reset(out[1]);
    } else {
        inRead.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    const std::string filePath = m_dir / "output";
    // Opened before fork so the child inherits it; O_CLOEXEC keeps the parent's copies out of the
    // new program, while the descriptors made by dup2 do not carry the flag.
    const platform::UniqueFd file(open(filePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    m_pid = fork();
    if (m_pid == 0) {
        dup2(inRead.get(), STDIN_FILENO);
        dup2(io == Io::Pipes ? outWrite.get() : file.get(), STDOUT_FILENO);
        dup2(file.get(), STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        // _exit rather than exit, so the forked copy runs none of the parent's exit handlers; 127
        // marks a failed execve.
        _exit(127);
    }
    // Only these ends stay open in the parent, and the others close when the constructor ends. So
    // the child sees end of input after CloseStdin, and ReadLine sees end of output once the child
    // closes its side.
    m_stdin = std::move(inWrite);
    m_stdout = std::move(outRead);
}

ChildProcess::~ChildProcess() {
    // A child already reaped by Wait is left alone.
    if (m_pid > 0 && !m_status) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

std::string ChildProcess::Output() const {
    return ReadFile(m_dir / "output");
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    if (!m_stdout) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Whole lines already buffered are returned without reading; for example, a pending "a\nb"
        // gives "a" and keeps "b".
        const size_t newline = m_pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_pending.substr(0, newline);
            m_pending.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{m_stdout.get(), POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(m_stdout.get(), buffer, sizeof(buffer));
        // At end of output, a last line without a newline stays in m_pending and is not returned.
        if (n == 0) return std::nullopt;
        if (n > 0) m_pending.append(buffer, static_cast<size_t>(n));
    }
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_status) {
        int status = 0;
        // WNOHANG returns 0 while the child runs, so the loop checks every 5 ms until the
        // deadline.
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_status = status;
            break;
        }
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_status;
}

// A zero timeout makes one check, which also reaps a child that has already ended.
bool ChildProcess::Running() {
    return m_pid > 0 && !Wait(std::chrono::milliseconds(0));
}

int ExitCode(const std::optional<int>& status) {
    // For example, a child that called exit(3) gives 3, and one killed by a signal gives -1.
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

} // namespace testing_support
