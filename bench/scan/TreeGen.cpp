#include "bench/scan/TreeGen.h"

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> LoadNames(const std::string& file) {
    std::vector<std::string> names;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "." && line != ".." && line.find('/') == std::string::npos)
            names.push_back(line);
    if (names.empty())
        for (int i = 0; i < 1000; ++i) names.push_back("file" + std::to_string(i) + ".txt");
    return names;
}

const char* const kAccented[] = {"\xc3\xa9t\xc3\xa9", "\xe6\x96\x87\xe4\xbb\xb6", "\xd0\xb4\xd0\xbe\xd0\xba",
                                 "na\xc3\xafve", "\xce\xb1\xce\xb2\xce\xb3"};

} // namespace

TreeStats GenerateTree(const std::string& root, uint64_t entries, uint64_t seed,
                       const std::string& namesFile) {
    const std::vector<std::string> names = LoadNames(namesFile);
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<size_t> pickName(0, names.size() - 1);
    std::geometric_distribution<int> perFolder(1.0 / 35);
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
        if (head == queue.size()) queue.push_back({root, 0}); // the tree ran dry: widen the root
        const Pending dir = queue[head++];
        const int count = 1 + perFolder(rng);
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
            if (e->d_type == DT_DIR && lstat(path.c_str(), &st) == 0 && st.st_dev == rootSt.st_dev)
                stack.push_back(path);
        }
        closedir(d);
    }
}
