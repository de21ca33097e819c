#include "view/FileIdentity.h"

#include "platform/FileTime.h"

#include <sys/stat.h>

bool FileIdentity::Matches(const struct stat& now) const {
    if (inode == 0 || now.st_ino != inode) return false;
    if (S_ISDIR(now.st_mode) != isDirectory) return false;
    if (!isDirectory && static_cast<uint64_t>(now.st_size) != size) return false;
    return platform::FileTimeFromUnix(now.st_mtim.tv_sec, now.st_mtim.tv_nsec) == lastWriteTime;
}
