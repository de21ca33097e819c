#include "view/AtomicFileWriter.h"

#include <glib.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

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

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool AtomicFileWriter::Fail(int code) {
    m_error = g_strerror(code);
    Abandon();
    return false;
}

std::string AtomicFileWriter::Resolve(const std::string& path) {
    // As the kernel would follow them (it gives up after 40 links).
    std::string at = path;
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0) {
            if (errno != ENOENT || hops == 0) return errno == ENOENT ? path : std::string();
            // A dangling link: the file it names is made, in that file's own folder.
            const std::string folder = FolderOf(at);
            char* real = realpath(folder.c_str(), nullptr);
            if (!real) return {};
            std::string made(real);
            free(real);
            if (made.back() != '/') made += '/';
            return made + at.substr(at.rfind('/') + 1);
        }
        if (!S_ISLNK(st.st_mode)) {
            if (hops == 0) return path;
            char* real = realpath(at.c_str(), nullptr);
            if (!real) return {};
            std::string target(real);
            free(real);
            return target;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof link) {
            if (n >= 0) errno = n == 0 ? ENOENT : ENAMETOOLONG;
            return {};
        }
        const std::string next(link, static_cast<size_t>(n));
        at = next.front() == '/' ? next : FolderOf(at) + "/" + next;
    }
    errno = ELOOP;
    return {};
}

int AtomicFileWriter::Replaceable(const std::string& target, mode_t* mode) {
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISREG(st.st_mode)) {
        if (mode) *mode = st.st_mode & 0777;
        return 0;
    }
    // A rename would put a plain file in the place of a device, a pipe or a folder.
    return S_ISDIR(st.st_mode) ? EISDIR : EPERM;
}

AtomicFileWriter::Concerns AtomicFileWriter::Inspect(const std::string& path) {
    Concerns concerns;
    const std::string target = Resolve(path);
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
    m_target = Resolve(path);
    if (m_target.empty()) {
        const int code = errno;
        return Fail(code);
    }
    mode_t mode = 0666 & ~CurrentUmask();
    if (const int refused = Replaceable(m_target, &mode)) return Fail(refused);
    const std::string folder = FolderOf(m_target);
    std::string name = folder == "/" ? "/" : folder + "/";
    name += ".hopvane-export-XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    m_fd.reset(fd);
    m_temporary = std::move(name);
    m_written = m_synced = 0;
    if (fchmod(fd, mode) != 0) return Fail(errno);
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
    // On disk before the rename, so that a crash never leaves an empty file in its place.
    if (fsync(m_fd.get()) != 0) return Fail(errno);
    if (::close(m_fd.release()) != 0) return Fail(errno);
    // Once more right before the rename: writing took a while.
    if (const int refused = Replaceable(m_target)) return Fail(refused);
    if (rename(m_temporary.c_str(), m_target.c_str()) != 0) return Fail(errno);
    m_temporary.clear();
    platform::UniqueFd folder(open(FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) fsync(folder.get());
    return true;
}

void AtomicFileWriter::Abandon() {
    m_fd.reset();
    if (!m_temporary.empty()) {
        unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}
