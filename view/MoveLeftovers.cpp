#include "view/MoveLeftovers.h"

#include "platform/UserDirs.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view kStagingPrefix = ".hopvane-move-";
constexpr std::string_view kExportPrefix = ".hopvane-export-";
// A record holds one path and a few numbers; anything longer is not one of ours.
constexpr size_t kMaxRecordBytes = 64 * 1024;
// The first field of a record. Records of older versions, which named only a folder, lack it.
constexpr std::string_view kRecordMark = "hopvane-leftover-1";
// Where the fields of a replace begin.
constexpr std::string_view kReplaceMark = "replace";

// The names in an open folder, "." and ".." left out; the descriptor stays open.
std::vector<std::string> NamesIn(int folder) {
    std::vector<std::string> names;
    const int copy = dup(folder);
    if (copy < 0) return names;
    DIR* dir = fdopendir(copy);
    if (!dir) {
        close(copy);
        return names;
    }
    rewinddir(dir);
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(dir);
    return names;
}

std::string StampText(const ItemStamp& s) {
    return std::to_string(s.deviceMajor) + ':' + std::to_string(s.deviceMinor) + ':' +
           std::to_string(s.inode) + ':' + std::to_string(s.bornSeconds) + ':' +
           std::to_string(s.bornNanoseconds);
}

template <typename T> bool ParseNumber(std::string_view& text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    if (text.empty()) return true;
    if (text.front() != ':') return false;
    text.remove_prefix(1);
    return true;
}

std::optional<ItemStamp> ParseStamp(std::string_view text) {
    ItemStamp s;
    if (!ParseNumber(text, s.deviceMajor) || !ParseNumber(text, s.deviceMinor) ||
        !ParseNumber(text, s.inode) || !ParseNumber(text, s.bornSeconds) ||
        !ParseNumber(text, s.bornNanoseconds) || !text.empty())
        return std::nullopt;
    return s;
}

// What a record says.
struct Record {
    LeftoverRecord::Kind kind = LeftoverRecord::Kind::Folder;
    std::string path;
    ItemStamp stamp;
    // Of a replace: where the item set aside belongs, its name in the folder, and what was to
    // take its place.
    std::string targetName;
    std::string asideName;
    ItemStamp moved;
};

// A name in a folder, not a path.
bool PlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Fields end with a NUL, which no path holds.
std::optional<Record> ParseRecord(std::string_view text) {
    std::vector<std::string_view> fields;
    while (!text.empty()) {
        const size_t end = text.find('\0');
        if (end == std::string_view::npos) return std::nullopt; // cut short
        fields.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    const bool replace = fields.size() == 8 && fields[4] == kReplaceMark;
    if ((fields.size() != 4 && !replace) || fields[0] != kRecordMark) return std::nullopt;
    Record record;
    if (fields[1] == "folder")
        record.kind = LeftoverRecord::Kind::Folder;
    else if (fields[1] == "file")
        record.kind = LeftoverRecord::Kind::File;
    else
        return std::nullopt;
    record.path = fields[2];
    const auto stamp = ParseStamp(fields[3]);
    // Only a name of the kind this program makes, whatever the record says.
    const std::string_view prefix =
        record.kind == LeftoverRecord::Kind::Folder ? kStagingPrefix : kExportPrefix;
    const size_t slash = record.path.rfind('/');
    if (slash == std::string::npos || record.path.front() != '/' ||
        !std::string_view(record.path).substr(slash + 1).starts_with(prefix) || !stamp)
        return std::nullopt;
    record.stamp = *stamp;
    if (!replace) return record;
    const auto moved = ParseStamp(fields[7]);
    if (record.kind != LeftoverRecord::Kind::Folder || !PlainName(fields[5]) || !PlainName(fields[6]) ||
        !moved)
        return std::nullopt;
    record.targetName = fields[5];
    record.asideName = fields[6];
    record.moved = *moved;
    return record;
}

// A folder of the user's that no one else may write to or read.
bool Private(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_uid == geteuid() && !(st.st_mode & 077);
}

std::string ReadRecord(int folder, const std::string& name) {
    platform::UniqueFd fd(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return {};
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd.get(), buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kMaxRecordBytes) return {};
    }
    return text;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool Gone(int code) {
    return code == ENOENT || code == ENOTDIR;
}

// What became of a record's item: gone, or kept where it is, or held by whoever made it; or
// still ours and free to be removed.
enum class Outcome { Gone, Kept, Held, Ours };

// Gone when what stands at the record's path is not its item, the user's own: that item has
// gone, and what is there now is not ours to remove.
Outcome LookAt(int fd, const Record& record) {
    struct statx now {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_UID | STATX_INO | STATX_BTIME, &now) != 0)
        return Outcome::Kept;
    const bool folder = record.kind == LeftoverRecord::Kind::Folder;
    const bool ours = (folder ? S_ISDIR(now.stx_mode) : S_ISREG(now.stx_mode)) && now.stx_uid == geteuid() &&
                      ItemStamp::Of(now) == record.stamp;
    if (!ours) return Outcome::Gone;
    return flock(fd, LOCK_EX | LOCK_NB) == 0 ? Outcome::Ours : Outcome::Held;
}

