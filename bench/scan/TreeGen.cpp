/*
 * Builds synthetic directory trees on disk for the scan benchmark, with names drawn from a list
 * file, and walks trees back the way the benchmark's reference count needs. GenerateTree fills
 * folders breadth-first from a queue, about 35 entries per folder and one entry in eight a
 * subfolder. GenerateDiskTree first plans a random folder hierarchy and a long-tailed count of
 * files per folder, then makes folders in index order, so that each parent exists before its
 * children, and stamps files and folders with modification times spread over five years. Both draw
 * every random choice from a 64-bit Mersenne Twister seeded by the caller. The returned TreeStats
 * count only the entries whose creation succeeded.
 */
#include "bench/scan/TreeGen.h"
#include "tests/support/NameList.h"

#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <numeric>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

std::vector<std::string> LoadNames(const std::string& file) {
    // When the list is empty or cannot be read, the names file0.txt to file999.txt stand in.
    std::vector<std::string> names = testing_support::ReadNameList(file);
    if (names.empty())
        for (int i = 0; i < 1000; ++i) names.push_back("file" + std::to_string(i) + ".txt");
    return names;
}

// Both generators pick from these prefixes with a modulus or range of 5, so the array must keep
// five entries.
const char* const kAccented[] = {"\xc3\xa9t\xc3\xa9", "\xe6\x96\x87\xe4\xbb\xb6", "\xd0\xb4\xd0\xbe\xd0\xba",
                                 "na\xc3\xafve", "\xce\xb1\xce\xb2\xce\xb3"};

} // namespace

TreeStats GenerateTree(const std::string& root, uint64_t entries, uint64_t seed,
                       const std::string& namesFile) {
    const std::vector<std::string> names = LoadNames(namesFile);
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<size_t> pickName(0, names.size() - 1);
    // The geometric distribution with p = 1/35 has a mean of 34, so 1 + perFolder gives about 35
    // entries per folder visit.
    std::geometric_distribution<int> perFolder(1.0 / 35);
    // The lognormal file sizes have a median of e^8, about 2981 bytes, with a long tail toward
    // large files.
    std::lognormal_distribution<double> size(8.0, 2.5);
    TreeStats stats;
    mkdir(root.c_str(), 0755);
    struct Pending {
        std::string path;
        int depth;
    };
    std::vector<Pending> queue{{root, 0}};
    size_t head = 0;
    while (stats.files + stats.folders < entries) {
        // When every queued folder has had its turn, the root is queued again and gets more
        // entries. Names it already holds fail with mkdir or O_EXCL and are skipped.
        if (head == queue.size()) queue.push_back({root, 0}); // the tree ran dry: widen the root
        const Pending dir = queue[head++];
        const int count = 1 + perFolder(rng);
        // Duplicates are checked only within one visit of a folder, and a duplicate is skipped
        // rather than counted.
        std::set<std::string> used;
        for (int i = 0; i < count && stats.files + stats.folders < entries; ++i) {
            std::string name = names[pickName(rng)];
            if (rng() % 100 < 3) name = std::string(kAccented[rng() % 5]) + "-" + name;
            if (!used.insert(name).second) continue;
            const std::string path = dir.path + "/" + name;
            // About one entry in eight is a folder, while the tree is not too deep.
            if (dir.depth < 8 && rng() % 8 == 0) {
                if (mkdir(path.c_str(), 0755) != 0) continue;
                queue.push_back({path, dir.depth + 1});
                ++stats.folders;
            } else {
                const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd < 0) continue;
                // ftruncate sets the size without writing any data, and its failure is ignored.
                if (ftruncate(fd, static_cast<off_t>(size(rng))) != 0) {
                }
                close(fd);
                ++stats.files;
            }
            stats.nameBytes += name.size();
        }
    }
    return stats;
}

