#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Lays out a reproducible tree of about `entries` files and folders below root: folders of
// about 35 entries, depths up to 8, real names (about 3% not ASCII) with their extensions,
// sizes from a few bytes to megabytes (sparse, so the disk stays free).
struct TreeStats {
    uint64_t files = 0;
    uint64_t folders = 0;
    uint64_t nameBytes = 0;
};
TreeStats GenerateTree(const std::string& root, uint64_t entries, uint64_t seed,
                       const std::string& namesFile);

// Lays out a tree shaped like a user's disk: about 7.4% folders with distinct names
// (a million entries give about 926,000 files in 73,600 folders), nested as deep as on a
// system disk (about ten levels on average, paths of 150 characters), folders from one
// file to thousands of files, about half of the file names used once (numbered variants)
// and the others repeated across folders with the skew of common names. Modification
// times are spread over five years: each folder has its own moment, most of its files
// were written near it, two in five at any time of the five years, and one file in three
// carries sub-second digits. Sizes as GenerateTree's.
TreeStats GenerateDiskTree(const std::string& root, uint64_t entries, uint64_t seed,
                           const std::string& namesFile);

// Visits every entry below root the slow, obvious way (readdir, one folder at a time, not
// crossing into other file systems), for the checks the library must agree with.
void WalkTree(
    const std::string& root,
    const std::function<void(const std::string& path, const std::string& name, uint64_t inode)>& visit);
