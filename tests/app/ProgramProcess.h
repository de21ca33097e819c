#pragma once

#include "tests/support/ChildProcess.h"

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

// The real program as a child process, with its standard output and error in a file and
// its debug log switched on. When the case has failed, what the program wrote is printed as
// it goes.
class ProgramProcess : public ChildProcess {
public:
    explicit ProgramProcess(const std::vector<std::string>& args = {}, const EnvChanges& env = {});
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // Waits until the output holds the text.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) const;
};

// Output of a shell command (xdotool), "" when it fails.
std::string Command(const std::string& command);

} // namespace testing_support
