#pragma once

#include "qhvlib/Watcher.h"

#include <cstdint>

namespace qhv {

struct Volume;

// One mark for the whole file system, folders named by file handles. Null without
// CAP_SYS_ADMIN (and CAP_DAC_READ_SEARCH to resolve handles) or where the file system
// cannot report file handles.
std::unique_ptr<Watcher> MakeFanotifyWatcher(const Volume& volume);

// The inode number a file handle of one of the kernel's generic kinds carries (type 1 or 2:
// 32-bit inode, then generation, as ext4 and small xfs make; 0x81 or 0x82: 64-bit inode,
// then generation), so that such a folder is known without opening it; 0 for any other
// kind. Only for file systems known to lay out these kinds so.
uint64_t InodeInHandle(int type, const unsigned char* bytes, unsigned size);

} // namespace qhv
