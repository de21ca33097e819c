#include "qhvlib/Volumes.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Volumes, MountInfoLines) {
    const std::string text = "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                             "40 28 8:17 / /media/u/My\\040Disk rw shared:5 - vfat /dev/sdb1 rw\n"
                             "41 28 254:0 /home/x /mnt/bind rw - ext4 /dev/vda rw\n"
                             "bad line\n";
    const auto m = qhv::ParseMountInfo(text);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].mountPoint, "/");
    EXPECT_EQ(m[1].mountPoint, "/media/u/My Disk");
    EXPECT_EQ(m[1].fsType, "vfat");
    EXPECT_EQ(m[1].major, 8u);
    EXPECT_EQ(m[1].minor, 17u);
    EXPECT_EQ(m[2].root, "/home/x");
}

TEST(Volumes, FileSystemCodes) {
    struct Case {
        const char* type;
        const char* source;
        int code;
    };
    const Case cases[] = {
        {"ext4", "/dev/sda1", 1},      {"btrfs", "/dev/nvme0n1p2", 1}, {"xfs", "/dev/sdc", 1},
        {"vfat", "/dev/sdb1", 2},      {"exfat", "/dev/sdb1", 2},      {"fuseblk", "/dev/sdb1", 2},
        {"jfs", "/dev/sdd", 3},        {"tmpfs", "tmpfs", 0},          {"proc", "proc", 0},
        {"overlay", "overlay", 0},     {"nfs4", "srv:/x", 0},          {"fuse.sshfs", "u@h:", 0},
        {"squashfs", "/dev/loop3", 0}, {"cgroup2", "cgroup2", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(qhv::FileSystemCode(c.type, c.source), c.code) << c.type;
}

TEST(Volumes, ChosenFoldersReplaceDiscovery) {
    testing_support::TempDir a("vola"), b("volb");
    const std::string list = a.path() + "/:" + b.path() + ":relative:/does/not/exist";
    setenv("QHVLIB_VOLUMES", list.c_str(), 1);
    const auto volumes = qhv::DiscoverVolumes();
    unsetenv("QHVLIB_VOLUMES");
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].mountPath, a.path());
    EXPECT_EQ(volumes[1].mountPath, b.path());
    EXPECT_GE(volumes[0].fileSystem, 1);
    EXPECT_LE(volumes[0].fileSystem, 3);
}
