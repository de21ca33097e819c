#include "qhvlib/Volumes.h"

#include "platform/PathCodec.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qhv {
namespace {

// mountinfo separates its fields with one blank and writes a blank, tab, line feed or
// backslash inside a field as \ooo; any other byte stands as it is.
constexpr const char* kMountInfoSeparators = " \t";

std::string UnescapeOctal(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// udev writes unsafe bytes of a label as \xNN.
std::string UnescapeHex(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && HexDigit(s[i + 2]) >= 0 &&
            HexDigit(s[i + 3]) >= 0) {
            out.push_back(static_cast<char>(HexDigit(s[i + 2]) * 16 + HexDigit(s[i + 3])));
            i += 3;
            continue;
        }
        out.push_back(s[i]);
    }
    return out;
}

std::string ReadText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The disk below a block device: its sysfs folder, resolved, one level up for a partition.
std::string DiskOf(dev_t device) {
    char link[64];
    snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(device), minor(device));
    char real[PATH_MAX];
    if (!realpath(link, real)) return {};
    std::string disk = real;
    if (access((disk + "/partition").c_str(), F_OK) == 0) disk.erase(disk.rfind('/'));
    return disk;
}

std::u16string LabelOf(dev_t device) {
    DIR* dir = opendir("/dev/disk/by-label");
    if (!dir) return {};
    std::u16string label;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        struct stat st {};
        if (fstatat(dirfd(dir), e->d_name, &st, 0) != 0 || !S_ISBLK(st.st_mode)) continue;
        if (st.st_rdev == device) {
            label = platform::PathToWide(UnescapeHex(e->d_name));
            break;
        }
    }
    closedir(dir);
    return label;
}

uint64_t TotalSize(const std::string& path) {
    struct statvfs vfs {};
    if (statvfs(path.c_str(), &vfs) != 0) return 0;
    return static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
}

std::string TrimSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

void Finish(Volume& v) {
    v.path = platform::PathToWide(v.mountPath);
    v.totalSize = TotalSize(v.mountPath);
    const std::string disk = DiskOf(v.device);
    v.spinning = !disk.empty() && IsSpinningDisk(disk);
}

// The mount that holds a folder: the one with the longest mount point above it on its device.
const MountEntry* MountOf(const std::vector<MountEntry>& mounts, const std::string& folder, dev_t device) {
    const MountEntry* best = nullptr;
    for (const auto& m : mounts) {
        if (makedev(m.major, m.minor) != device) continue;
        const std::string& mp = m.mountPoint;
        const bool above =
            mp == "/" || folder == mp ||
            (folder.size() > mp.size() && folder.compare(0, mp.size(), mp) == 0 && folder[mp.size()] == '/');
        if (above && (!best || mp.size() > best->mountPoint.size())) best = &m;
    }
    return best;
}

std::vector<Volume> VolumesFromList(const std::string& list, const std::vector<MountEntry>& mounts) {
    std::vector<Volume> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t colon = list.find(':', start);
        if (colon == std::string::npos) colon = list.size();
        std::string folder = TrimSlashes(list.substr(start, colon - start));
        start = colon + 1;
        struct stat st {};
        if (folder.empty() || folder[0] != '/' || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        Volume v;
        v.mountPath = folder;
        v.device = st.st_dev;
        const MountEntry* m = MountOf(mounts, folder, st.st_dev);
        v.fsType = m ? m->fsType : std::string();
        const int code = m ? FileSystemCode(m->fsType, m->source) : 0;
        // A chosen folder is always listed; file systems outside the table are rebuilt
        // every run.
        v.fileSystem = code ? code : 3;
        Finish(v);
        out.push_back(std::move(v));
    }
    return out;
}

} // namespace

