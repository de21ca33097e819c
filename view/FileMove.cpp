#include "view/FileMove.h"

#include "platform/UniqueFd.h"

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

bool Place(const std::string& staged, const std::string& target, bool replace, GError** error) {
    if (replace) return rename(staged.c_str(), target.c_str()) == 0 || Fail(error, errno);
    if (renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return Fail(error, errno);
    // A file system without the flag: the check made before the copy has to do.
    struct stat st {};
    if (lstat(target.c_str(), &st) == 0) return Fail(error, EEXIST);
    return rename(staged.c_str(), target.c_str()) == 0 || Fail(error, errno);
}

bool CopyThenDelete(const std::string& source, const struct stat& before, const std::string& target,
                    bool replace, GError** error) {
    struct stat st {};
    if (!replace && lstat(target.c_str(), &st) == 0) return Fail(error, EEXIST);
    // A folder of our own beside the target: the copy cannot meet another file there, and
    // what is in it never passes for the finished file.
    std::string staging = FolderOf(target) + "/.hopvane-move-XXXXXX";
    if (!mkdtemp(staging.data())) return Fail(error, errno);
    const std::string staged = staging + target.substr(target.rfind('/'));

    g_autoptr(GFile) from = g_file_new_for_path(source.c_str());
    g_autoptr(GFile) to = g_file_new_for_path(staged.c_str());
    bool ok = g_file_copy(from, to, kMoveFlags, nullptr, nullptr, nullptr, error) &&
              Settle(staged, source, before, error) && Place(staged, target, replace, error);
    if (!ok) unlink(staged.c_str());
    rmdir(staging.c_str());
    if (ok) {
        platform::UniqueFd folder(open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder) fsync(folder.get());
        ok = g_file_delete(from, nullptr, error);
    }
    return ok;
}

} // namespace

bool MoveItem(const std::string& source, const std::string& target, bool replace, GError** error) {
    struct stat before {};
    if (lstat(source.c_str(), &before) != 0) return Fail(error, errno);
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
