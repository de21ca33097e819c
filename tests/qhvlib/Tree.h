#pragma once

#include "qhvlib/qhvlib.h"

#include "platform/FileTime.h"
#include "platform/PathCodec.h"

#include <map>
#include <ostream>
#include <string>
#include <sys/stat.h>

// One expected or found record, keyed by full path (bytes).
struct SeenRecord {
    std::u16string name;
    uint64_t inode = 0;
    uint64_t parent = 0;
    uint64_t size = 0;
    uint64_t lastWriteTime = 0;
    bool isDir = false;
    uint32_t attributes = 0;
    bool operator==(const SeenRecord&) const = default;
};
using RecordMap = std::map<std::string, SeenRecord>;

inline void PrintTo(const SeenRecord& r, std::ostream* out) {
    *out << "{inode " << r.inode << ", parent " << r.parent << ", size " << r.size << ", written "
         << r.lastWriteTime << (r.isDir ? ", folder}" : "}");
}

// What lstat says about every path below root (no links followed, no other mounts).
RecordMap ExpectedRecords(const std::string& root);

// Collects type-9 records of one enumeration.
struct Collector {
    RecordMap records;
    int done = 0;
    int abandoned = 0;
    int cancelReply = 0;
    bool duplicate = false;
    // A folder's string handed out at the address of the folder before it: callers tell
    // folders apart by address.
    bool sharedAddress = false;
    const char16_t* lastFolder = nullptr;
    std::u16string lastFolderText;
    static int Callback(int type, void* data, void* context);
};