bool IsSpinningDisk(const std::string& disk, int depth) {
    // A device mapper or RAID device spins when one of its parts does.
    if (DIR* parts = opendir((disk + "/slaves").c_str())) {
        bool any = false, spinning = false;
        while (dirent* e = readdir(parts)) {
            if (e->d_name[0] == '.') continue;
            any = true;
            char real[PATH_MAX];
            if (depth < 4 && realpath((disk + "/slaves/" + e->d_name).c_str(), real) &&
                IsSpinningDisk(real, depth + 1))
                spinning = true;
        }
        closedir(parts);
        if (any) return spinning;
    }
    const std::string flag = ReadText((disk + "/queue/rotational").c_str());
    if (flag.empty() || flag[0] != '1') return false;
    // The flag is what the driver was told. Hypervisors leave it set on most virtual disks,
    // which sit on the host's SSDs and cache, and a walk held to a few threads there is
    // several times slower: a disk on a paravirtual bus or with a virtual model is taken
    // for one without seeks.
    for (const char* bus : {"/virtio", "/xen/", "/vbd-", "/VMBUS:", "/vmbus"})
        if (disk.find(bus) != std::string::npos) return false;
    const std::string model =
        ReadText((disk + "/device/vendor").c_str()) + ReadText((disk + "/device/model").c_str());
    for (const char* name : {"QEMU", "VMware", "Msft", "VBOX", "Virtual"})
        if (model.find(name) != std::string::npos) return false;
    return true;
}

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
    std::vector<MountEntry> out;
    std::vector<std::string_view> fields;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        // Split at each separator, never at runs of them: an empty source is a field too.
        // Every other byte, control characters included, belongs to its field.
        fields.clear();
        for (size_t from = 0;;) {
            const size_t at = line.find_first_of(kMountInfoSeparators, from);
            fields.push_back(
                line.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
            if (at == std::string_view::npos) break;
            from = at + 1;
        }
        // id, parent, device, root, mount point, options, optional fields, "-", type, source.
        size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        if (dash + 2 >= fields.size()) continue;
        MountEntry m;
        const std::string devno(fields[2]);
        if (sscanf(devno.c_str(), "%u:%u", &m.major, &m.minor) != 2) continue;
        m.root = UnescapeOctal(fields[3]);
        m.mountPoint = UnescapeOctal(fields[4]);
        m.fsType = UnescapeOctal(fields[dash + 1]);
        m.source = UnescapeOctal(fields[dash + 2]);
        out.push_back(std::move(m));
    }
    return out;
}

int FileSystemCode(const std::string& fsType, const std::string& source) {
    static const char* const kKept[] = {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs"};
    static const char* const kForeign[] = {"vfat", "exfat", "ntfs3", "ntfs", "msdos", "fuseblk"};
    // Read-only images and snapshots of packages: their files never change and are not the user's.
    static const char* const kNever[] = {"squashfs", "iso9660", "udf", "erofs", "cramfs"};
    for (const char* t : kKept)
        if (fsType == t) return 1;
    for (const char* t : kForeign)
        if (fsType == t) return 2;
    for (const char* t : kNever)
        if (fsType == t) return 0;
    // Anything else counts only when it sits on a block device; that leaves out proc, tmpfs,
    // overlay, network and FUSE file systems.
    if (source.rfind("/dev/", 0) == 0 && fsType.rfind("fuse", 0) != 0) return 3;
    return 0;
}

std::vector<Volume> DiscoverVolumes() {
    const std::vector<MountEntry> mounts = ParseMountInfo(ReadText("/proc/self/mountinfo"));
    if (const char* list = std::getenv("QHVLIB_VOLUMES"); list && *list) return VolumesFromList(list, mounts);

    std::vector<Volume> out;
    for (const auto& m : mounts) {
        // A bind mount shows part of a file system that is listed at its own mount.
        if (m.root != "/") continue;
        const int code = FileSystemCode(m.fsType, m.source);
        if (!code) continue;
        const dev_t device = makedev(m.major, m.minor);
        if (std::any_of(out.begin(), out.end(), [&](const Volume& v) { return v.device == device; }))
            continue;
        struct stat st {};
        // A mount hidden under a later mount, or gone meanwhile, cannot be walked.
        if (stat(m.mountPoint.c_str(), &st) != 0 || st.st_dev != device) continue;
        Volume v;
        v.mountPath = TrimSlashes(m.mountPoint);
        v.fsType = m.fsType;
        v.fileSystem = code;
        v.device = device;
        v.label = LabelOf(device);
        Finish(v);
        out.push_back(std::move(v));
    }
    return out;
}

} // namespace qhv
