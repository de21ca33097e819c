#pragma once

#include "qhvlib/Record.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

// Reading a folder and turning an entry into a record, the one way both the walk and the
// comparison with the disk do it: a record must read back as what a later look at the same
// entry makes of it, or every reopened index reports changes that never happened.
namespace qhv {

namespace detail {
struct Dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1]; // NUL-terminated, d_reclen long at most
};
} // namespace detail

// Lists an open folder from where its position stands: fn(name, length) for every entry
// but "." and "..", name NUL-terminated. False when a read failed (entries may have been
// reported before).
template <typename Fn> bool ListFolder(int fd, char* buffer, size_t size, Fn&& fn) {
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, buffer, size);
        if (n < 0) return false;
        if (n == 0) return true;
        for (long at = 0; at < n;) {
            const auto* e = reinterpret_cast<const detail::Dirent64*>(buffer + at);
            at += e->d_reclen;
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            fn(name, std::char_traits<char>::length(name));
        }
    }
}

// What one look at an entry found.
struct EntryLook {
    EntryInfo info;
    bool descend = false; // a folder of the volume, not another mount: the walk goes into it
};

// Looks at one entry of an open folder without following a link, waiting on a remote file
// system or mounting anything, and makes its record; an empty name looks at the open folder
// itself. dotName: the entry's name starts with '.' (its record is hidden). Returns 0, or
// the errno of the failed look.
int LookAt(int folderFd, const char* name, bool dotName, dev_t device, EntryLook& out);
inline int LookAt(int folderFd, const char* name, dev_t device, EntryLook& out) {
    return LookAt(folderFd, name, name[0] == '.', device, out);
}

} // namespace qhv
