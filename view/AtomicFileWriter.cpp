#include "view/AtomicFileWriter.h"

#include "config/Language.h"
#include "platform/PathCodec.h"
#include "platform/Utf.h"

#include <glib.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The mask a new file gets, read without changing it (umask() would, for every thread).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 022;
}

// The kernel's rule for links in shared folders, which links resolved here would escape: in
// a sticky folder that everyone may write, anyone may have put a name there, so only a link
// of the user's or of the folder's owner is followed. As in the kernel's rule, a sticky
// folder that only its group may write is not such a folder.
bool MayFollow(const struct stat& folder, const struct stat& link) {
    if (link.st_uid == geteuid()) return true;
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return folder.st_uid == link.st_uid;
}

} // namespace

bool AtomicFileWriter::Fail(int code) {
    m_error = g_strerror(code);
    Abandon();
    return false;
}

bool AtomicFileWriter::FailAtLink(const std::string& link) {
    m_error = WideToUtf8(ForeignLinkText(link));
    Abandon();
    return false;
}

std::string AtomicFileWriter::Resolve(const std::string& path, std::string* foreignLink) {
    // Name by name, as the kernel walks a path, so that every link on the way, in the folders
    // too, is followed only where the kernel's rule for shared folders would follow it.
    std::string done = "/";
    if (path.empty() || path.front() != '/') {
        char* cwd = getcwd(nullptr, 0);
        if (!cwd) return {};
        done = cwd;
        free(cwd);
    }
    std::vector<std::string> rest; // the names still to walk, the next one last
    const auto push = [&rest](std::string_view text) {
        for (size_t end = text.size(); end > 0;) {
            const size_t slash = text.rfind('/', end - 1);
            const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
            if (start < end) rest.emplace_back(text.substr(start, end - start));
            if (slash == std::string_view::npos) break;
            end = slash;
        }
    };
    push(path);
    int links = 0;
    while (!rest.empty()) {
        const std::string name = std::move(rest.back());
        rest.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            done = FolderOf(done);
            continue;
        }
        std::string at = done.back() == '/' ? done + name : done + "/" + name;
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0) {
            // A file that does not exist yet is made in its folder, also at the end of a link.
            if (errno != ENOENT || !rest.empty()) return {};
            return links ? at : path;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (!rest.empty() && !S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return {};
            }
            done = std::move(at);
            continue;
        }
        struct stat folder {};
        if (stat(done.c_str(), &folder) != 0) return {};
        if (!MayFollow(folder, st)) {
            if (foreignLink) *foreignLink = at;
            errno = EACCES;
            return {};
        }
        // The kernel gives up after 40 links.
        if (++links > 40) {
            errno = ELOOP;
            return {};
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof link) {
            if (n >= 0) errno = n == 0 ? ENOENT : ENAMETOOLONG;
            return {};
        }
        if (link[0] == '/') done = "/";
        push(std::string_view(link, static_cast<size_t>(n)));
    }
    // Without a link on the way the path names the file as it is.
    return links ? done : path;
}

int AtomicFileWriter::Replaceable(const std::string& target, mode_t* mode, std::string* foreignLink) {
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISREG(st.st_mode)) {
        if (mode) *mode = st.st_mode & 0777;
        return 0;
    }
    struct stat folder {};
    if (S_ISLNK(st.st_mode) && stat(FolderOf(target).c_str(), &folder) == 0 && !MayFollow(folder, st)) {
        // Put there since the target was read: named as when it is met on the way.
        if (foreignLink) *foreignLink = target;
        return EACCES;
    }
    // A rename would put a plain file in the place of a device, a pipe or a folder.
    return S_ISDIR(st.st_mode) ? EISDIR : EPERM;
}

std::u16string AtomicFileWriter::ForeignLinkText(const std::string& link) {
    return Tr("act_export_foreign_link") + u"\n" +
           platform::ReplaceLoneSurrogates(platform::PathToWide(link));
}

