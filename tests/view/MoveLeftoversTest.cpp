#include "view/MoveLeftovers.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::FolderEntries;
using testing_support::TempDir;

// A lock on a folder as a running move holds it, from an open file of its own.
class HeldLock {
public:
    explicit HeldLock(const std::string& folder) : m_fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY)) {
        EXPECT_GE(m_fd, 0);
        EXPECT_EQ(flock(m_fd, LOCK_EX | LOCK_NB), 0);
    }
    ~HeldLock() { close(m_fd); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int m_fd;
};

void ClearRecords() {
    testing_support::RemoveTree(MoveRecordsDir());
}

std::vector<std::string> Records() {
    return FolderEntries(MoveRecordsDir());
}

// What a move killed midway leaves: its staging folder with a partial copy.
std::string Leftover(const TempDir& dir, const std::string& name = ".hopvane-move-Ab3xY9") {
    dir.WriteFile(name + "/big.bin", std::string(4096, 'x'));
    return dir / name;
}

// Only this program's own staging folders go: by name, kind, owner and contents, and never
// one that a running move holds.
TEST(MoveLeftovers, OnlyAStagingFolderThatNoMoveHoldsIsRemoved) {
    struct Case {
        const char* what;
        void (*make)(const TempDir& dir);
        bool removed;
    };
    const Case cases[] = {
        {"a partial copy", [](const TempDir& d) { Leftover(d); }, true},
        {"an empty one", [](const TempDir& d) { d.MakeDir(".hopvane-move-000000"); }, true},
        {"a link left in it",
         [](const TempDir& d) {
             d.MakeDir(".hopvane-move-qqqqqq");
             symlink("/etc/passwd", (d / ".hopvane-move-qqqqqq/a").c_str());
         },
         true},
        {"a name one short", [](const TempDir& d) { Leftover(d, ".hopvane-move-Ab3xY"); }, false},
        {"a name one long", [](const TempDir& d) { Leftover(d, ".hopvane-move-Ab3xY9z"); }, false},
        {"a name with a dot", [](const TempDir& d) { Leftover(d, ".hopvane-move-Ab3.Y9"); }, false},
        {"a folder in it", [](const TempDir& d) { d.MakeDir(".hopvane-move-Ab3xY9/sub"); }, false},
        {"a file of the name", [](const TempDir& d) { d.WriteFile(".hopvane-move-Ab3xY9", "mine"); }, false},
        {"a link of the name to a folder",
         [](const TempDir& d) {
             d.WriteFile("elsewhere/keep.txt", "keep");
             symlink((d / "elsewhere").c_str(), (d / ".hopvane-move-Ab3xY9").c_str());
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir{"hopleft"};
        dir.WriteFile("other.txt", "other");
        c.make(dir);
        const std::vector<std::string> before = FolderEntries(dir.path());
        EXPECT_TRUE(RemoveMoveLeftovers(dir.path()));
        std::vector<std::string> expected;
        for (const std::string& name : before)
            if (!(c.removed && name.starts_with(".hopvane-move-"))) expected.push_back(name);
        EXPECT_EQ(FolderEntries(dir.path()), expected);
        EXPECT_EQ(testing_support::ReadFile(dir / "other.txt"), "other");
    }

    TempDir dir{"hopleft"};
    const std::string held = Leftover(dir);
    {
        HeldLock running(held);
        EXPECT_FALSE(RemoveMoveLeftovers(dir.path()));
        EXPECT_EQ(FolderEntries(held), std::vector<std::string>{"big.bin"});
    }
    EXPECT_TRUE(RemoveMoveLeftovers(dir.path()));
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{});
}

TEST(MoveLeftovers, AnotherUsersFolderIsLeftAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    TempDir dir{"hopleft"};
    const std::string theirs = Leftover(dir);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    RemoveMoveLeftovers(dir.path());
    EXPECT_EQ(FolderEntries(theirs), std::vector<std::string>{"big.bin"});
}

// A move's staging folder is locked and recorded while it lives, and leaves nothing behind.
TEST(MoveLeftovers, AStagingFolderIsHeldAndRecordedWhileItsMoveRuns) {
    ClearRecords();
    TempDir dir{"hopleft"};
    std::string path;
    {
        MoveStaging staging(dir.path());
        ASSERT_TRUE(staging.valid());
        path = staging.path();
        EXPECT_EQ(path.substr(0, path.rfind('/')), dir.path());
        std::ofstream(path + "/partial") << "part";
        ASSERT_EQ(Records().size(), 1u);
        EXPECT_EQ(testing_support::ReadFile(MoveRecordsDir() + "/" + Records()[0]), dir.path());
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        // Another copy of the program cleaning up meanwhile leaves it.
        EXPECT_FALSE(RemoveMoveLeftovers(dir.path()));
        EXPECT_EQ(FolderEntries(path), std::vector<std::string>{"partial"});
    }
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(Records(), std::vector<std::string>{});

    MoveStaging nowhere(dir / "gone");
    EXPECT_FALSE(nowhere.valid());
    EXPECT_EQ(nowhere.error(), ENOENT);
}

// At start the folders the records name are cleaned; a record stays while a move of another
// copy of the program still holds its folder, and a record that names no folder goes.
TEST(MoveLeftovers, TheNextStartRemovesWhatRecordedMovesLeft) {
    ClearRecords();
    TempDir killed{"hopleft"}, running{"hopleft"};
    const std::string leftover = Leftover(killed);
    const std::string live = Leftover(running);
    for (const std::string& folder :
         {killed.path(), running.path(), std::string("relative/name"), std::string()}) {
        // As a move writes it.
        const std::string records = MoveRecordsDir();
        ASSERT_EQ(system(("mkdir -p '" + records + "'").c_str()), 0);
        std::string record = records + "/move-XXXXXX";
        const int fd = mkstemp(record.data());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, folder.data(), folder.size()), static_cast<ssize_t>(folder.size()));
        close(fd);
    }
    ASSERT_EQ(Records().size(), 4u);
    {
        HeldLock stillMoving(live);
        CleanUpInterruptedMoves();
        EXPECT_EQ(FolderEntries(killed.path()), std::vector<std::string>{});
        EXPECT_EQ(FolderEntries(live), std::vector<std::string>{"big.bin"});
        ASSERT_EQ(Records().size(), 1u);
        EXPECT_EQ(testing_support::ReadFile(MoveRecordsDir() + "/" + Records()[0]), running.path());
    }
    CleanUpInterruptedMoves();
    EXPECT_EQ(FolderEntries(running.path()), std::vector<std::string>{});
    EXPECT_EQ(Records(), std::vector<std::string>{});
}

} // namespace
