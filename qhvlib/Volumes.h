#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qhv {

struct Volume {
    std::string mountPath; // bytes, no trailing '/' except for "/"
    std::u16string path;   // the same, through the file-name codec
    std::u16string label;
    std::string fsType;
    int fileSystem = 0; // 1, 2 or 3 (see qhvlib.h)
    uint64_t totalSize = 0;
    dev_t device = 0;
    bool spinning = false; // on a disk whose reads wait for its head to move
};

// One line of /proc/self/mountinfo, as far as volume discovery needs it.
struct MountEntry {
    unsigned major = 0, minor = 0;
    std::string root;       // the mounted subtree of the file system ("/" unless a bind mount)
    std::string mountPoint; // unescaped
    std::string fsType;
    std::string source;
};

std::vector<MountEntry> ParseMountInfo(const std::string& text);
// 1, 2 or 3 for a file system worth listing, 0 for pseudo, network and volatile ones.
int FileSystemCode(const std::string& fsType, const std::string& source);

// Whether the disk at a sysfs device folder (resolved, such as
// /sys/devices/pci0000:00/.../block/sda) spins.
bool IsSpinningDisk(const std::string& disk, int depth = 0);

// The volumes of this machine: QHVLIB_VOLUMES (folders separated by ':') when set, else
// the local block-device file systems that are mounted, each device once.
std::vector<Volume> DiscoverVolumes();

} // namespace qhv
