/*
 * Tests the volume helpers: parsing of the kernel's mount table text, mapping a file-system type
 * and source to a numeric code, replacing volume discovery with a folder list from QHVLIB_VOLUMES,
 * and deciding from a sysfs-like tree whether a block device spins. The last test builds that tree
 * in a temporary folder, so no real hardware is read.
 */
#include "qhvlib/Volumes.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

TEST(Volumes, MountInfoLines) {
    // Fields are mount id, parent id, major:minor, root, mount point, options, optional fields, a
    // lone "-", type, source and super options; "bad line" is dropped, leaving three entries.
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
    // The third line is a bind mount, whose root field is the subfolder that was mounted.
    EXPECT_EQ(m[2].root, "/home/x");
}

// The kernel separates the fields with single blanks and writes every byte of a path as it
// is, except blank, tab, line feed and backslash, which it writes as \ooo.
TEST(Volumes, MountInfoFieldsAndEscapes) {
    struct Case {
        const char* what;
        std::string line;
        std::string root, mountPoint, fsType, source;
    };
    // Carriage return, vertical tab and form feed arrive unescaped and must be kept as raw bytes
    // inside the field.
    const Case cases[] = {
        {"carriage return", "40 28 8:17 / /media/u/a\rb rw - vfat /dev/sdb1 rw\n", "/", "/media/u/a\rb",
         "vfat", "/dev/sdb1"},
        {"vertical tab and form feed", "40 28 8:17 /x\vy /mnt/p\fq rw,relatime - ext4 /dev/sdb1 rw\n",
         "/x\vy", "/mnt/p\fq", "ext4", "/dev/sdb1"},
        {"escaped blank, tab, line feed, backslash",
         "40 28 8:17 / /mnt/a\\040b\\011c\\012d\\134e rw - ext4 /dev/sdb\\0401 rw\n", "/",
         "/mnt/a b\tc\nd\\e", "ext4", "/dev/sdb 1"},
        {"escape at the very end", "40 28 8:17 / /mnt/end\\040 rw - ext4 /dev/sdb1 rw\n", "/", "/mnt/end ",
         "ext4", "/dev/sdb1"},
        {"backslash not followed by three octal digits",
         "40 28 8:17 / /mnt/a\\9b\\04 rw - ext4 /dev/sdb1 rw\n", "/", "/mnt/a\\9b\\04", "ext4", "/dev/sdb1"},
        {"several optional fields", "40 28 8:17 / /m rw shared:5 master:2 unbindable - xfs /dev/sdb1 rw\n",
         "/", "/m", "xfs", "/dev/sdb1"},
        {"empty source", "40 28 8:17 / /m rw - ext4  rw,size=1k\n", "/", "/m", "ext4", ""},
        {"last line without line feed", "40 28 8:17 / /m rw - ext4 /dev/sdb1 rw", "/", "/m", "ext4",
         "/dev/sdb1"},
    };
    // Every case uses device 8:17, so the numbers are checked against constants.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto m = qhv::ParseMountInfo(c.line);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].root, c.root);
        EXPECT_EQ(m[0].mountPoint, c.mountPoint);
        EXPECT_EQ(m[0].fsType, c.fsType);
        EXPECT_EQ(m[0].source, c.source);
        EXPECT_EQ(m[0].major, 8u);
        EXPECT_EQ(m[0].minor, 17u);
    }
    // An empty text, a line without the "-" separator, a device field that is not major:minor, and
    // a separator with nothing after it all yield no entry.
    for (const char* bad : {"", "40 28 8:17 / /m rw ext4 /dev/sdb1 rw\n",
                            "40 28 x / /m rw - ext4 /dev/sdb1 rw\n", "40 28 8:17 / /m rw -\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(qhv::ParseMountInfo(bad).empty());
    }
}

TEST(Volumes, FileSystemCodes) {
    struct Case {
        const char* type;
        const char* source;
        int code;
    };
    // Codes as asserted: 1 for ext4, btrfs and xfs, 2 for vfat, exfat and fuseblk, 3 for jfs, and
    // 0 for memory, pseudo, overlay, network, sshfs and squashfs mounts.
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
    // The list is colon-separated; the relative entry and the missing folder are dropped, and the
    // trailing slash after a is removed, leaving exactly two volumes.
    const std::string list = a.path() + "/:" + b.path() + ":relative:/does/not/exist";
    setenv("QHVLIB_VOLUMES", list.c_str(), 1);
    const auto volumes = qhv::DiscoverVolumes();
    // Unset before any assertion, so a failing check cannot leave the override in place for later
    // tests.
    unsetenv("QHVLIB_VOLUMES");
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].mountPath, a.path());
    EXPECT_EQ(volumes[1].mountPath, b.path());
    // Needs the temporary folder to sit on a file system that maps to a code from 1 to 3.
    EXPECT_GE(volumes[0].fileSystem, 1);
    EXPECT_LE(volumes[0].fileSystem, 3);
}