AtomicFileWriter::Concerns AtomicFileWriter::Inspect(const std::string& path) {
    Concerns concerns;
    const std::string target = Resolve(path, &concerns.foreignLink);
    struct stat st {};
    if (target.empty() || lstat(target.c_str(), &st) != 0) return concerns;
    concerns.exists = true;
    concerns.notAFile = !S_ISREG(st.st_mode);
    if (concerns.notAFile) return concerns; // not replaced at all
    const bool yours = st.st_uid == geteuid();
    concerns.notYours = !yours;
    // The mode counts even for root, whom it does not stop: it says the file is kept as it is.
    // A read-only file system is no question: the write fails and says so.
    concerns.readOnly =
        (yours && !(st.st_mode & S_IWUSR)) || (access(target.c_str(), W_OK) != 0 && errno != EROFS);
    concerns.linked = st.st_nlink > 1;
    return concerns;
}

bool AtomicFileWriter::Open(const std::string& path) {
    Abandon();
    m_error.clear();
    std::string foreignLink;
    m_target = Resolve(path, &foreignLink);
    if (m_target.empty()) {
        const int code = errno;
        return foreignLink.empty() ? Fail(code) : FailAtLink(foreignLink);
    }
    mode_t mode = 0666 & ~CurrentUmask();
    if (const int refused = Replaceable(m_target, &mode, &foreignLink))
        return foreignLink.empty() ? Fail(refused) : FailAtLink(foreignLink);
    const std::string folder = FolderOf(m_target);
    // A temporary file could never leave an append-only folder: the rename would fail, and
    // the file stay there for good.
    if (AppendOnlyFolder(folder)) return Fail(EPERM);
    // What an export or a move killed here before left behind goes first.
    RemoveMoveLeftovers(folder);
    std::string name = folder == "/" ? "/" : folder + "/";
    name += ".hopvane-export-XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    m_fd.reset(fd);
    m_temporary = std::move(name);
    m_written = m_synced = 0;
    // Its permission bits only at the end: until then the clean-up after a kill can open it.
    m_mode = mode;
    // Held and recorded before anything is written to it.
    m_lock.reset(dup(fd));
    if (!m_lock || flock(fd, LOCK_EX) != 0 || !m_record.Write(LeftoverRecord::Kind::File, m_temporary, fd))
        return Fail(errno);
    return true;
}

bool AtomicFileWriter::Write(std::string_view bytes) {
    if (!m_fd) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
        m_written += static_cast<uint64_t>(n);
    }
    // Start writing back what has piled up, so that the sync at the end finds little left.
    if (m_written - m_synced >= kWritebackBytes) {
        sync_file_range(m_fd.get(), static_cast<off64_t>(m_synced),
                        static_cast<off64_t>(m_written - m_synced), SYNC_FILE_RANGE_WRITE);
        m_synced = m_written;
    }
    return true;
}

bool AtomicFileWriter::Rewind() {
    if (!m_fd) return false;
    if (ftruncate(m_fd.get(), 0) != 0 || lseek(m_fd.get(), 0, SEEK_SET) != 0) return Fail(errno);
    m_written = m_synced = 0;
    return true;
}

bool AtomicFileWriter::Commit() {
    if (!m_fd) return false;
    if (fchmod(m_fd.get(), m_mode) != 0) return Fail(errno);
    // On disk before the rename, so that a crash never leaves an empty file in its place.
    if (fsync(m_fd.get()) != 0) return Fail(errno);
    if (::close(m_fd.release()) != 0) return Fail(errno);
    // Once more right before the rename: writing took a while.
    std::string foreignLink;
    if (const int refused = Replaceable(m_target, nullptr, &foreignLink))
        return foreignLink.empty() ? Fail(refused) : FailAtLink(foreignLink);
    if (rename(m_temporary.c_str(), m_target.c_str()) != 0) return Fail(errno);
    m_temporary.clear();
    m_record.Remove();
    m_lock.reset();
    platform::UniqueFd folder(open(FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) fsync(folder.get());
    return true;
}

void AtomicFileWriter::Abandon() {
    m_fd.reset();
    if (!m_temporary.empty()) {
        // A file that stays keeps its record, for the next start to try again.
        if (unlink(m_temporary.c_str()) == 0 || errno == ENOENT) m_record.Remove();
        m_temporary.clear();
    }
    m_lock.reset();
}
