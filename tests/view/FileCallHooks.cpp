// The calls are replaced for the whole test program; unarmed, each goes straight to the C
// library's own.
#include "tests/view/FileCallHooks.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <stdio.h>
#include <unistd.h>
#include <utility>

namespace {

// One armed slot: an empty path means unarmed, and arming again replaces the previous action.
struct Armed {
    std::string path;
    std::function<void()> act;
};

std::mutex g_mutex;
Armed g_rename;
Armed g_renameOf;
Armed g_removal;

// Takes the action and clears the slot under the lock, then runs it unlocked, so the action runs
// at most once and may itself rename, remove or arm again; those calls reach these hooks and take
// g_mutex again. A null, empty or different path leaves the slot armed.
void RunIfArmed(Armed& armed, const char* path) {
    std::function<void()> act;
    {
        std::lock_guard lock(g_mutex);
        if (!path || armed.path.empty() || armed.path != path) return;
        act = std::move(armed.act);
        armed = {};
    }
    act();
}

// The path a call names, a name relative to a folder's descriptor joined to that folder's path.
std::string Named(int folder, const char* path) {
    if (!path) return {};
    // A name relative to the working directory, or an absolute path, is matched exactly as
    // written.
    if (folder == AT_FDCWD || path[0] == '/') return path;
    char at[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    // The /proc link of a descriptor reads back as the folder's path, without a terminating NUL;
    // for a folder at /tmp/d and the name "x", the result is "/tmp/d/x".
    const ssize_t n = readlink(link.c_str(), at, sizeof at);
    // On failure or a path that fills the buffer, the bare name is used, which matches only an
    // identical armed string.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof at) return path;
    return std::string(at, static_cast<size_t>(n)) + "/" + path;
}

template <typename Fn> Fn Real(const char* name) {
    // RTLD_NEXT finds the next definition after this program's, which is the C library's.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

void BeforeRenameTo(const std::string& path, std::function<void()> act) {
    std::lock_guard lock(g_mutex);
    g_rename = {path, std::move(act)};
}

void BeforeRenameOf(const std::string& path, std::function<void()> act) {
    std::lock_guard lock(g_mutex);
    g_renameOf = {path, std::move(act)};
}

void BeforeRemoval(const std::string& path, std::function<void()> act) {
    std::lock_guard lock(g_mutex);
    g_removal = {path, std::move(act)};
}

void ClearFileCallHooks() {
    std::lock_guard lock(g_mutex);
    g_rename = {};
    g_renameOf = {};
    g_removal = {};
}

extern "C" int rename(const char* from, const char* to) {
    // Looked up once, on the first call; the static initialisation is thread-safe.
    static const auto real = Real<int (*)(const char*, const char*)>("rename");
    // The target is checked before the source; each hook runs before the real call, so the real
    // call sees what the action did.
    RunIfArmed(g_rename, to);
    RunIfArmed(g_renameOf, from);
    RunIfArmed(g_renameOf, to);
    return real(from, to);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    static const auto real = Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    // Named locals keep the joined paths alive while their c_str pointers are passed on.
    const std::string source = Named(fromFolder, from), target = Named(toFolder, to);
    RunIfArmed(g_rename, target.c_str());
    RunIfArmed(g_renameOf, source.c_str());
    RunIfArmed(g_renameOf, target.c_str());
    return real(fromFolder, from, toFolder, to, flags);
}

extern "C" int unlink(const char* path) {
    static const auto real = Real<int (*)(const char*)>("unlink");
    RunIfArmed(g_removal, path);
    return real(path);
}

extern "C" int unlinkat(int folder, const char* path, int flags) {
    static const auto real = Real<int (*)(int, const char*, int)>("unlinkat");
    // The temporary string lives until the end of the statement, so its c_str stays valid during
    // the check.
    RunIfArmed(g_removal, Named(folder, path).c_str());
    return real(folder, path, flags);
}

extern "C" int remove(const char* path) {
    static const auto real = Real<int (*)(const char*)>("remove");
    RunIfArmed(g_removal, path);
    return real(path);
}
