#pragma once

#include "platform/UniqueFd.h"

#include <cstdint>
#include <string>

struct statx;

// What a move or an export keeps beside its target while it runs, and what one that was
// killed left behind. Each is a hidden item of this program's own, made for it: a move's
// folder ".hopvane-move-XXXXXX" (0700, made by mkdtemp), which holds the copy of a move to
// another file system and the item a replace sets aside, or an export's file
// ".hopvane-export-XXXXXX" (made by mkostemp). Its maker holds it locked (flock) for as long
// as it is in use. Right after it is made, before anything is put in it, a record in the
// user's private state folder names that exact item: its path, file system, inode and birth
// time. An item no one holds is removed by the next move into its folder and at the next
// start, but only while it is still the item its record names and the user's own; nothing
// that no record names is removed, whatever its name. A record goes once its item has gone.

// What tells one item from any other: a name can be taken again, an inode number handed to a
// new file, but not with the same birth time. The birth time is 0 where none is recorded.
struct ItemStamp {
    uint32_t deviceMajor = 0;
    uint32_t deviceMinor = 0;
    uint64_t inode = 0;
    int64_t bornSeconds = 0;
    uint32_t bornNanoseconds = 0;

    static ItemStamp Of(const struct statx& x);
    bool operator==(const ItemStamp&) const = default;
};

// The record of one item in the state folder, written as the item is made and removed once
// it has gone.
class LeftoverRecord {
public:
    enum class Kind { Folder, File };

    LeftoverRecord() = default;
    // Leaves the record where it is.
    ~LeftoverRecord() = default;
    LeftoverRecord(const LeftoverRecord&) = delete;
    LeftoverRecord& operator=(const LeftoverRecord&) = delete;

    // Records the item at path, open at fd. False with errno when it cannot be recorded.
    bool Write(Kind kind, const std::string& path, int fd);
    // Adds to the record of a folder: the item at targetName beside it is about to be set
    // aside into it under asideName, for the item stamped moved to take its place. After a
    // kill the clean-up removes that item once moved stands at targetName, puts it back where
    // nothing stands there, and else keeps it.
    bool NoteReplace(const std::string& targetName, const std::string& asideName, const ItemStamp& moved);
    // Once the item has gone.
    void Remove();

private:
    std::string m_path;
    platform::UniqueFd m_fd;
};

// The folder of one move, locked and recorded while it lives.
class MoveStaging {
public:
    explicit MoveStaging(const std::string& folder);
    // Removes the folder with what is still in it, then its record; but an item set aside that
    // is still there, as it could be neither put back nor removed, stays, and with it the
    // folder and its record.
    ~MoveStaging();
    MoveStaging(const MoveStaging&) = delete;
    MoveStaging& operator=(const MoveStaging&) = delete;

    // False, with errno kept in error(), when the folder could not be made or recorded; then
    // nothing is left of it.
    bool valid() const { return m_lock.valid(); }
    int error() const { return m_error; }
    const std::string& path() const { return m_path; }
    int fd() const { return m_lock.get(); }

    // Before the item at targetName beside the folder is set aside into it under asideName:
    // LeftoverRecord::NoteReplace.
    bool NoteReplace(const std::string& targetName, const std::string& asideName, const ItemStamp& moved);

private:
    LeftoverRecord m_record;
    std::string m_path;
    std::string m_aside;
    platform::UniqueFd m_lock;
    int m_error = 0;
};

// renameat2 that never replaces: where the file system lacks RENAME_NOREPLACE, a look right
// before the rename has to do.
int RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to);

// Removes what the records name in the folder, where no one holds it. False when something
// there is held (a move or export of another copy of the program is running there).
bool RemoveMoveLeftovers(const std::string& folder);

// At start: what every record names, each record removed once its item has gone. Cheap when
// nothing was cut short: one look at an empty folder.
void CleanUpInterruptedMoves();

// The folder part of a path: "." for a bare name, "/" for an item at the root.
std::string FolderOf(const std::string& path);

// Whether the folder keeps every entry made in it (append-only): an item of a move or an
// export made there could never go.
bool AppendOnlyFolder(const std::string& folder);

// Where the records are: $XDG_STATE_HOME/Zuvo Hopvane/moves.
std::string MoveRecordsDir();
