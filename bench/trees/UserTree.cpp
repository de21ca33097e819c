/*
 * Generates a reproducible stream of file and folder entries shaped like a user's disk and can
 * create them on disk. Generator walks folders depth first with an explicit stack: for each folder
 * it draws file names, then subfolder names, emits the files and then the folders, and pushes the
 * subfolders. Every random choice comes from one seeded Random, so the order of the draws decides
 * the tree. m_used keeps names unique within the folder being made. WriteUserTree feeds the
 * entries to mkdir and open in emission order, so a folder is always created before anything
 * inside it.
 */
#include "bench/trees/UserTree.h"
#include "tests/support/NameList.h"
#include "tests/support/SplitMix.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

// Salt 7: the trees already written under /var/tmp stay valid.
class Random : public testing_support::SplitMix {
public:
    explicit Random(uint64_t seed) : SplitMix(seed, 7) {}
};

// When fewer than 100 names are read, 5,000 made-up ones replace them, so AnyName and the sorted
// walks always index a non-empty list.
std::vector<std::string> LoadNames(const std::string& file) {
    std::vector<std::string> names = testing_support::ReadNameList(file);
    if (names.size() < 100) {
        names.clear();
        for (int i = 0; i < 5000; ++i) names.push_back("file" + std::to_string(i) + ".txt");
    }
    std::sort(names.begin(), names.end()); // neighbours share beginnings, as in a real folder
    return names;
}

