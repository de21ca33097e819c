#pragma once

// Small file systems and bind mounts made in a child process with a mount namespace of its
// own, so nothing is mounted for the rest of the system; and the inode flags only root sets.

#include "tests/support/ForkAlone.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

inline constexpr int kNoMounts = 77;

// Runs body in a child that may mount; its expectations are printed there and decide the
// exit status. kNoMounts when this process may not mount. The caller must be the process's
// only thread (testing_support::ForkAlone).
inline int InOwnMounts(const std::function<bool()>& mountThem, const std::function<void()>& body) {
    const pid_t child = testing_support::ForkAlone();
    if (child < 0) return 2;
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !mountThem())
            _exit(kNoMounts);
        body();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

inline bool MountSmall(const std::string& at, const char* size) {
    const std::string options = std::string("size=") + size;
    return mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Sets or clears an inode flag (FS_APPEND_FL, FS_IMMUTABLE_FL): root, on a file system that
// has it.
inline bool SetFlag(const std::string& path, int flag, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | flag : flags & ~flag;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

#define EXPECT_CHILD_OK(result)                                                                              \
    do {                                                                                                     \
        const int r = (result);                                                                              \
        if (r == kNoMounts) GTEST_SKIP() << "no mount namespace for this user";                              \
        EXPECT_EQ(r, 0) << "see the child's output above";                                                   \
    } while (0)
