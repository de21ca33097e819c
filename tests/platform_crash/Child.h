#pragma once

#include "tests/support/ChildProcess.h"

#include <string>
#include <vector>

namespace testing_support {

// The helper program built beside the test program.
std::string HelperPath();

// The helper as a child process with piped standard input and output.
class Child : public ChildProcess {
public:
    explicit Child(const std::vector<std::string>& args, const EnvChanges& env = {})
        : ChildProcess(HelperPath(), args, env, Io::Pipes) {}

    // Standard error.
    std::string Stderr() const { return Output(); }
};

} // namespace testing_support
