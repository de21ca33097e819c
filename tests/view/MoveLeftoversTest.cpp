#include "view/MoveLeftovers.h"
#include "platform/UserDirs.h"
#include "tests/support/ForkAlone.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::FolderEntries;
using testing_support::ReadFile;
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

// What a move killed midway leaves: its staging folder, recorded, with a partial copy in it.
// Made by a child that ends without a word, as a kill ends a move.
std::string KilledStaging(const std::string& folder) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    const pid_t child = testing_support::ForkAlone();
    if (child < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return {};
    }
    if (child == 0) {
        close(pipeFds[0]);
        MoveStaging staging(folder);
        if (staging.valid()) std::ofstream(staging.path() + "/big.bin") << std::string(4096, 'x');
        const std::string& path = staging.path();
        _exit(write(pipeFds[1], path.data(), path.size()) == static_cast<ssize_t>(path.size()) ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string path;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        path.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(FolderEntries(path), std::vector<std::string>{"big.bin"});
    return path;
}

// A record as the version before wrote it: only the folder a move went to.
void OldRecord(const std::string& folder) {
    const std::string records = MoveRecordsDir();
    ASSERT_TRUE(platform::MakePrivateDirs(records));
    std::ofstream(records + "/move-old123") << folder;
}

// Each entry of the folder with what the cases put in it.
std::vector<std::string> Contents(const TempDir& dir) {
    std::vector<std::string> out;
    for (const std::string& name : FolderEntries(dir.path()))
        out.push_back(name + ": " + ReadFile(dir / name) + " " + ReadFile(dir / (name + "/img001.jpg")) +
                      ReadFile(dir / (name + "/keep.txt")) +
                      ReadFile(dir / (name + "/big.bin")).substr(0, 4));
    return out;
}

// Only a folder a record names goes, while it is the very folder the move made, the user's
// own, and nothing of another's is in it; whatever else is named like one stays, after the
// next move into its folder and at the next start alike.
TEST(MoveLeftovers, OnlyWhatARecordNamesIsRemoved) {
    RUN_ALONE_IN_ITS_PROCESS();
    enum Result { Removed, Kept, Emptied };
    struct Case {
        const char* what;
        void (*make)(const TempDir& dir);
        Result result;
        size_t recordsLeftByMove, recordsLeftAtStart;
    };
    const Case cases[] = {
        {"a killed move's folder", [](const TempDir& d) { KilledStaging(d.path()); }, Removed, 0, 0},
        {"the user's folder of such a name",
         [](const TempDir& d) { d.WriteFile(".hopvane-move-Photos/img001.jpg", "photo"); }, Kept, 0, 0},
        {"the user's empty folder of such a name",
         [](const TempDir& d) { d.MakeDir(".hopvane-move-000000"); }, Kept, 0, 0},
        {"the user's file of an export's name",
         [](const TempDir& d) { d.WriteFile(".hopvane-export-Ab3xY9", "mine"); }, Kept, 0, 0},
        {"another folder made under the recorded name",
         [](const TempDir& d) {
             const std::string killed = KilledStaging(d.path());
             // ext4 may hand it the freed inode: its birth tells it apart.
             testing_support::RemoveTree(killed);
             ASSERT_EQ(mkdir(killed.c_str(), 0700), 0);
             std::ofstream(killed + "/img001.jpg") << "photo";
         },
         Kept, 0, 0},
        {"a link put at the recorded name",
         [](const TempDir& d) {
             const std::string killed = KilledStaging(d.path());
             testing_support::RemoveTree(killed);
             d.WriteFile("elsewhere/keep.txt", "keep");
             ASSERT_EQ(symlink((d / "elsewhere").c_str(), killed.c_str()), 0);
         },
         Kept, 0, 0},
        // The partial copy goes; the folder stays, and so does its record.
        {"a folder put into a recorded one",
         [](const TempDir& d) { ASSERT_EQ(mkdir((KilledStaging(d.path()) + "/mine").c_str(), 0755), 0); },
         Emptied, 1, 1},
        {"a folder an older version recorded",
         [](const TempDir& d) {
             d.WriteFile(".hopvane-move-Ab3xY9/big.bin", "photo");
             OldRecord(d.path());
         },
         Kept, 1, 0},
    };
    for (const bool atStart : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (atStart ? ", at the next start" : ", by the next move"));
            ClearRecords();
            TempDir dir{"hopleft"};
            dir.WriteFile("other.txt", "other");
            c.make(dir);
            const std::vector<std::string> before = Contents(dir);
            if (atStart)
                CleanUpInterruptedMoves();
            else
                EXPECT_TRUE(RemoveMoveLeftovers(dir.path()));
            const std::vector<std::string> after = Contents(dir);
            switch (c.result) {
            case Removed:
                EXPECT_EQ(after, std::vector<std::string>{"other.txt: other "});
                break;
            case Kept:
                EXPECT_EQ(after, before);
                break;
            case Emptied:
                ASSERT_EQ(after.size(), 2u);
                EXPECT_EQ(after[0], after[0].substr(0, after[0].find(':')) + ":  ");
                break;
            }
            // An old record names nothing: it goes at start, which alone reads every record.
            EXPECT_EQ(Records().size(), atStart ? c.recordsLeftAtStart : c.recordsLeftByMove);
        }
    }
}

