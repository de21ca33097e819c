#pragma once

#include <cstdint>
#include <string>

struct statx;

// The file a row lists, as the row saw it: what the user chose. A path is acted on only
// while it still holds that file. An inode number alone does not tell: ext4 hands a freed
// one to the next file made, so a file deleted and made again under its name while a
// question is open would pass. A file's modification time and size say which file it is; a
// folder's modification time changes with every entry made or removed in it, so a folder
// is told by its birth time, where the file system records one.
struct FileIdentity {
    uint64_t inode = 0;
    uint64_t size = 0;          // of files; a folder's row holds none
    uint64_t lastWriteTime = 0; // FILETIME; compared for files only
    uint64_t birthTime = 0;     // FILETIME; 0 when not known
    bool isDirectory = false;

    // What is at the path now; one that matches nothing when nothing is there.
    static FileIdentity At(const std::string& path);
    // The path itself (a link is not followed), with its birth time where recorded.
    static bool Look(const std::string& path, struct statx& now);
    // The row knows no birth time: it is taken from the path, while that holds this file,
    // when an action begins, so that its later checks tell the file from one made again.
    void NoteBirthTime(const std::string& path);

    // now: Look at the path. A row that never knew its inode matches nothing: acting on
    // whatever is at its path would be a guess.
    bool Matches(const struct statx& now) const;
};
