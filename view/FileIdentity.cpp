#include "view/FileIdentity.h"

#include "platform/FileTime.h"

#include <sys/stat.h>

FileIdentity FileIdentity::At(const std::string& path) {
    struct stat st {};
    FileIdentity identity;
    if (lstat(path.c_str(), &st) != 0) return identity;
    identity.inode = st.st_ino;
    identity.isDirectory = S_ISDIR(st.st_mode);
    identity.size = identity.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
    identity.lastWriteTime = platform::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return identity;
}

bool FileIdentity::Matches(const struct stat& now) const {
    if (inode == 0 || now.st_ino != inode) return false;
    if (S_ISDIR(now.st_mode) != isDirectory) return false;
    if (!isDirectory && static_cast<uint64_t>(now.st_size) != size) return false;
    return platform::FileTimeFromUnix(now.st_mtim.tv_sec, now.st_mtim.tv_nsec) == lastWriteTime;
}