TEST(MoveLeftovers, AnotherUsersFolderIsLeftAlone) {
    RUN_ALONE_IN_ITS_PROCESS();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    ClearRecords();
    TempDir dir{"hopleft"};
    const std::string theirs = KilledStaging(dir.path());
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    RemoveMoveLeftovers(dir.path());
    CleanUpInterruptedMoves();
    EXPECT_EQ(FolderEntries(theirs), std::vector<std::string>{"big.bin"});
}

// Records that someone else could have written are not read: they could name any of the
// user's own folders of the kind.
TEST(MoveLeftovers, RecordsOthersMayWriteAreNotRead) {
    RUN_ALONE_IN_ITS_PROCESS();
    ClearRecords();
    TempDir dir{"hopleft"};
    const std::string killed = KilledStaging(dir.path());
    ASSERT_EQ(chmod(MoveRecordsDir().c_str(), 0777), 0);
    CleanUpInterruptedMoves();
    EXPECT_EQ(FolderEntries(killed), std::vector<std::string>{"big.bin"});
    // A move records into it again only once it is the user's alone.
    {
        MoveStaging staging(dir.path());
        ASSERT_TRUE(staging.valid());
    }
    struct stat st {};
    ASSERT_EQ(stat(MoveRecordsDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    CleanUpInterruptedMoves();
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(Records(), std::vector<std::string>{});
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
        EXPECT_NE(ReadFile(MoveRecordsDir() + "/" + Records()[0]).find(path + '\0'), std::string::npos);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        ASSERT_EQ(stat(MoveRecordsDir().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        // Another copy of the program cleaning up meanwhile leaves it.
        EXPECT_FALSE(RemoveMoveLeftovers(dir.path()));
        CleanUpInterruptedMoves();
        EXPECT_EQ(FolderEntries(path), std::vector<std::string>{"partial"});
        EXPECT_EQ(Records().size(), 1u);
    }
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(Records(), std::vector<std::string>{});

    MoveStaging nowhere(dir / "gone");
    EXPECT_FALSE(nowhere.valid());
    EXPECT_EQ(nowhere.error(), ENOENT);
    EXPECT_EQ(Records(), std::vector<std::string>{});
}

// At start what every record names is cleaned up; a record stays while a move of another copy
// of the program still holds its folder.
TEST(MoveLeftovers, TheNextStartRemovesWhatRecordedMovesLeft) {
    RUN_ALONE_IN_ITS_PROCESS();
    ClearRecords();
    TempDir killed{"hopleft"}, running{"hopleft"};
    KilledStaging(killed.path());
    const std::string live = KilledStaging(running.path());
    ASSERT_EQ(Records().size(), 2u);
    {
        HeldLock stillMoving(live);
        CleanUpInterruptedMoves();
        EXPECT_EQ(FolderEntries(killed.path()), std::vector<std::string>{});
        EXPECT_EQ(FolderEntries(live), std::vector<std::string>{"big.bin"});
        EXPECT_EQ(Records().size(), 1u);
    }
    CleanUpInterruptedMoves();
    EXPECT_EQ(FolderEntries(running.path()), std::vector<std::string>{});
    EXPECT_EQ(Records(), std::vector<std::string>{});
}

} // namespace
