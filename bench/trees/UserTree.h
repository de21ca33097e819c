#pragma once

// A reproducible tree shaped like a user's disk, for the benchmarks that load, sort, paint
// and start on a million entries. Compared with an even spread of random names it has what
// makes real disks costly: deep folders (a file lies some ten folders down, its full path
// about a hundred bytes long), tens of thousands of distinct folder names (package and
// project folders with versions, besides src, doc and the like), folder sizes from one file
// to thousands, and files of one folder that share long beginnings (neighbours from the
// sorted names list, numbered series, the same few names in every project). About one entry
// in fourteen is a folder, 3 % of the names are not ASCII. Real names come from the
// project's names list.

#include <cstdint>
#include <functional>
#include <string>

struct UserTreeEntry {
    const std::string& folder; // below the root, with its trailing '/'; empty for the root
    const std::string& name;
    bool isDirectory;
    uint64_t size;      // bytes, 0 for folders
    int64_t modifiedAt; // seconds since 1970, spread over five years
};

struct UserTreeStats {
    uint64_t files = 0;
    uint64_t folders = 0;
    uint64_t pathBytes = 0; // of every entry's path below the root
    uint32_t maxDepth = 0;
};

// Calls emit for `entries` entries, folder by folder: a folder's entries (its files, then
// its subfolders) before anything below them, as an index hands them out. Stops early when
// emit returns false. The same seed and names give the same tree.
UserTreeStats GenerateUserTree(uint64_t entries, uint64_t seed, const std::string& namesFile,
                               const std::function<bool(const UserTreeEntry&)>& emit);

// Lays the tree out on disk in a new folder root (sparse files of the sizes, with their
// times); nothing when root exists already or cannot be made.
UserTreeStats WriteUserTree(const std::string& root, uint64_t entries, uint64_t seed,
                            const std::string& namesFile);
