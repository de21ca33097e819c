#include "view/FileMove.h"

#include "platform/UniqueFd.h"
#include "view/FileIdentity.h"

#include <gio/gio.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr auto kMoveFlags =
    static_cast<GFileCopyFlags>(G_FILE_COPY_NOFOLLOW_SYMLINKS | G_FILE_COPY_ALL_METADATA);

bool Fail(GError** error, int code) {
    g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
    return false;
}

bool Fail(GError** error, GIOErrorEnum code, int standIn) {
    g_set_error_literal(error, G_IO_ERROR, code, g_strerror(standIn));
    return false;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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

// The staged copy on disk, as long as its source, from a source that did not change meanwhile.
bool Settle(const std::string& staged, const std::string& source, const struct stat& before, GError** error) {
    if (S_ISREG(before.st_mode)) {
        platform::UniqueFd fd(open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd || fsync(fd.get()) != 0) return Fail(error, errno);
        struct stat copy {};
        if (fstat(fd.get(), &copy) != 0) return Fail(error, errno);
        if (copy.st_size != before.st_size) return Fail(error, G_IO_ERROR_WRONG_ETAG, EIO);
    }
    struct stat now {};
    if (lstat(source.c_str(), &now) != 0) return Fail(error, errno);
    if (!SameState(before, now)) return Fail(error, G_IO_ERROR_WRONG_ETAG, EBUSY);
    return true;
}

// replaced: whether a file at the target gave way.
bool Place(const std::string& staged, const std::string& target, bool replace, bool& replaced,
           GError** error) {
    struct stat st {};
    replaced = false;
    if (replace) {
        replaced = lstat(target.c_str(), &st) == 0;
        return rename(staged.c_str(), target.c_str()) == 0 || Fail(error, errno);
    }
    if (renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return Fail(error, errno);
    // A file system without the flag: the check made before the copy has to do.
    if (lstat(target.c_str(), &st) == 0) return Fail(error, EEXIST);
    return rename(staged.c_str(), target.c_str()) == 0 || Fail(error, errno);
}

// 0 when the source's folder lets it be removed, else why not. Asked before a copy is made:
// a copy that could not be followed by the removal would leave the file twice, and a retry
// would then ask to replace the copy.
int RemovalRefused(const std::string& source, const struct stat& file) {
    const std::string folder = FolderOf(source);
    // The effective user decides, and a read-only mount says EROFS even to root.
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return errno;
    const uid_t me = geteuid();
    if ((st.st_mode & S_ISVTX) && me != 0 && file.st_uid != me && st.st_uid != me) return EPERM;
    return 0;
}

bool CopyThenDelete(const std::string& source, const struct stat& before, const std::string& target,
                    bool replace, GError** error) {
    struct stat st {};
    if (!replace && lstat(target.c_str(), &st) == 0) return Fail(error, EEXIST);
    if (const int refused = RemovalRefused(source, before)) return Fail(error, refused);
    // A folder of our own beside the target: the copy cannot meet another file there, and
    // what is in it never passes for the finished file.
    std::string staging = FolderOf(target) + "/.hopvane-move-XXXXXX";
    if (!mkdtemp(staging.data())) return Fail(error, errno);
    const std::string staged = staging + target.substr(target.rfind('/'));

    g_autoptr(GFile) from = g_file_new_for_path(source.c_str());
    g_autoptr(GFile) to = g_file_new_for_path(staged.c_str());
    struct stat copy {};
    bool replaced = false;
    bool ok = g_file_copy(from, to, kMoveFlags, nullptr, nullptr, nullptr, error) &&
              Settle(staged, source, before, error) &&
              (lstat(staged.c_str(), &copy) == 0 || Fail(error, errno)) &&
              Place(staged, target, replace, replaced, error);
    if (!ok) unlink(staged.c_str());
    rmdir(staging.c_str());
    if (!ok) return false;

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
    if (!replaced && lstat(target.c_str(), &now) == 0 && now.st_dev == copy.st_dev &&
        now.st_ino == copy.st_ino)
        unlink(target.c_str());
    return false;
}

} // namespace

bool MoveItem(const std::string& source, const FileIdentity& chosen, const std::string& target, bool replace,
              GError** error) {
    struct stat before {};
    if (lstat(source.c_str(), &before) != 0) return Fail(error, errno);
    // Right before acting: a question may have been open since the path was last looked at.
    if (!chosen.Matches(before)) return Fail(error, G_IO_ERROR_WRONG_ETAG, EBUSY);
    const bool folder = S_ISDIR(before.st_mode);
    if (!OnOtherMount(FolderOf(source), FolderOf(target))) {
        g_autoptr(GFile) from = g_file_new_for_path(source.c_str());
        g_autoptr(GFile) to = g_file_new_for_path(target.c_str());
        // GIO's own copy for another mount leaves a partial file on failure: ours does not.
        auto flags = static_cast<GFileCopyFlags>(kMoveFlags | G_FILE_COPY_NO_FALLBACK_FOR_MOVE);
        if (replace) flags = static_cast<GFileCopyFlags>(flags | G_FILE_COPY_OVERWRITE);
        GError* failure = nullptr;
        if (g_file_move(from, to, flags, nullptr, nullptr, nullptr, &failure)) return true;
        if (!g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)) {
            g_propagate_error(error, failure);
            return false;
        }
        g_clear_error(&failure); // rename refused to cross after all
    }
    // Checked before anything at the target is touched: GIO removes a file in a folder's
    // way before it learns that the folder cannot follow.
    if (folder) return Fail(error, G_IO_ERROR_WOULD_RECURSE, EXDEV);
    return CopyThenDelete(source, before, target, replace, error);
}

bool SameFolder(const std::string& a, const std::string& b) {
    struct stat x {
    }, y{};
    return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}
