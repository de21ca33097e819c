/*
 * Creates a uniquely named temporary directory that the destructor deletes along with its
 * contents. Helpers make subfolders, write and read files, and list a folder's entries.
 */
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

TempDir::TempDir(const char* prefix, const char* parent) {
    const char* tmp = parent ? parent : std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp, and mkdtemp fills in the X's in place.
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    RemoveTree(m_path);
}

std::string TempDir::MakeDir(const std::string& relative) const {
    std::string full = m_path;
    size_t start = 0;
    while (start <= relative.size()) {
        // Creates each prefix in turn, so "a/b" makes a and then a/b; mkdir's result is not used,
        // so folders that already exist are passed over.
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos) slash = relative.size();
        full = m_path + "/" + relative.substr(0, slash);
        mkdir(full.c_str(), 0755);
        start = slash + 1;
    }
    return full;
}

std::string TempDir::WriteFile(const std::string& relative, const std::string& content) const {
    const size_t slash = relative.find_last_of('/');
    if (slash != std::string::npos) MakeDir(relative.substr(0, slash));
    const std::string full = m_path + "/" + relative;
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << content;
    return full;
}

void RemoveTree(const std::string& path) {
    if (path.empty()) return;
    // Make unreadable test folders removable again before walking them.
    nftw(
        path.c_str(),
        [](const char* p, const struct stat* st, int type, struct FTW*) {
            // First pass: owner read, write and search are added to each directory so the second
            // pass can list and empty it.
            if (type == FTW_D || type == FTW_DNR) chmod(p, (st->st_mode & 07777) | 0700);
            return 0;
        },
        16, FTW_PHYS);
    nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return remove(p) == 0 ? 0 : 0; }, 16,
        FTW_DEPTH | FTW_PHYS);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    // Sorted so the order does not depend on the file system; a folder that cannot be opened gives
    // an empty list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace testing_support
