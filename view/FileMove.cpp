#include "view/FileMove.h"

#include "platform/UniqueFd.h"
#include "view/FileIdentity.h"
#include "view/MoveLeftovers.h"
#include "view/MoveProgress.h"

#include <gio/gio.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr auto kCopyFlags =
    static_cast<GFileCopyFlags>(G_FILE_COPY_NOFOLLOW_SYMLINKS | G_FILE_COPY_ALL_METADATA);

// The copy goes to the disk in steps this large before its last fsync, so that a Cancel
// waits for one step at most: a whole file of gigabytes on a slow stick takes tens of
// seconds, and fsync cannot be interrupted.
constexpr off_t kFlushStep = 32 * 1024 * 1024;

bool Fail(GError** error, int code) {
    g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
    return false;
}

bool Fail(GError** error, GIOErrorEnum code, int standIn) {
    g_set_error_literal(error, G_IO_ERROR, code, g_strerror(standIn));
    return false;
}

// Rename cannot join two mounts, even two of one file system.
bool OnOtherMount(const std::string& a, const std::string& b) {
    struct statx x {
    }, y{};
    if (statx(AT_FDCWD, a.c_str(), 0, STATX_MNT_ID, &x) != 0 ||
        statx(AT_FDCWD, b.c_str(), 0, STATX_MNT_ID, &y) != 0)
        return false; // the move itself will say what is wrong
    if (x.stx_mask & y.stx_mask & STATX_MNT_ID) return x.stx_mnt_id != y.stx_mnt_id;
    return x.stx_dev_major != y.stx_dev_major || x.stx_dev_minor != y.stx_dev_minor;
}

