// Test entry: every test program runs with HOME and the XDG folders pointed at a fresh
// temporary folder, so no test can read or change the real user's files.
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

testing_support::TempDir* g_home = nullptr;
pid_t g_homeOwner = 0;

// Also at std::exit, which death tests of the threadsafe style end with in a process of
// their own that made a home of its own; a child forked by a test leaves its parent's alone.
void RemoveHome() {
    if (getpid() == g_homeOwner) delete g_home;
}

} // namespace

int main(int argc, char** argv) {
    g_homeOwner = getpid();
    g_home = new testing_support::TempDir("hophome");
    std::atexit(RemoveHome);
    const std::string& h = g_home->path();
    const std::string run = h + "/run";
    mkdir(run.c_str(), 0700);
    setenv("HOME", h.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (h + "/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (h + "/.local/state").c_str(), 1);
    setenv("XDG_DATA_HOME", (h + "/.local/share").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    unsetenv("HOPVANE_DEBUG");
    unsetenv("QHVLIB_VOLUMES");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
