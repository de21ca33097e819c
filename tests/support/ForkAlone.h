#pragma once

#include <cstddef>
#include <sys/types.h>

// Tests whose children run test code after a fork. A child has only the forking thread, and a
// lock another thread held at the fork (the allocator's, under AddressSanitizer, while a
// thread starts) stays held in it for good: its next allocation or thread may never return.
// So such a test runs in a process with no thread but its own, and makes whatever starts
// threads (a model's pool, a move's copy) only in the child.

namespace testing_support {

// The threads of this process, the caller's included.
size_t ThreadCount();

enum class Alone { Here, RanElsewhere, SkippedElsewhere };

// Here when this process has no thread but the caller, as when ctest runs each test in a
// process of its own. Otherwise (earlier tests of this process left threads behind) the
// current test runs again alone in a fresh process of this program, whose output is shown
// and whose failure fails it here.
Alone AloneInItsProcess();

// fork() once the caller is the process's only thread (waiting for threads that are ending);
// otherwise it fails the test and returns -1.
pid_t ForkAlone();

} // namespace testing_support

// The first statement of a test that forks children that run test code.
#define RUN_ALONE_IN_ITS_PROCESS()                                                                           \
    switch (testing_support::AloneInItsProcess()) {                                                          \
    case testing_support::Alone::Here:                                                                       \
        break;                                                                                               \
    case testing_support::Alone::RanElsewhere:                                                               \
        return;                                                                                              \
    case testing_support::Alone::SkippedElsewhere:                                                           \
        GTEST_SKIP() << "skipped in a process of its own";                                                   \
    }