bool SameState(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool Cancelled(const MoveProgress* progress) {
    return progress && progress->cancelled();
}

// Everything written to the file on the disk; false with errno, ECANCELED when asked to stop.
bool Flush(int fd, off_t size, const MoveProgress* progress) {
    for (off_t at = 0; at < size; at += kFlushStep) {
        if (Cancelled(progress)) {
            errno = ECANCELED;
            return false;
        }
        // Where a file system has no such call the fsync below does it all.
        sync_file_range(fd, at, kFlushStep,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    }
    return fsync(fd) == 0;
}

// The staged copy on disk, as long as its source, from a source that did not change meanwhile.
bool Settle(const std::string& staged, const std::string& source, const struct stat& before,
            const MoveProgress* progress, GError** error) {
    if (S_ISREG(before.st_mode)) {
        platform::UniqueFd fd(open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd || !Flush(fd.get(), before.st_size, progress)) {
            if (errno == ECANCELED) return Fail(error, G_IO_ERROR_CANCELLED, ECANCELED);
            return Fail(error, errno);
        }
        struct stat copy {};
        if (fstat(fd.get(), &copy) != 0) return Fail(error, errno);
        if (copy.st_size != before.st_size) return Fail(error, G_IO_ERROR_WRONG_ETAG, EIO);
    }
    struct stat now {};
    if (lstat(source.c_str(), &now) != 0) return Fail(error, errno);
    if (!SameState(before, now)) return Fail(error, G_IO_ERROR_WRONG_ETAG, EBUSY);
    // The last moment a Cancel undoes the move.
    if (Cancelled(progress)) return Fail(error, G_IO_ERROR_CANCELLED, ECANCELED);
    return true;
}

void OnCopied(goffset done, goffset total, gpointer progress) {
    static_cast<MoveProgress*>(progress)->Report(static_cast<uint64_t>(done), static_cast<uint64_t>(total));
}

// What stands at the target now, as against what the user agreed to replace.
enum class AtTarget { Nothing, Agreed, Other };

AtTarget LookAtTarget(const std::string& target, const FileIdentity* replaces, bool& folder) {
    struct statx now {};
    if (!FileIdentity::Look(target, now)) return AtTarget::Nothing; // the rename says what is wrong
    folder = S_ISDIR(now.stx_mode);
    return replaces && replaces->Matches(now) ? AtTarget::Agreed : AtTarget::Other;
}

// Whether the file system's own flags hold the item whoever asks (root too).
bool HeldByFlags(const std::string& path, int follow, uint64_t flags) {
    struct statx x {};
    if (statx(AT_FDCWD, path.c_str(), follow, STATX_INO, &x) != 0) return false;
    return (x.stx_attributes & x.stx_attributes_mask & flags) != 0;
}

// rename(2) where the target is free; an item that appears there after the check stays.
int RenameToFree(const std::string& from, const std::string& to) {
    return RenameNoReplace(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

std::string NameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The name of the item set aside in the move's folder: never that of the copy beside it.
std::string AsideName(const std::string& name) {
    return name == "replaced" ? "replaced~" : "replaced";
}

bool FailFault(GError** error, MoveFault fault, const char* reason) {
    g_set_error_literal(error, MoveFaultQuark(), static_cast<int>(fault), reason);
    return false;
}

// A folder of the move's own there would stay for good: such a folder keeps every entry.
bool RefusedAsAppendOnly(const std::string& folder, GError** error) {
    if (!AppendOnlyFolder(folder)) return false;
    FailFault(error, MoveFault::AppendOnlyFolder, g_strerror(EPERM));
    return true;
}

// How a replace ended, beyond done or not.
struct Replacing {
    bool crossed = false;  // rename cannot join from and the target after all: all is as it was
    bool replaced = false; // done, and the item agreed to gave way (it may have gone meanwhile)
    int unremoved = 0;     // done, but the item replaced could not be removed: why
};

// Puts the item at from (on the target's file system) in the place of the item the user
// agreed to replace, and of no other: whatever stands at the target is set aside into the
// move's own folder, looked at there, and removed only once from stands in its place.
// Anything else goes back: no check is ever followed by an act on another item. A kill on
// the way leaves the record of the move's folder to put it back or remove it.
bool ReplaceAgreed(const std::string& from, const std::string& target, const FileIdentity& agreed,
                   MoveStaging& aside, Replacing& outcome, MoveReport& report, GError** error) {
    const std::string name = NameOf(target);
    const std::string asideName = AsideName(name);
    struct statx moved {};
    if (!FileIdentity::Look(from, moved)) return Fail(error, errno);
    if (!aside.NoteReplace(name, asideName, ItemStamp::Of(moved))) return Fail(error, errno);
    if (RenameNoReplace(AT_FDCWD, target.c_str(), aside.fd(), asideName.c_str()) != 0) {
        if (errno != ENOENT) return Fail(error, errno);
        // Gone meanwhile: nothing is replaced, and nothing may take its place first.
        if (RenameToFree(from, target) == 0) return true;
        if (errno != EXDEV) return Fail(error, errno);
        outcome.crossed = true;
        return false;
    }
    const auto putBack = [&] {
        if (RenameNoReplace(aside.fd(), asideName.c_str(), AT_FDCWD, target.c_str()) == 0) return true;
        report.keptAside = aside.path() + "/" + asideName;
        return false;
    };
    const auto notPutBack = [&](int code) {
        return FailFault(error, MoveFault::KeptAside, g_strerror(code));
    };
    struct statx was {};
    const bool looked =
        statx(aside.fd(), asideName.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &was) == 0;
    if (!looked || !agreed.Matches(was)) {
        // Not the item the user was asked about: it took that one's place since.
        if (!putBack()) return notPutBack(errno);
        return Fail(error, EEXIST);
    }
    if (RenameToFree(from, target) != 0) {
        const int code = errno;
        if (!putBack()) return notPutBack(code);
        if (code != EXDEV) return Fail(error, code);
        outcome.crossed = true;
        return false;
    }
    outcome.replaced = true;
    if (unlinkat(aside.fd(), asideName.c_str(), 0) != 0) {
        outcome.unremoved = errno;
        report.keptAside = aside.path() + "/" + asideName;
    }
    return true;
}

// replaced: whether the item the user agreed to replace gave way.
bool Place(const std::string& staged, const std::string& target, const FileIdentity* replaces,
           MoveStaging& staging, bool& replaced, Replacing& outcome, MoveReport& report, GError** error) {
    replaced = false;
    bool folder = false;
    switch (LookAtTarget(target, replaces, folder)) {
    case AtTarget::Other:
        return Fail(error, EEXIST);
    case AtTarget::Agreed:
        if (!ReplaceAgreed(staged, target, *replaces, staging, outcome, report, error))
            return outcome.crossed ? Fail(error, EXDEV) : false;
        replaced = outcome.replaced;
        return true;
    case AtTarget::Nothing:
        break;
    }
    return RenameToFree(staged, target) == 0 || Fail(error, errno);
}

// Within one file system. False with outcome.crossed set, and nothing touched, when rename
// cannot join the two after all.
bool RenameWithin(const std::string& source, const struct stat& before, const std::string& target,
                  const FileIdentity* replaces, Replacing& outcome, MoveReport& report, GError** error) {
    bool folder = false;
    switch (LookAtTarget(target, replaces, folder)) {
    case AtTarget::Other:
        return Fail(error, EEXIST);
    case AtTarget::Nothing:
        break;
    case AtTarget::Agreed: {
        if (folder)
            return Fail(error, S_ISDIR(before.st_mode) ? G_IO_ERROR_WOULD_MERGE : G_IO_ERROR_IS_DIRECTORY,
                        EISDIR);
        // A file or a folder alike goes only where nothing is, once the file there is aside.
        if (RefusedAsAppendOnly(FolderOf(target), error)) return false;
        MoveStaging aside(FolderOf(target));
        if (!aside.valid()) return Fail(error, aside.error());
        return ReplaceAgreed(source, target, *replaces, aside, outcome, report, error);
    }
    }
    if (RenameToFree(source, target) == 0) return true;
    if (errno != EXDEV) return Fail(error, errno);
    outcome.crossed = true;
    return false;
}

// 0 when the source may be removed, else why not. Asked before a copy is made: a copy that
// could not be followed by the removal would leave the file twice, and one that replaced an
// item at the target would have cost that item for nothing.
int RemovalRefused(const std::string& source, const struct stat& file) {
    const std::string folder = FolderOf(source);
    // The effective user decides, and a read-only mount says EROFS even to root.
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return errno;
    const uid_t me = geteuid();
    if ((st.st_mode & S_ISVTX) && me != 0 && file.st_uid != me && st.st_uid != me) return EPERM;
    // An append-only or immutable folder keeps its entries; such a file keeps its name.
    if (HeldByFlags(folder, 0, STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE) ||
        HeldByFlags(source, AT_SYMLINK_NOFOLLOW, STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE))
        return EPERM;
    return 0;
}

bool CopyThenDelete(const std::string& source, const struct stat& before, const std::string& target,
                    const FileIdentity* replaces, MoveProgress* progress, Replacing& outcome,
                    MoveReport& report, GError** error) {
    bool isFolder = false;
    switch (LookAtTarget(target, replaces, isFolder)) {
    case AtTarget::Other:
        return Fail(error, EEXIST);
    case AtTarget::Agreed:
        if (isFolder) return Fail(error, G_IO_ERROR_IS_DIRECTORY, EISDIR);
        break;
    case AtTarget::Nothing:
        break;
    }
    if (const int refused = RemovalRefused(source, before)) return Fail(error, refused);
    if (RefusedAsAppendOnly(FolderOf(target), error)) return false;
    // What a move killed here before left behind goes first.
    RemoveMoveLeftovers(FolderOf(target));
    // A folder of our own beside the target: the copy cannot meet another file there, and
    // what is in it never passes for the finished file. It goes, with whatever is left in
    // it, whichever way the move ends; but for an item set aside to be replaced that could be
    // neither put back nor removed, which stays there, named to the user.
    struct stat copy {};
    bool replaced = false;
    g_autoptr(GFile) from = g_file_new_for_path(source.c_str());
    {
        MoveStaging staging(FolderOf(target));
        if (!staging.valid()) return Fail(error, staging.error());
        const std::string staged = staging.path() + target.substr(target.rfind('/'));
        g_autoptr(GFile) to = g_file_new_for_path(staged.c_str());
        if (progress) progress->Report(0, static_cast<uint64_t>(before.st_size));
        const bool ok = g_file_copy(from, to, kCopyFlags, progress ? progress->cancellable() : nullptr,
                                    progress ? &OnCopied : nullptr, progress, error) &&
                        Settle(staged, source, before, progress, error) &&
                        (lstat(staged.c_str(), &copy) == 0 || Fail(error, errno)) &&
                        Place(staged, target, replaces, staging, replaced, outcome, report, error);
        if (!ok) return false;
    }

    platform::UniqueFd folder(open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) fsync(folder.get());
    // The path is looked at once more right before the removal: a file put there meanwhile
    // is not the one that was copied. The copy stays, as the file may now live only in it.
    struct stat now {};
    if (lstat(source.c_str(), &now) != 0 || !SameState(before, now))
        return Fail(error, G_IO_ERROR_WRONG_ETAG, EBUSY);
    if (g_file_delete(from, nullptr, error)) return true;
    // The source stays, so the copy goes again; unless it already took the place of a file
    // the user agreed to replace, which then lives on in it.
    report.replacedAnyway = replaced;
    if (!replaced && lstat(target.c_str(), &now) == 0 && now.st_dev == copy.st_dev &&
        now.st_ino == copy.st_ino)
        unlink(target.c_str());
    return false;
}

} // namespace

GQuark MoveFaultQuark() {
    return g_quark_from_static_string("hopvane-move-fault");
}

bool MoveItem(const std::string& source, const FileIdentity& chosen, const std::string& target,
              const FileIdentity* replaces, GError** error, MoveReport* report, MoveProgress* progress) {
    MoveReport unread;
    MoveReport& said = report ? *report : unread;
    said = {};
    struct stat before {};
    struct statx now {};
    if (lstat(source.c_str(), &before) != 0 || !FileIdentity::Look(source, now)) return Fail(error, errno);
    // Right before acting: a question may have been open since the path was last looked at.
    if (!chosen.Matches(now) || now.stx_ino != before.st_ino)
        return Fail(error, G_IO_ERROR_WRONG_ETAG, EBUSY);
    if (SameFile(source, target)) return FailFault(error, MoveFault::SameFile, g_strerror(EEXIST));
    Replacing outcome;
    bool moved = false;
    if (!OnOtherMount(FolderOf(source), FolderOf(target))) {
        moved = RenameWithin(source, before, target, replaces, outcome, said, error);
        if (!moved && !outcome.crossed) return false;
    }
    if (!moved) {
        // Checked before anything at the target is touched.
        if (S_ISDIR(before.st_mode)) return Fail(error, G_IO_ERROR_WOULD_RECURSE, EXDEV);
        outcome = {};
        if (!CopyThenDelete(source, before, target, replaces, progress, outcome, said, error)) return false;
    }
    // Made, but the item replaced is still there, in the move's folder.
    if (outcome.unremoved) return FailFault(error, MoveFault::ReplacedKept, g_strerror(outcome.unremoved));
    return true;
}

bool MoveCopies(const std::string& source, const std::string& target) {
    struct stat st {};
    return lstat(source.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
           OnOtherMount(FolderOf(source), FolderOf(target));
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat x {
    }, y{};
    return lstat(a.c_str(), &x) == 0 && lstat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

bool SameFolder(const std::string& a, const std::string& b) {
    struct stat x {
    }, y{};
    return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}