// The name without its extension ("libfoo.so.6" gives "libfoo").
std::string Stem(const std::string& name) {
    // The search starts at index 1, so a leading dot belongs to the stem: ".gitignore" stays whole
    // and ".config.bak" gives ".config".
    const size_t dot = name.find('.', 1);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// A folder's name from a file's: its stem, at most about 24 bytes, cut where a word ends.
std::string FolderStem(const std::string& name) {
    std::string stem = Stem(name);
    if (stem.size() > 24) {
        // For "very_long_package_name_for_testing" (34 bytes), the last '_', '-' or ' ' at or
        // before index 24 is at 22, which gives "very_long_package_name". Without such a break at
        // index 6 or later, the stem is cut to 24 bytes.
        const size_t cut = stem.find_last_of("_- ", 24);
        stem.resize(cut != std::string::npos && cut >= 6 ? cut : 24);
    }
    return stem;
}

std::string Extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    // A name with no dot, or with its only dot at index 0, has no extension. Otherwise the
    // extension keeps its dot, so "a.tar.gz" gives ".gz".
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

// FolderNames draws from this list for three in ten subfolder names.
const char* const kFolderNames[] = {
    "src",           "lib",         "include",   "doc",      "docs",      "test",      "tests",
    "build",         "dist",        "bin",       "share",    "man",       "man1",      "man3",
    "locale",        "LC_MESSAGES", "icons",     "scalable", "48x48",     "apps",      "assets",
    "images",        "img",         "res",       "static",   "css",       "js",        "fonts",
    "data",          "examples",    "scripts",   "tools",    "config",    "cache",     "node_modules",
    "site-packages", "__pycache__", "debian",    "patches",  "Documents", "Downloads", "Pictures",
    "Music",         "Videos",      "Desktop",   "Projects", "backup",    "old",       "tmp",
    "2019",          "2020",        "2021",      "2022",     "2023",      "2024",      "x86_64-linux-gnu",
    "python3",       "cmake",       "pkgconfig", "internal", "util",      "common",    "core"};

const char* const kCommonNames[] = {
    "README.md",   "README",       "LICENSE",      "Makefile",   "CMakeLists.txt", "index.js",
    "index.html",  "__init__.py",  "package.json", "setup.py",   ".gitignore",     "main.c",
    "main.cpp",    "config.h",     "utils.py",     "test.py",    "style.css",      "app.js",
    "COPYING",     "changelog.gz", "copyright",    "Cargo.toml", "go.mod",         "meson.build",
    "desktop.ini", "Thumbs.db",    "notes.txt",    "todo.txt",   "favicon.ico",    "manifest.json"};

// FileNames draws one of 16 slots: one of these 12 prefixes, or, in the other 4, a random name's
// stem followed by '_'.
const char* const kSeriesPrefixes[] = {"IMG_",   "DSC_", "Screenshot from 20", "VID_", "frame_",   "part-",
                                       "chunk_", "scan", "Invoice-20",         "log.", "photo_20", "track"};

// Prefixes and replacements that make about 3 % of the names non-ASCII.
const char* const kAccented[] = {"\xc3\xa9t\xc3\xa9-",
                                 "\xe6\x96\x87\xe4\xbb\xb6_",
                                 "\xd0\xb4\xd0\xbe\xd0\xba-",
                                 "na\xc3\xafve ",
                                 "\xce\xb1\xce\xb2\xce\xb3_",
                                 "\xc3\x84rger_",
                                 "\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82 "};

class Generator {
public:
    Generator(uint64_t seed, const std::string& namesFile) : m_rnd(seed), m_names(LoadNames(namesFile)) {}

    // Emits until `entries` entries have gone out or emit refuses one, and the stats count only
    // the entries emit accepted. Entries of the root count as depth 1 for maxDepth. pathBytes adds
    // each entry's folder path and name, without the root.
    UserTreeStats Run(uint64_t entries, const std::function<bool(const UserTreeEntry&)>& emit) {
        struct Folder {
            std::string path;
            uint32_t depth;
        };
        std::vector<Folder> stack;
        UserTreeStats stats;
        uint64_t emitted = 0;
        std::vector<std::string> files, folders;
        while (emitted < entries) {
            if (stack.empty()) stack.push_back({std::string(), 0}); // the tree ran dry: widen the root
            const Folder folder = std::move(stack.back());
            stack.pop_back();
            // The root may be visited again: its names so far stay taken.
            if (folder.depth == 0) m_used.swap(m_rootUsed);
            FileNames(folder.depth, files);
            FolderNames(folder.depth, folders);
            if (folder.depth == 0) m_used.swap(m_rootUsed);
            // The files come first (k below files.size()), then the subfolders. The loop can stop
            // in the middle of a folder once the budget is spent.
            for (size_t k = 0; k < files.size() + folders.size() && emitted < entries; ++k) {
                const bool isDirectory = k >= files.size();
                const std::string& name = isDirectory ? folders[k - files.size()] : files[k];
                const uint64_t size = isDirectory ? 0 : FileSize();
                // Each entry, folders included, gets its own time: a fixed base plus a uniform
                // offset below 157,680,000 seconds (five 365-day years).
                const int64_t modifiedAt = 1577836800 + static_cast<int64_t>(m_rnd.Below(5 * 365 * 86400ull));
                if (!emit(UserTreeEntry{folder.path, name, isDirectory, size, modifiedAt})) return stats;
                ++emitted;
                ++(isDirectory ? stats.folders : stats.files);
                stats.pathBytes += folder.path.size() + name.size();
                stats.maxDepth = std::max(stats.maxDepth, folder.depth + 1);
            }
            // Pushed last to first, so the first subfolder is walked first.
            for (size_t k = folders.size(); k-- > 0;)
                stack.push_back({folder.path + folders[k] + '/', folder.depth + 1});
        }
        return stats;
    }

private:
    // Folders near the top hold few files and many folders; deeper ones are projects and
    // packages of every size.
    size_t FileCount(uint32_t depth) {
        // The root and its direct subfolders hold 0 to 3 files.
        if (depth < 2) return m_rnd.Below(4);
        const double r = m_rnd.Unit();
        // Deeper down, one draw picks a band: 36 % of folders hold no files, 39 % hold 1 to 6, 15
        // % hold 6 to 25 and 9.7 % hold 25 to 84.
        if (r < 0.36) return 0;
        if (r < 0.75) return 1 + m_rnd.Below(6);
        if (r < 0.90) return 6 + m_rnd.Below(20);
        if (r < 0.987) return 25 + m_rnd.Below(60);
        // exp(U·ln 40) is log-uniform in [1, 40), so the last 1.3 % of folders hold 105 to 1,079
        // files, with the smaller counts more likely.
        return 80 + static_cast<size_t>(std::exp(m_rnd.Unit() * std::log(40.0)) * 25); // up to ~1,000
    }

    // Wide near the top (users' folders, projects), then thinning out: most files lie six to
    // twelve folders down, a few more than twenty.
    size_t FolderCount(uint32_t depth) {
        // The top two levels get 4 to 11 subfolders. Folders at depth 24 get none, so entries lie
        // at most 25 levels down.
        if (depth < 2) return 4 + m_rnd.Below(8);
        if (depth >= 24) return 0;
        static const int kUpper[] = {0, 1, 1, 2, 2, 3, 3, 4, 5, 8};  // mean 2.9
        static const int kMiddle[] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 4}; // mean 1.1
        static const int kLower[] = {0, 0, 0, 0, 0, 0, 1, 1, 2, 3};  // mean 0.7
        // Depths 2 to 4 use kUpper, 5 to 9 kMiddle and 10 to 23 kLower, each with one of ten slots
        // drawn. A folder at depth 7, for example, has a 40 % chance of having no subfolders.
        const int* table = depth < 5 ? kUpper : depth < 10 ? kMiddle : kLower;
        return static_cast<size_t>(table[m_rnd.Below(10)]);
    }

    uint64_t FileSize() {
        // The sum of three uniforms is bell-shaped on [0, 3]. Centred and scaled, it puts the
        // exponent in [4.25, 11.75], so sizes run from about 70 bytes to about 127,000, with the
        // median near e^8 ≈ 2,981.
        return static_cast<uint64_t>(
            std::exp(8.0 + 2.5 * (m_rnd.Unit() + m_rnd.Unit() + m_rnd.Unit() - 1.5)));
    }

    const std::string& AnyName() { return m_names[m_rnd.Below(m_names.size())]; }

    std::string Accent(std::string name) {
        // The accent is added before the uniqueness check, so an accented name and its plain form
        // can sit in the same folder.
        if (!m_rnd.Chance(0.03)) return name;
        return kAccented[m_rnd.Below(std::size(kAccented))] + name;
    }

    void FileNames(uint32_t depth, std::vector<std::string>& out) {
        out.clear();
        // A new folder starts with no names taken. The root keeps the set Run swapped in, so
        // revisiting the root does not repeat its names.
        if (depth > 0) m_used.clear();
        const size_t count = FileCount(depth);
        // One style draw per folder decides how all its file names are made: below 0.45 a run
        // through the sorted list, from 0.45 to 0.55 a numbered series, from 0.55 to 0.8 project
        // names mixed with any names, and above that any names.
        const double style = m_rnd.Unit();
        size_t at = m_rnd.Below(m_names.size());
        const size_t step = 1 + m_rnd.Below(3);
        std::string prefix;
        std::string extension;
        // These draws happen for every folder, whatever its style, so the tree for a seed stays
        // the same only while their order does.
        uint64_t number = m_rnd.Below(100000);
        const int digits = 3 + static_cast<int>(m_rnd.Below(6));
        if (style >= 0.45 && style < 0.55) {
            const size_t p = m_rnd.Below(std::size(kSeriesPrefixes) + 4);
            prefix = p < std::size(kSeriesPrefixes) ? kSeriesPrefixes[p] : Stem(AnyName()) + "_";
            extension = Extension(AnyName());
            if (extension.empty()) extension = ".jpg";
        }
        // Duplicates are dropped, not retried without end: after count × 3 tries the folder keeps
        // what it has, so it can hold fewer than count files.
        for (size_t tries = 0; out.size() < count && tries < count * 3; ++tries) {
            std::string name;
            if (style < 0.45) {
                // A package folder: neighbours in the sorted list.
                name = m_names[at % m_names.size()];
                at += step;
            } else if (style < 0.55) {
                number += 1 + m_rnd.Below(3);
                std::string n = std::to_string(number);
                // With digits 5 and number 42 the name ends in "00042". A number longer than
                // digits is left unpadded.
                if (n.size() < static_cast<size_t>(digits))
                    n.insert(0, static_cast<size_t>(digits) - n.size(), '0');
                name = prefix + n + extension;
            } else if (style < 0.8 && m_rnd.Chance(0.35)) {
                // A project: the same few names everywhere, among its own.
                name = kCommonNames[m_rnd.Below(std::size(kCommonNames))];
            } else {
                name = AnyName();
            }
            name = Accent(std::move(name));
            if (m_used.insert(name).second) out.push_back(std::move(name));
        }
    }

    void FolderNames(uint32_t depth, std::vector<std::string>& out) {
        out.clear();
        const size_t count = FolderCount(depth);
        for (size_t tries = 0; out.size() < count && tries < count * 3; ++tries) {
            std::string name;
            const double r = m_rnd.Unit();
            // About 30 % of folders get a well-known name, 25 % a stem with a version such as
            // "libfoo-3.17.4" (major below 12, minor below 40, patch below 20), and the rest a
            // plain stem.
            if (r < 0.3) {
                name = kFolderNames[m_rnd.Below(std::size(kFolderNames))];
            } else if (r < 0.55) {
                // A package or project with its version.
                name = FolderStem(AnyName()) + "-" + std::to_string(m_rnd.Below(12)) + "." +
                       std::to_string(m_rnd.Below(40)) + "." + std::to_string(m_rnd.Below(20));
            } else {
                name = FolderStem(AnyName());
            }
            name = Accent(std::move(name));
            // m_used holds the folder's file names too.
            if (!name.empty() && m_used.insert(name).second) out.push_back(std::move(name));
        }
    }

    Random m_rnd;
    std::vector<std::string> m_names;
    std::unordered_set<std::string> m_used; // names of the folder being made
    // Holds the root's names between its visits; Run swaps it with m_used around the root's name
    // drawing.
    std::unordered_set<std::string> m_rootUsed;
};

} // namespace

