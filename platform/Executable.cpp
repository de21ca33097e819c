/*
 * Finds the running program through the /proc/self/exe link and picks the data folder beside it or
 * in the installed share folder.
 */
#include "platform/Executable.h"

#include "platform/UserDirs.h"

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

std::string ExecutablePath() {
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        // readlink neither terminates the text nor reports truncation, so a result that fills the
        // buffer may be cut off, and the buffer doubles.
        if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

std::string ExecutableDir() { return ParentPath(ExecutablePath()); }

std::string DataRoot() {
    const std::string dir = ExecutableDir();
    struct stat st {};
    if (!dir.empty() && stat((dir + "/ui").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    return dir + "/../share/" + kAppId;
}

} // namespace platform
