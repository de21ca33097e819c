#pragma once

#include <cstdint>
#include <string>

struct stat;

// The file a row lists, as the row saw it: what the user chose. A path is acted on only
// while it still holds that file. An inode number alone does not tell: ext4 hands a freed
// one to the next file made, so a file deleted and made again under its name while a
// question is open would pass. Its modification time and size say which file it is.
struct FileIdentity {
    uint64_t inode = 0;
    uint64_t size = 0;          // of files; a folder's row holds none
    uint64_t lastWriteTime = 0; // FILETIME
    bool isDirectory = false;

    // What is at the path now (lstat); one that matches nothing when nothing is there.
    static FileIdentity At(const std::string& path);

    // now: lstat of the path. A row that never knew its inode matches nothing: acting on
    // whatever is at its path would be a guess.
    bool Matches(const struct stat& now) const;
};
