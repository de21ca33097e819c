// The model fed by the real search library through the engine, over a temporary tree: the rows
// follow what the library reports of folders that trade names on disk.
#include "platform/PathCodec.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/TempDir.h"
#include "tests/view/model/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <map>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using testing_support::TempDir;

namespace {

using Files = std::map<std::string, uint64_t>; // path, inode

// Records every entry below folder with its inode, depth first. lstat describes a symlink itself,
// so a link to a folder is listed but not entered. An entry that vanishes between readdir and
// lstat is skipped, and a folder that cannot be opened adds nothing.
void Walk(const std::string& folder, Files& out) {
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        out[path] = st.st_ino;
        if (S_ISDIR(st.st_mode)) Walk(path, out);
    }
    closedir(d);
}

// The tree's root is not included, only what lies under it, so the result compares directly with
// Listed.
Files OnDisk(const TempDir& tree) {
    Files files;
    Walk(tree.path(), files);
    return files;
}

// Only rows under the tree's path plus "/" are kept (rfind at position 0 is a prefix test), so
// other rows on the volume cannot spoil the comparison. Each path is paired with its row's file
// reference, so equality with OnDisk also catches a row with the right path but another entry's
// reference.
Files Listed(const ResultModel& model, const TempDir& tree) {
    Files files;
    std::lock_guard lock(model.rowMutex());
    for (uint32_t r : model.visible()) {
        const std::string path = platform::WideToPath(model.GetFullPath(r));
        if (path.rfind(tree.path() + "/", 0) == 0) files[path] = model.store().FileReferenceOf(r);
    }
    return files;
}

// Calls renameat2 through syscall. Flags 0 is a plain rename; RENAME_EXCHANGE swaps two existing
// names in one step. A failing ASSERT returns only from this helper, but the failure is still
// recorded.
void Rename(const TempDir& tree, const std::string& from, const std::string& to, unsigned flags = 0) {
    ASSERT_EQ(syscall(SYS_renameat2, AT_FDCWD, (tree / from).c_str(), AT_FDCWD, (tree / to).c_str(), flags),
              0)
        << from << " to " << to;
}

// One "path inode" line per entry, for the failure messages.
std::string Describe(const Files& files) {
    std::string text;
    for (const auto& [path, inode] : files) text += path + " " + std::to_string(inode) + "\n";
    return text;
}

// Exchanged (in either order of the library's reports: with a full and with an empty folder),
// swapped through a third name, rotated: each folder keeps its own files in the list.
TEST(LibraryChanges, FoldersThatTradeNamesKeepTheirOwnFiles) {
    // e1 holds a subfolder, so an exchange moves nested files too. The empty folder checks an
    // exchange where one side has no files.
    TempDir tree("tradenames");
    tree.WriteFile("t/e1/one", "1");
    tree.WriteFile("t/e1/s1/deep", "d");
    tree.WriteFile("t/e2/two", "2");
    tree.MakeDir("t/empty");
    tree.WriteFile("rot/cur/f0", "0");
    tree.WriteFile("rot/backup.1/f1", "1");
    tree.WriteFile("rot/backup.2/f2", "2");
    // QHVLIB_VOLUMES is set to the tree's path while the guard lives.
    testing_support::EnvGuard volumes{{"QHVLIB_VOLUMES", tree.path().c_str()}};
    auto engine = std::make_shared<QhvEngine>();
    ASSERT_TRUE(engine->Open());
    // Volume 0 is the only one here, since the variable above names just the tree.
    ResultModel model(engine, 0, FastOptions());
    model.Start();
    // The library reports changes on its own schedule, so the lists are compared repeatedly until
    // they agree or the wait runs out.
    auto likeTheDisk = [&] {
        return testing_support::PollUntil([&] { return Listed(model, tree) == OnDisk(tree); });
    };
    ASSERT_TRUE(likeTheDisk()) << Describe(Listed(model, tree));

    const struct {
        const char* what;
        std::function<void()> act;
    } steps[] = {
        {"exchanged", [&] { Rename(tree, "t/e1", "t/e2", RENAME_EXCHANGE); }},
        {"exchanged with an empty folder", [&] { Rename(tree, "t/e1", "t/empty", RENAME_EXCHANGE); }},
        {"exchanged with an empty folder again", [&] { Rename(tree, "t/e1", "t/empty", RENAME_EXCHANGE); }},
        {"swapped through a third name",
         [&] {
             // tmp frees the name e1, so the second rename has a free target.
             Rename(tree, "t/e1", "t/tmp");
             Rename(tree, "t/e2", "t/e1");
             Rename(tree, "t/tmp", "t/e2");
         }},
        {"rotated",
         [&] {
             // The oldest name moves first, so each target name is free when its rename runs; a
             // new cur is then made.
             Rename(tree, "rot/backup.2", "rot/backup.3");
             Rename(tree, "rot/backup.1", "rot/backup.2");
             Rename(tree, "rot/cur", "rot/backup.1");
             tree.WriteFile("rot/cur/f3", "3");
         }},
    };
    // Each step starts from the tree the previous step left. Two exchanges with the empty folder
    // bring the names back.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_TRUE(likeTheDisk()) << "listed:\n"
                                   << Describe(Listed(model, tree)) << "on disk:\n"
                                   << Describe(OnDisk(tree));
    }
}

} // namespace
