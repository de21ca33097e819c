/*
 * Derives the program's per-user folders from the XDG variables. Base takes the variable when it
 * is an absolute path, else a folder below an absolute HOME, else XDG_RUNTIME_DIR. Join appends
 * the program's folder name and passes an empty base through, so each getter returns "" when none
 * of these is usable. MakePrivateDirs creates such a folder with its parents, using ParentPath to
 * walk up to the first one that exists.
 */
#include "platform/UserDirs.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace platform {
namespace {

std::string AbsoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    // A relative or unset value counts as absent, so a relative path never resolves against the
    // working folder.
    if (!v || v[0] != '/') return {};
    return v;
}

// XDG base folder: the variable when absolute, else $HOME + fallback, else the runtime dir.
std::string Base(const char* var, const char* homeRelative) {
    std::string dir = AbsoluteEnv(var);
    if (!dir.empty()) return dir;
    const std::string home = AbsoluteEnv("HOME");
    if (!home.empty()) return home + homeRelative;
    return AbsoluteEnv("XDG_RUNTIME_DIR");
}

std::string Join(const std::string& base, const char* name) {
    if (base.empty()) return {};
    if (base.back() == '/') return base + name;
    return base + "/" + name;
}

} // namespace

std::string UserConfigHome() {
    return Base("XDG_CONFIG_HOME", "/.config");
}
std::string UserConfigDir() {
    return Join(UserConfigHome(), kAppDirName);
}
std::string UserCacheDir() {
    return Join(Base("XDG_CACHE_HOME", "/.cache"), kAppDirName);
}
std::string UserStateDir() {
    return Join(Base("XDG_STATE_HOME", "/.local/state"), kAppDirName);
}
std::string UserDataHome() {
    return Base("XDG_DATA_HOME", "/.local/share");
}
std::string UserRuntimeDir() {
    return Join(AbsoluteEnv("XDG_RUNTIME_DIR"), kAppId);
}

bool MakePrivateDirs(const std::string& path) {
    if (path.empty()) return false;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string parent = ParentPath(path);
    // Works from the top down: for "/a/b", the parent "/a" is made first, and the recursion stops
    // at "/", which stat finds. A path without any '/' has an empty parent and is made directly.
    if (!parent.empty() && parent != path && !MakePrivateDirs(parent)) return false;
    // EEXIST is tolerated because the folder may appear between the stat and the mkdir. The final
    // stat still requires it to be a folder. Mode 0700 applies only to folders made here: existing
    // ones keep their mode.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ParentPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace platform
