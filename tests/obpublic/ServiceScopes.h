/*
 * Test guards for process-wide service settings, plus a millisecond stopwatch. Each guard sets its
 * global in the constructor and clears it in the destructor; StopFlagScope only clears. Copying is
 * deleted, so each setting is undone exactly once. Nesting two guards of one kind would clear the
 * outer setting when the inner one ends.
 */
#pragma once

#include "obpublic/Hooks.h"
#include "obpublic/HttpClient.h"

#include <chrono>
#include <string>

namespace testing_support {

// Process-wide settings of the services, each undone when its scope ends.
struct StopFlagScope {
    StopFlagScope() = default;
    StopFlagScope(const StopFlagScope&) = delete;
    StopFlagScope& operator=(const StopFlagScope&) = delete;
    // A test raises the stop flag itself; this guard only lowers it again.
    ~StopFlagScope() { obpublic::SetServicesStopping(false); }
};

struct TestCaScope {
    explicit TestCaScope(const std::string& file) { obpublic::SetTestCaFile(file); }
    TestCaScope(const TestCaScope&) = delete;
    TestCaScope& operator=(const TestCaScope&) = delete;
    ~TestCaScope() { obpublic::SetTestCaFile({}); }
};

struct FetchHookScope {
    explicit FetchHookScope(obpublic::FetchFunction hook) { obpublic::SetFetchHook(std::move(hook)); }
    FetchHookScope(const FetchHookScope&) = delete;
    FetchHookScope& operator=(const FetchHookScope&) = delete;
    ~FetchHookScope() { obpublic::SetFetchHook({}); }
};

// Milliseconds since construction.
class Stopwatch {
public:
    long long ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     m_start)
            .count();
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace testing_support
