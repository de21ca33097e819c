#pragma once

#include "platform/UniqueFd.h"

#include <string>

// What a move to another file system keeps while it runs, and what a move that was killed
// left behind. The copy is made in a hidden folder of its own beside its target,
// ".hopvane-move-XXXXXX" (0700, made by mkdtemp), which its move holds locked (flock) for as
// long as it runs; from before that folder is made until it has gone, a record in the user's
// state folder names the folder it was made in. A staging folder that no move holds is
// removed by the next move into its folder, and, for the folders the records name, at the
// next start. Only folders of that name, owned by this user and holding no folder, are
// removed.

// The staging folder of one move, locked and recorded while it lives.
class MoveStaging {
public:
    explicit MoveStaging(const std::string& folder);
    // Removes the folder with whatever is still in it, then its record.
    ~MoveStaging();
    MoveStaging(const MoveStaging&) = delete;
    MoveStaging& operator=(const MoveStaging&) = delete;

    // False, with errno kept in error(), when the folder could not be made.
    bool valid() const { return m_lock.valid(); }
    int error() const { return m_error; }
    const std::string& path() const { return m_path; }

private:
    std::string m_record;
    std::string m_path;
    platform::UniqueFd m_lock;
    int m_error = 0;
};

// Removes the staging folders in the folder that no move holds. False when one is held (a
// move of another copy of the program is running there).
bool RemoveMoveLeftovers(const std::string& folder);

// At start: the leftovers of every recorded move, each record removed once nothing in its
// folder is held any more. Cheap when no move was cut short: one look at an empty folder.
void CleanUpInterruptedMoves();

// Where the records are: $XDG_STATE_HOME/Zuvo Hopvane/moves.
std::string MoveRecordsDir();
