/*
 * Reads what is at a path with statx, without following a link, and compares it with the identity
 * a row recorded. At builds an identity, NoteBirthTime fills in a missing birth time later, and
 * Matches tells whether a fresh Look still shows that file.
 */
#include "view/FileIdentity.h"

#include "platform/FileTime.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

uint64_t BirthTimeOf(const struct statx& x) {
    // When the file system reports no birth time, 0 stands for unknown, and Matches then skips the
    // birth check.
    if (!(x.stx_mask & STATX_BTIME)) return 0;
    return platform::FileTimeFromUnix(x.stx_btime.tv_sec, x.stx_btime.tv_nsec);
}

} // namespace

bool FileIdentity::Look(const std::string& path, struct statx& now) {
    return statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &now) == 0;
}

FileIdentity FileIdentity::At(const std::string& path) {
    struct statx x {};
    FileIdentity identity;
    if (!Look(path, x)) return identity;
    identity.inode = x.stx_ino;
    identity.isDirectory = S_ISDIR(x.stx_mode);
    // A folder records size 0, and Matches never compares a folder's size.
    identity.size = identity.isDirectory ? 0 : x.stx_size;
    identity.lastWriteTime = platform::FileTimeFromUnix(x.stx_mtime.tv_sec, x.stx_mtime.tv_nsec);
    identity.birthTime = BirthTimeOf(x);
    return identity;
}

void FileIdentity::NoteBirthTime(const std::string& path) {
    struct statx x {};
    // Fills in only a missing time, and only while the path still matches, so it never takes the
    // birth time of another file.
    if (birthTime == 0 && Look(path, x) && Matches(x)) birthTime = BirthTimeOf(x);
}

bool FileIdentity::Matches(const struct statx& now) const {
    if (inode == 0 || now.stx_ino != inode) return false;
    if (S_ISDIR(now.stx_mode) != isDirectory) return false;
    const uint64_t born = BirthTimeOf(now);
    // Compared only when both sides know a birth time.
    if (birthTime && born && born != birthTime) return false;
    if (isDirectory) return true;
    if (now.stx_size != size) return false;
    return platform::FileTimeFromUnix(now.stx_mtime.tv_sec, now.stx_mtime.tv_nsec) == lastWriteTime;
}
