#include "tests/app/ProgramProcess.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

ProgramProcess::ProgramProcess(const std::vector<std::string>& args,
                               const std::vector<std::pair<std::string, const char*>>& env) {
    std::map<std::string, const char*> overrides{{"HOPVANE_DEBUG", "1"}};
    for (const auto& [name, value] : env) overrides[name] = value;
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!overrides.contains(entry.substr(0, entry.find('=')))) environment.push_back(entry);
    }
    for (const auto& [name, value] : overrides) {
        if (value) environment.push_back(name + "=" + value);
    }
    const std::string program = HOP_PROGRAM;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string outPath = m_dir / "output";
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    m_pid = fork();
    if (m_pid == 0) {
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (out >= 0) close(out);
}

ProgramProcess::~ProgramProcess() {
    if (m_pid > 0 && !m_reaped) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

std::string ProgramProcess::Output() const {
    return ReadFile(m_dir / "output");
}

bool ProgramProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) const {
    return PollUntil([&] { return Output().find(text) != std::string::npos; }, timeout);
}

std::optional<int> ProgramProcess::Wait(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) return std::nullopt;
    if (m_reaped) return m_status;
    const bool ended = PollUntil(
        [&] {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
            m_status = status;
            m_reaped = true;
            return true;
        },
        timeout);
    return ended ? std::optional<int>(m_status) : std::nullopt;
}

bool ProgramProcess::Running() {
    return m_pid > 0 && !Wait(std::chrono::milliseconds(0));
}

int ExitCode(const std::optional<int>& status) {
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::string Command(const std::string& command) {
    std::string output;
    if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
        if (pclose(p) != 0) output.clear();
    }
    return output;
}

} // namespace testing_support