UserTreeStats GenerateUserTree(uint64_t entries, uint64_t seed, const std::string& namesFile,
                               const std::function<bool(const UserTreeEntry&)>& emit) {
    // A fresh Generator per call carries no state over, so the same seed and names file give the
    // same entries.
    Generator generator(seed, namesFile);
    return generator.Run(entries, emit);
}

UserTreeStats WriteUserTree(const std::string& root, uint64_t entries, uint64_t seed,
                            const std::string& namesFile) {
    // Never below "/" by mistake.
    if (root.empty() || root == "/" || mkdir(root.c_str(), 0755) != 0) return {};
    std::string path;
    return GenerateUserTree(entries, seed, namesFile, [&](const UserTreeEntry& e) {
        // e.folder is either empty or ends in '/', so this gives root/name or root/a/b/name.
        path = root + '/' + e.folder + e.name;
        if (e.isDirectory) {
            mkdir(path.c_str(), 0755);
            return true;
        }
        // O_EXCL never reuses a file that is already there. A failed open or mkdir is passed over
        // and generation goes on, so the stats count emitted entries, not created ones.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return true;
        // Extending the new, empty file to e.size writes no data, so on file systems with sparse
        // files its blocks stay unallocated.
        if (ftruncate(fd, static_cast<off_t>(e.size)) != 0) {
        }
        // Both the access time and the modification time are set to modifiedAt, with zero
        // nanoseconds.
        const timespec times[2] = {{e.modifiedAt, 0}, {e.modifiedAt, 0}};
        futimens(fd, times);
        close(fd);
        return true;
    });
}
