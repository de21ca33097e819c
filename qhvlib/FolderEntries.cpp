/*
 * Turns one statx look at a folder entry into the packed record the index stores, and decides
 * whether a walk should go into that entry.
 */
#include "qhvlib/FolderEntries.h"

#include "platform/FileTime.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace qhv {

int LookAt(int folderFd, const char* name, bool dotName, dev_t device, EntryLook& out) {
    struct statx sx {};
    // An empty name looks at the open folder itself through AT_EMPTY_PATH; otherwise a link is
    // looked at, not followed, and no automount is triggered.
    const int flags = name[0] ? AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT : AT_EMPTY_PATH;
    if (statx(folderFd, name, flags | AT_STATX_DONT_SYNC,
              STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) != 0)
        return errno ? errno : EIO;
    const bool folder = S_ISDIR(sx.stx_mode);
    uint32_t attributes = 0;
    if (folder) attributes |= kAttrDirectory;
    if (S_ISLNK(sx.stx_mode)) attributes |= kAttrSymlink;
    if ((sx.stx_mode & 0222) == 0) attributes |= kAttrReadOnly;
    if (dotName) attributes |= kAttrHidden;
    EntryInfo& info = out.info;
    info.inode = sx.stx_ino;
    // Folders always store size 0; an entry with no attribute bit set gets kAttrNormal, so a
    // writable plain file not starting with '.' packs 0x80.
    info.sizeAndAttributes = EntryInfo::Pack(folder ? 0 : sx.stx_size, attributes ? attributes : kAttrNormal);
    info.lastWriteTime = platform::FileTimeFromUnix(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    // Creation time is 0 when the file system does not report a birth time.
    info.creationTime = (sx.stx_mask & STATX_BTIME)
                            ? platform::FileTimeFromUnix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                            : 0;
    // Only folders on the walked device that are not themselves a mount root are descended into,
    // so the walk never crosses into another mount.
    out.descend =
        folder && makedev(sx.stx_dev_major, sx.stx_dev_minor) == device &&
        !(sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT && sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return 0;
}

} // namespace qhv
