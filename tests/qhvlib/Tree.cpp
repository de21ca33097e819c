/*
 * Builds the records a directory enumeration is expected to report, straight from lstat, and
 * gathers the records one enumeration actually reports through its callback, both as maps keyed by
 * full path so a test can compare them. ExpectedRecords walks the tree with an explicit stack of
 * folders. Collector::Callback is handed the Collector as its context and fills its map from each
 * found record, also counting finish messages and noting repeated paths and reused folder-string
 * addresses.
 */
#include "tests/qhvlib/Tree.h"

#include <dirent.h>
#include <vector>

RecordMap ExpectedRecords(const std::string& root) {
    RecordMap out;
    struct stat rootSt {};
    // Only folders on root's device are pushed for descent; folders on other mounts are still
    // recorded, just not walked. Root itself is never added to the map.
    lstat(root.c_str(), &rootSt);
    std::vector<std::string> stack{root};
    while (!stack.empty()) {
        const std::string dir = stack.back();
        stack.pop_back();
        struct stat dirSt {};
        // Every entry read from this folder takes the folder's own inode as its parent.
        lstat(dir.c_str(), &dirSt);
        DIR* d = opendir(dir.c_str());
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            // Avoids a doubled slash when walking from "/": "/" and "etc" give "/etc", not
            // "//etc".
            const std::string path = dir == "/" ? "/" + name : dir + "/" + name;
            struct stat st {};
            // An entry that vanishes between readdir and lstat is skipped.
            if (lstat(path.c_str(), &st) != 0) continue;
            SeenRecord r;
            r.name = platform::PathToWide(name);
            r.inode = st.st_ino;
            r.parent = dirSt.st_ino;
            r.isDir = S_ISDIR(st.st_mode);
            r.size = r.isDir ? 0 : static_cast<uint64_t>(st.st_size);
            r.lastWriteTime = platform::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
            out[path] = r;
            if (r.isDir && st.st_dev == rootSt.st_dev) stack.push_back(path);
        }
        closedir(d);
    }
    return out;
}

int Collector::Callback(int type, void* data, void* context) {
    auto* self = static_cast<Collector*>(context);
    if (type == QHV_DONE) ++self->done;
    if (type == QHV_ABANDONED) ++self->abandoned;
    // A cancel query is answered with cancelReply; done and abandoned messages fall through and
    // return 1.
    if (type == QHV_CANCEL_QUERY) return self->cancelReply;
    if (type != QHV_FOUND) return 1;
    const auto* found = static_cast<const QHVFoundRecord*>(data);
    const void* rec = found->record;
    SeenRecord r;
    r.name = QHVFileName(rec);
    r.inode = QHVFileReferences(rec);
    r.parent = QHVParentDircetoryReferences(rec);
    r.size = QHVFileSize(rec);
    r.lastWriteTime = *QHVLastWriteTime(rec);
    r.isDir = QHVIsDir(rec) != 0;
    r.attributes = QHVFileAttributes(rec);
    std::u16string folder = found->folder;
    // Flags a record whose folder pointer equals the previous one while its text differs.
    self->sharedAddress |= found->folder == self->lastFolder && folder != self->lastFolderText;
    self->lastFolder = found->folder;
    self->lastFolderText = folder;
    // A folder of "/x" with name "a" gives "/x/a", while "/" gives "/a".
    if (folder.back() != u'/') folder.push_back(u'/');
    const std::string path = platform::WideToPath(folder + r.name);
    r.attributes = 0; // compared separately
    // A path reported twice sets duplicate, and the later record replaces the earlier one.
    self->duplicate |= self->records.count(path) != 0;
    self->records[path] = r;
    return 1;
}