// Removes the item a record names where it may; Gone once the item is no longer there.
Outcome CleanUp(const Record& record) {
    const size_t slash = record.path.rfind('/');
    const std::string name = record.path.substr(slash + 1);
    platform::UniqueFd parent(open(FolderOf(record.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return Gone(errno) ? Outcome::Gone : Outcome::Kept;
    const bool folder = record.kind == LeftoverRecord::Kind::Folder;
    const int flags = folder ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK | O_NOCTTY;
    platform::UniqueFd item(openat(parent.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    // A link, or anything else now at the path, is not the recorded item, which has gone.
    if (!item) return Gone(errno) || errno == ELOOP ? Outcome::Gone : Outcome::Kept;
    if (const Outcome now = LookAt(item.get(), record); now != Outcome::Ours) return now;
    if (!folder)
        return unlinkat(parent.get(), name.c_str(), 0) == 0 || Gone(errno) ? Outcome::Gone : Outcome::Kept;
    struct stat st {};
    if (!record.asideName.empty() &&
        fstatat(item.get(), record.asideName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // A replace was cut short: the item set aside goes once the moved one took its place,
        // and back where nothing took it; else it stays, and so does the folder.
        struct statx at {};
        if (statx(parent.get(), record.targetName.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME,
                  &at) == 0) {
            if (ItemStamp::Of(at) == record.moved) unlinkat(item.get(), record.asideName.c_str(), 0);
        } else if (errno == ENOENT) {
            RenameNoReplace(item.get(), record.asideName.c_str(), parent.get(), record.targetName.c_str());
        }
    }
    // A folder inside is never one of ours: the folder then stays.
    for (const std::string& entry : NamesIn(item.get())) {
        if (entry == record.asideName) continue;
        if (fstatat(item.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            unlinkat(item.get(), entry.c_str(), 0);
    }
    return unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) == 0 || Gone(errno) ? Outcome::Gone
                                                                                  : Outcome::Kept;
}

// Cleans up what the records name, in the folder only when one is given. False when
// something recorded is held.
bool CleanUpRecorded(const std::string* onlyIn) {
    const std::string records = MoveRecordsDir();
    if (records.empty()) return true;
    platform::UniqueFd folder(open(records.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Records that someone else could have written would let them choose what goes.
    if (!folder || !Private(folder.get())) return true;
    bool noneHeld = true;
    for (const std::string& name : NamesIn(folder.get())) {
        const auto record = ParseRecord(ReadRecord(folder.get(), name));
        if (!record) {
            // Not one this version reads: it names nothing to remove.
            if (!onlyIn) unlinkat(folder.get(), name.c_str(), 0);
            continue;
        }
        if (onlyIn && FolderOf(record->path) != *onlyIn) continue;
        switch (CleanUp(*record)) {
        case Outcome::Gone:
            unlinkat(folder.get(), name.c_str(), 0);
            break;
        case Outcome::Held:
            noneHeld = false;
            break;
        case Outcome::Kept:
        case Outcome::Ours:
            break;
        }
    }
    return noneHeld;
}

} // namespace

ItemStamp ItemStamp::Of(const struct statx& x) {
    ItemStamp s;
    s.deviceMajor = x.stx_dev_major;
    s.deviceMinor = x.stx_dev_minor;
    s.inode = x.stx_ino;
    if (x.stx_mask & STATX_BTIME) {
        s.bornSeconds = x.stx_btime.tv_sec;
        s.bornNanoseconds = x.stx_btime.tv_nsec;
    }
    return s;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool AppendOnlyFolder(const std::string& folder) {
    struct statx x {};
    return statx(AT_FDCWD, folder.c_str(), 0, STATX_INO, &x) == 0 &&
           (x.stx_attributes & x.stx_attributes_mask & STATX_ATTR_APPEND) != 0;
}

std::string MoveRecordsDir() {
    const std::string state = platform::UserStateDir();
    return state.empty() ? std::string() : state + "/moves";
}

bool LeftoverRecord::Write(Kind kind, const std::string& itemPath, int fd) {
    std::string path = itemPath;
    if (path.empty() || path.front() != '/') {
        char* cwd = getcwd(nullptr, 0);
        if (!cwd) return false;
        path = std::string(cwd) + "/" + path;
        free(cwd);
    }
    struct statx x {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &x) != 0) return false;
    const std::string records = MoveRecordsDir();
    if (records.empty()) {
        errno = ENOENT;
        return false;
    }
    if (!platform::MakePrivateDirs(records)) return false;
    {
        // The clean-up reads records only from a folder that is the user's alone.
        platform::UniqueFd folder(open(records.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!folder || fstat(folder.get(), &st) != 0) return false;
        if (st.st_uid != geteuid()) {
            errno = EACCES;
            return false;
        }
        if ((st.st_mode & 077) && fchmod(folder.get(), 0700) != 0) return false;
    }
    std::string text(kRecordMark);
    text += '\0';
    text += kind == Kind::Folder ? "folder" : "file";
    text += '\0';
    text += path;
    text += '\0';
    text += StampText(ItemStamp::Of(x));
    text += '\0';
    std::string record = records + "/move-XXXXXX";
    platform::UniqueFd out(mkostemp(record.data(), O_CLOEXEC));
    if (!out) return false;
    if (!WriteAll(out.get(), text)) {
        const int code = errno;
        unlink(record.c_str());
        errno = code;
        return false;
    }
    m_path = std::move(record);
    m_fd = std::move(out);
    return true;
}

bool LeftoverRecord::NoteReplace(const std::string& targetName, const std::string& asideName,
                                 const ItemStamp& moved) {
    if (!m_fd) {
        errno = EBADF;
        return false;
    }
    std::string text(kReplaceMark);
    text += '\0';
    text += targetName;
    text += '\0';
    text += asideName;
    text += '\0';
    text += StampText(moved);
    text += '\0';
    // One write: a kill leaves the record whole or as it was.
    return WriteAll(m_fd.get(), text);
}

void LeftoverRecord::Remove() {
    m_fd.reset();
    if (!m_path.empty()) unlink(m_path.c_str());
    m_path.clear();
}

MoveStaging::MoveStaging(const std::string& folder) {
    std::string path = folder + "/" + std::string(kStagingPrefix) + "XXXXXX";
    if (!mkdtemp(path.data())) {
        m_error = errno;
        return;
    }
    // Locked at once, and recorded before anything is put in it: until then a kill leaves an
    // empty folder at most, which no clean-up takes for ours.
    m_lock.reset(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!m_lock || flock(m_lock.get(), LOCK_EX) != 0 ||
        !m_record.Write(LeftoverRecord::Kind::Folder, path, m_lock.get())) {
        m_error = errno ? errno : EIO;
        m_lock.reset();
        rmdir(path.c_str());
        return;
    }
    m_path = std::move(path);
}

bool MoveStaging::NoteReplace(const std::string& targetName, const std::string& asideName,
                              const ItemStamp& moved) {
    if (!m_record.NoteReplace(targetName, asideName, moved)) return false;
    m_aside = asideName;
    return true;
}

MoveStaging::~MoveStaging() {
    if (!m_lock) return;
    for (const std::string& entry : NamesIn(m_lock.get()))
        if (entry != m_aside) unlinkat(m_lock.get(), entry.c_str(), 0);
    // A folder that stays keeps its record, for the next start to try again.
    if (rmdir(m_path.c_str()) == 0 || errno == ENOENT) m_record.Remove();
}

bool RemoveMoveLeftovers(const std::string& folder) {
    return CleanUpRecorded(&folder);
}

void CleanUpInterruptedMoves() {
    CleanUpRecorded(nullptr);
}

int RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) {
    if (renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return -1;
    struct stat st {};
    if (fstatat(toFolder, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return renameat(fromFolder, from, toFolder, to);
}
