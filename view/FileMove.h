#pragma once

#include <glib.h>

#include <string>

struct FileIdentity;
class MoveProgress;

// What a move says beyond whether it was made.
struct MoveReport {
    // The removal of the source failed once its copy had taken the place of the item the user
    // agreed to replace: that item is gone, and the moved one is in both places.
    bool replacedAnyway = false;
    // Where an item set aside to be replaced was kept, as it could be neither put back nor
    // removed (MoveFault::KeptAside, MoveFault::ReplacedKept).
    std::string keptAside;
};

// Failures no errno names, in the domain MoveFaultQuark.
enum class MoveFault {
    // Nothing was moved, and the item set aside to be replaced could not be put back: it is
    // kept at MoveReport::keptAside.
    KeptAside = 1,
    // The move was made, but the item it replaced could not be removed: it is kept at
    // MoveReport::keptAside.
    ReplacedKept,
    // The target's folder is append-only, so the move's own folder could never be removed
    // from it: refused before anything is made.
    AppendOnlyFolder,
    // The target is another name of the source (a hard link): nothing was done.
    SameFile,
};
GQuark MoveFaultQuark();

// Moving one item (file-name bytes) into another folder without ever losing it or what it
// would replace.
//
// Within one mount the move is a rename. A file bound for another mount is copied into a
// staging folder beside its target (MoveStaging), written to disk and checked against the
// source, then renamed into place; only after that is the source removed. A failure, or a
// Cancel through progress before the copy is in place, leaves no partial copy and the target
// as it was; a Cancel fails with G_IO_ERROR_CANCELLED. The copy reports how far it is to
// progress, from the thread that moves; null: no report and no Cancel. A folder is not moved to another mount
// (G_IO_ERROR_WOULD_RECURSE), whatever lies at its target.
//
// Only the file the user chose is moved: a source path that no longer holds it (another file
// renamed onto it, a link swapped in, the same inode handed to a new file) fails with
// G_IO_ERROR_WRONG_ETAG and nothing is touched, and so does a source that changed while it
// was copied. A source that could not be removed afterwards (its folder read-only,
// append-only or immutable, the file itself append-only or immutable) fails before anything
// is copied, and so does a copy into an append-only folder (MoveFault::AppendOnlyFolder). Should the removal
// fail all the same once the copy took the place of the item the user agreed to replace, the copy stays and
// report->replacedAnyway is set.
//
// A target that is another name of the source fails with MoveFault::SameFile, and nothing is
// done: a rename between two names of one file changes nothing.
//
// Nothing at the target gives way unless the user agreed to replace it: replaces is that
// item as it was when the question was asked (null: none). Any other item at the target, one
// renamed there while the question was open included, fails with G_IO_ERROR_EXISTS and
// nothing is touched. A file replaces a file, and a folder a file, never a folder. The item
// replaced is first set aside into a folder of the move's own beside it (MoveStaging), looked
// at there, and removed only once the moved item stands in its place; an item that turns out
// not to be the one agreed to goes back, so no other is ever removed. A replace in an
// append-only folder fails before anything is made (MoveFault::AppendOnlyFolder).
bool MoveItem(const std::string& source, const FileIdentity& chosen, const std::string& target,
              const FileIdentity* replaces, GError** error, MoveReport* report = nullptr,
              MoveProgress* progress = nullptr);

// True when moving the item copies it: a file (not a folder) bound for another mount.
bool MoveCopies(const std::string& source, const std::string& target);

// True when both paths name one file, the paths themselves (links are not followed).
bool SameFile(const std::string& a, const std::string& b);

// True when both paths name the same folder, whichever paths reach it (a bind mount shows
// one folder under two paths).
bool SameFolder(const std::string& a, const std::string& b);
