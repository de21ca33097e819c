#include "view/MoveLeftovers.h"

#include "platform/UserDirs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view kStagingPrefix = ".hopvane-move-";
// mkdtemp's six characters.
constexpr size_t kStagingSuffix = 6;
// A record holds one path; anything longer is not one of ours.
constexpr size_t kMaxRecordBytes = 64 * 1024;

bool IsStagingName(std::string_view name) {
    if (name.size() != kStagingPrefix.size() + kStagingSuffix || !name.starts_with(kStagingPrefix))
        return false;
    for (char c : name.substr(kStagingPrefix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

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

// Empties and removes a staging folder whose lock is held through its descriptor. A folder
// inside is never ours: the staging folder is then left as it is.
bool RemoveHeldStaging(int parent, const std::string& name, int staging) {
    for (const std::string& entry : NamesIn(staging)) {
        struct stat st {};
        if (fstatat(staging, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) return false;
    }
    for (const std::string& entry : NamesIn(staging)) unlinkat(staging, entry.c_str(), 0);
    return unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

std::string ReadRecord(const std::string& path) {
    platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return {};
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd.get(), buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kMaxRecordBytes) return {};
    }
    return text;
}

// A record of a move into the folder, before its staging folder is made. Empty when there is
// no state folder to keep it in: the next move into the folder still cleans up.
std::string WriteRecord(const std::string& folder) {
    const std::string records = MoveRecordsDir();
    if (records.empty() || !platform::MakePrivateDirs(records)) return {};
    std::string path = records + "/move-XXXXXX";
    platform::UniqueFd fd(mkostemp(path.data(), O_CLOEXEC));
    if (!fd) return {};
    const bool written = write(fd.get(), folder.data(), folder.size()) == static_cast<ssize_t>(folder.size());
    if (written) return path;
    unlink(path.c_str());
    return {};
}

} // namespace

std::string MoveRecordsDir() {
    const std::string state = platform::UserStateDir();
    return state.empty() ? std::string() : state + "/moves";
}

MoveStaging::MoveStaging(const std::string& folder) {
    m_record = WriteRecord(folder);
    std::string path = folder + "/" + std::string(kStagingPrefix) + "XXXXXX";
    if (!mkdtemp(path.data())) {
        m_error = errno;
        return;
    }
    m_path = std::move(path);
    // Taken at once: until then a cleaner elsewhere could take the folder for a leftover,
    // and the copy would fail rather than lose anything.
    m_lock.reset(open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!m_lock || flock(m_lock.get(), LOCK_EX) != 0) {
        m_error = errno ? errno : EIO;
        m_lock.reset();
        rmdir(m_path.c_str());
        m_path.clear();
    }
}

MoveStaging::~MoveStaging() {
    if (m_lock) {
        for (const std::string& entry : NamesIn(m_lock.get())) unlinkat(m_lock.get(), entry.c_str(), 0);
        rmdir(m_path.c_str());
        m_lock.reset();
    }
    if (!m_record.empty()) unlink(m_record.c_str());
}

bool RemoveMoveLeftovers(const std::string& folder) {
    platform::UniqueFd parent(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return true;
    bool noneHeld = true;
    const uid_t me = geteuid();
    for (const std::string& name : NamesIn(parent.get())) {
        if (!IsStagingName(name)) continue;
        platform::UniqueFd staging(
            openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!staging || fstat(staging.get(), &st) != 0 || st.st_uid != me) continue;
        if (flock(staging.get(), LOCK_EX | LOCK_NB) != 0) {
            noneHeld = false; // a move runs there now
            continue;
        }
        RemoveHeldStaging(parent.get(), name, staging.get());
    }
    return noneHeld;
}

void CleanUpInterruptedMoves() {
    const std::string records = MoveRecordsDir();
    if (records.empty()) return;
    platform::UniqueFd folder(open(records.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return;
    for (const std::string& name : NamesIn(folder.get())) {
        const std::string record = records + "/" + name;
        const std::string target = ReadRecord(record);
        if (target.empty() || target.front() != '/' || RemoveMoveLeftovers(target)) unlink(record.c_str());
    }
}