// The rotational flag is believed only for a disk that is not on a virtual bus or of a
// virtual model; a mapped device spins when one of its parts does.
TEST(Volumes, SpinningDisks) {
    testing_support::TempDir sys("sysfs");
    // Writes the rotational flag with a trailing line feed, plus the vendor and model only when
    // given, and returns the device's full path under the fake tree.
    auto disk = [&](const std::string& path, const char* rotational, const char* vendor = nullptr,
                    const char* model = nullptr) {
        sys.WriteFile(path + "/queue/rotational", std::string(rotational) + "\n");
        if (vendor) sys.WriteFile(path + "/device/vendor", vendor);
        if (model) sys.WriteFile(path + "/device/model", model);
        return sys / path;
    };
    // The vendor is padded with blanks, as the kernel pads it; this disk must still count as
    // spinning.
    const std::string sda =
        disk("devices/pci0000:00/0000:00:17.0/ata1/host0/block/sda", "1", "ATA     ", "WDC WD40EFRX-68N");
    const std::string ssd =
        disk("devices/pci0000:00/0000:00:17.0/ata2/host1/block/sdb", "0", "ATA", "Samsung");
    // A virtio disk, a QEMU model, a disk on VMBUS and a Xen vbd all claim rotational 1, yet none
    // counts as spinning.
    const std::string vda = disk("devices/pci0000:00/0000:00:02.0/virtio1/block/vda", "1", "0x1af4");
    const std::string qemu =
        disk("devices/pci0000:00/0000:00:05.0/host2/block/sdc", "1", "QEMU    ", "QEMU HARDDISK");
    const std::string hyperv =
        disk("devices/LNXSYSTM:00/VMBUS:00/host3/block/sdd", "1", "Msft", "Virtual Disk");
    const std::string xen = disk("devices/vbd-51712/block/xvda", "1");
    const std::string nvme = disk("devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1", "0");
    // A mapped device has rotational 1 of its own and a slaves folder with one link per part,
    // named after the part's last path component.
    auto mapped = [&](const std::string& name, std::initializer_list<std::string> parts) {
        const std::string path = disk("devices/virtual/block/" + name, "1");
        sys.MakeDir("devices/virtual/block/" + name + "/slaves");
        for (const std::string& part : parts)
            EXPECT_EQ(symlink(part.c_str(), (path + "/slaves/" + part.substr(part.rfind('/') + 1)).c_str()),
                      0);
        return path;
    };
    // dm-0 sits on an SSD and a spinning disk, so it spins; dm-1 sits only on a virtual disk, so
    // its own flag of 1 is not believed.
    const std::string onSpinning = mapped("dm-0", {ssd, sda});
    const std::string onVirtual = mapped("dm-1", {vda});
    const std::string stacked = mapped("dm-2", {onSpinning});

    EXPECT_TRUE(qhv::IsSpinningDisk(sda));
    EXPECT_FALSE(qhv::IsSpinningDisk(ssd));
    EXPECT_FALSE(qhv::IsSpinningDisk(vda));
    EXPECT_FALSE(qhv::IsSpinningDisk(qemu));
    EXPECT_FALSE(qhv::IsSpinningDisk(hyperv));
    EXPECT_FALSE(qhv::IsSpinningDisk(xen));
    EXPECT_FALSE(qhv::IsSpinningDisk(nvme));
    // A path with no sysfs entries gives false.
    EXPECT_FALSE(qhv::IsSpinningDisk(sys / "devices/nowhere"));
    EXPECT_TRUE(qhv::IsSpinningDisk(onSpinning));
    EXPECT_FALSE(qhv::IsSpinningDisk(onVirtual));
    // dm-2's only part is dm-0, so the slaves are followed through more than one level.
    EXPECT_TRUE(qhv::IsSpinningDisk(stacked));
}