TreeStats GenerateDiskTree(const std::string& root, uint64_t entries, uint64_t seed,
                           const std::string& namesFile) {
    const std::vector<std::string> names = LoadNames(namesFile);
    // The pointers refer into names, which is const and outlives them.
    std::vector<const std::string*> plainNames; // without an extension: most folders are named so
    for (const std::string& n : names)
        if (n.find('.') == std::string::npos) plainNames.push_back(&n);
    // If every name contains a dot, the first name serves for folders.
    if (plainNames.empty()) plainNames.push_back(&names[0]);
    std::mt19937_64 rng(seed);
    // n must be at least 1, since the range is 0 to n - 1.
    auto uniform = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); };
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };

    // Common names come back in many folders, rare ones seldom (ranks of a shuffled list).
    std::vector<double> weights(names.size());
    // A weight of 1/(rank + 20) makes rank 0 worth 1/20 and rank 980 worth 1/1000, so the most
    // common name comes up 50 times as often. Shuffling decides which name gets which rank.
    for (size_t i = 0; i < weights.size(); ++i) weights[i] = 1.0 / double(i + 20);
    std::shuffle(weights.begin(), weights.end(), rng);
    std::discrete_distribution<size_t> commonName(weights.begin(), weights.end());
    // The name splits at the last dot, and a leading dot, as in ".bashrc", is not treated as an
    // extension: "report.pdf" can become "report_417.pdf", with a number from 1 to 9999.
    auto numbered = [&](const std::string& base) {
        const size_t dot = base.rfind('.');
        const bool hasExt = dot != std::string::npos && dot > 0;
        const std::string stem = hasExt ? base.substr(0, dot) : base;
        const std::string ext = hasExt ? base.substr(dot) : std::string();
        static const char* const kSeparators[] = {"-", "_", " "};
        return stem + kSeparators[uniform(3)] + std::to_string(1 + uniform(9999)) + ext;
    };
    auto accent = [&](std::string name) {
        if (chance(0.03)) name = std::string(kAccented[uniform(5)]) + "-" + name;
        return name;
    };

    // Folders are 7.36% of the entries: 100000 entries give 7360 folders and 92640 files. At least
    // one folder is always planned, even for 0 entries.
    const uint64_t folderCount = std::max<uint64_t>(1, entries * 736 / 10000);
    const uint64_t fileCount = entries > folderCount ? entries - folderCount : 0;
    // Folder k hangs below any earlier one (the root is 0): about ln(k) levels deep.
    std::vector<uint32_t> parent(folderCount + 1, 0);
    std::vector<std::vector<uint32_t>> children(folderCount + 1);
    for (uint64_t k = 1; k <= folderCount; ++k) {
        // Each folder's parent is picked uniformly among the earlier ones, so its parent's path is
        // always known by the time the folder is made in the loop below.
        parent[k] = static_cast<uint32_t>(uniform(k));
        children[parent[k]].push_back(static_cast<uint32_t>(k));
    }
    // Files spread with a long tail: most folders hold a few, some thousands, some none.
    std::lognormal_distribution<double> folderWeight(0.0, 1.5);
    std::vector<double> w(folderCount + 1);
    for (double& x : w) x = folderWeight(rng);
    const double total = std::accumulate(w.begin(), w.end(), 0.0);
    std::vector<uint32_t> files(folderCount + 1);
    uint64_t placed = 0;
    for (size_t i = 0; i < w.size(); ++i)
        placed += files[i] = static_cast<uint32_t>(double(fileCount) * w[i] / total);
    while (placed < fileCount) {
        ++files[uniform(files.size())];
        ++placed;
    }

    std::lognormal_distribution<double> size(8.0, 2.5);
    const int64_t now = static_cast<int64_t>(time(nullptr));
    // 5 × 365.25 days × 86400 s is 157,788,000 seconds.
    const int64_t fiveYears = 5 * 36525 * 864; // seconds
    // UTIME_OMIT leaves the access time as it is. The modification time is capped at now, and
    // about a third of the stamps get a random nanosecond part.
    auto stamp = [&](int64_t seconds) {
        timespec t[2];
        t[0].tv_sec = 0;
        t[0].tv_nsec = UTIME_OMIT;
        t[1].tv_sec = std::min(seconds, now);
        t[1].tv_nsec = chance(1.0 / 3) ? static_cast<long>(uniform(1000000000)) : 0;
        return std::pair<timespec, timespec>(t[0], t[1]);
    };

    TreeStats stats;
    mkdir(root.c_str(), 0755);
    std::vector<std::string> paths(folderCount + 1);
    paths[0] = root;
    std::unordered_set<std::string> used;
    for (uint64_t d = 0; d <= folderCount; ++d) {
        // Moving the path out is fine because paths[d] is never read again; its children took
        // their paths from dir before they come up in the loop.
        const std::string dir = std::move(paths[d]);
        // moment is this folder's own time, which most of its files cluster around.
        const int64_t moment = now - static_cast<int64_t>(uniform(fiveYears));
        // used is shared by the subfolders and files of one folder, so names are unique only
        // within that folder.
        used.clear();
        for (uint32_t c : children[d]) {
            std::string name;
            for (int attempt = 0; attempt < 8 && (name.empty() || used.count(name)); ++attempt) {
                name = chance(0.8) ? *plainNames[uniform(plainNames.size())] : names[uniform(names.size())];
                if (chance(0.15)) name = numbered(name);
                name = accent(name);
            }
            // After eight failed tries, the child's index, which no other folder has, is appended
            // to make the name unique.
            if (!used.insert(name).second) name += "-" + std::to_string(c);
            used.insert(name);
            paths[c] = dir + "/" + name;
            // When mkdir fails, the path is still recorded, and that folder's own entries then
            // fail to be created and go uncounted.
            if (mkdir(paths[c].c_str(), 0755) != 0) continue;
            ++stats.folders;
            stats.nameBytes += name.size();
        }
        for (uint32_t i = 0; i < files[d]; ++i) {
            std::string name;
            for (int attempt = 0; attempt < 8 && (name.empty() || used.count(name)); ++attempt)
                name = accent(chance(0.45) ? numbered(names[uniform(names.size())]) : names[commonName(rng)]);
            // A file name still taken after eight tries is dropped, so a folder can end up with
            // fewer files than planned.
            if (!used.insert(name).second) continue;
            const std::string path = dir + "/" + name;
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) continue;
            if (ftruncate(fd, static_cast<off_t>(size(rng))) != 0) {
            }
            // Most files were written with the others of their folder, some at any time.
            const int64_t written = chance(0.6) ? moment - 3600 + static_cast<int64_t>(uniform(7200))
                                                : now - static_cast<int64_t>(uniform(fiveYears));
            const auto [atime, mtime] = stamp(written);
            const timespec times[2] = {atime, mtime};
            futimens(fd, times);
            close(fd);
            ++stats.files;
            stats.nameBytes += name.size();
        }
        // A folder's time is set only after its entries exist, since creating entries in it would
        // overwrite its modification time.
        const auto [atime, mtime] = stamp(moment);
        const timespec times[2] = {atime, mtime};
        utimensat(AT_FDCWD, dir.c_str(), times, 0);
    }
    return stats;
}

// Walks depth-first with an explicit stack, in the order readdir returns entries. Every entry is
// visited, but only directories that readdir reports as DT_DIR and that lie on the root's device
// are entered. Symbolic links and folders that cannot be opened are not entered.
void WalkTree(
    const std::string& root,
    const std::function<void(const std::string& path, const std::string& name, uint64_t inode)>& visit) {
    struct stat rootSt {};
    lstat(root.c_str(), &rootSt);
    std::vector<std::string> stack{root};
    while (!stack.empty()) {
        const std::string dir = stack.back();
        stack.pop_back();
        DIR* d = opendir(dir.c_str());
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = dir + "/" + name;
            visit(path, name, e->d_ino);
            struct stat st {};
            // lstat supplies st_dev for the device check, so mount points inside the tree are
            // reported but not descended, as with find -xdev.
            if (e->d_type == DT_DIR && lstat(path.c_str(), &st) == 0 && st.st_dev == rootSt.st_dev)
                stack.push_back(path);
        }
        closedir(d);
    }
}
