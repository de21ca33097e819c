#pragma once

// The user-like tree of UserTree.h as the engine's records, for benchmarks that load rows
// without a library: UTF-16 paths below root, FILETIME times, inode-like references.

#include "bench/trees/UserTree.h"
#include "engine/QhvEngine.h"
#include "platform/FileTime.h"
#include "platform/PathCodec.h"

#include <functional>
#include <string>

inline void EmitUserTreeRecords(uint64_t entries, uint64_t seed, const std::string& namesFile,
                                std::u16string root, int volume,
                                const std::function<bool(const QhvFileInfo&)>& emit) {
    if (root.empty() || root.back() != u'/') root += u'/';
    QhvFileInfo record;
    record.volumeIndex = volume;
    record.fileReference = 16;
    std::string lastFolder = "\x01"; // no folder
    std::u16string folderPath;
    GenerateUserTree(entries, seed, namesFile, [&](const UserTreeEntry& e) {
        if (e.folder != lastFolder) {
            lastFolder = e.folder;
            folderPath = root + platform::PathToWide(e.folder);
        }
        record.name = platform::PathToWide(e.name);
        record.path = folderPath;
        record.path += record.name;
        record.isDirectory = e.isDirectory;
        record.size = e.size;
        record.lastWriteTime = platform::FileTimeFromUnix(e.modifiedAt, 0);
        record.attributes = e.isDirectory ? 0x10 : 0x80;
        ++record.fileReference;
        return emit(static_cast<const QhvFileInfo&>(record));
    });
}
