// A move that replaces the item at its target: only the item the user agreed to goes, and
// only once the moved item stands in its place; whatever happens in between, nothing is lost.
#include "tests/support/ForkAlone.h"
#include "tests/view/ActionsTestSupport.h"
#include "tests/view/FileCallHooks.h"
#include "tests/view/OwnMounts.h"
#include "view/FileIdentity.h"
#include "view/FileMove.h"
#include "view/MoveLeftovers.h"

#include <fstream>
#include <grp.h>

namespace {

using testing_support::FolderEntries;
using testing_support::ReadFile;

std::vector<std::string> Records() {
    return FolderEntries(MoveRecordsDir());
}

// The folders of the program's own moves in a folder.
std::vector<std::string> OwnFolders(const std::string& folder) {
    std::vector<std::string> own;
    for (const std::string& name : FolderEntries(folder))
        if (name.starts_with(".hopvane-move-")) own.push_back(name);
    return own;
}

// Where the item set aside sits while its move runs; empty when none is.
std::string SetAside(const std::string& folder) {
    const std::vector<std::string> own = OwnFolders(folder);
    return own.size() == 1 ? folder + "/" + own[0] + "/replaced" : std::string();
}

struct Scene {
    const char* what;
    bool folder; // the item moved is a folder
    bool across; // to another file system
};
const Scene kScenes[] = {
    {"a file over a file", false, false},
    {"a folder over a file", true, false},
    {"a file over a file on another file system", false, true},
};

// src/d, a file or a folder with a file in it, to go to dest/d, where a file stands.
struct Stage {
    testing_support::TempDir here{"hopreplace"};
    std::string source;
    std::string dest = here.MakeDir("dest");
    std::string target = dest + "/d";

    explicit Stage(const Scene& scene) {
        source = scene.folder ? here.MakeDir("src/d") : here.WriteFile("src/d", "chosen");
        if (scene.folder) here.WriteFile("src/d/inner", "chosen");
        testing_support::RemoveTree(MoveRecordsDir());
    }
    // What the moved item holds wherever it is.
    std::string Chosen(const Scene& scene, const std::string& at) const {
        return ReadFile(scene.folder ? at + "/inner" : at);
    }
};

// Runs body with the old file at the target; dest is a file system of its own for a move
// across, in a child with mounts of its own. kNoMounts when that cannot be made.
int WithOldTarget(const Scene& scene, const Stage& stage, const std::function<void()>& body) {
    const auto place = [&] {
        std::ofstream(stage.target) << "old target";
        return true;
    };
    if (scene.across) return InOwnMounts([&] { return MountSmall(stage.dest, "1m") && place(); }, body);
    place();
    body();
    return 0;
}

// Whatever takes the target's place between the last look at it and the act stays, and so
// does the item moved: the item put aside to be replaced is looked at where it went and put
// back, as it is not the one the user agreed to.
TEST(Replace, WhatTakesTheTargetsPlaceRightBeforeTheActStays) {
    RUN_ALONE_IN_ITS_PROCESS();
    for (const Scene& scene : kScenes) {
        for (const Swap& swap : kSwaps) {
            SCOPED_TRACE(std::string(scene.what) + ", " + swap.what);
            Stage stage(scene);
            EXPECT_CHILD_OK(WithOldTarget(scene, stage, [&] {
                const FileIdentity agreed = FileIdentity::At(stage.target);
                const FileIdentity chosen = FileIdentity::At(stage.source);
                Snapshot swapped;
                BeforeRenameOf(stage.target, [&] {
                    swap.apply(stage.target);
                    swapped = Snapshot::Of(stage.target);
                });
                GError* error = nullptr;
                EXPECT_FALSE(MoveItem(stage.source, chosen, stage.target, &agreed, &error));
                ClearFileCallHooks();
                EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_EXISTS))
                    << (error ? error->message : "");
                g_clear_error(&error);
                EXPECT_NE(swapped.inode, 0u) << "nothing renamed the target";
                EXPECT_EQ(Snapshot::Of(stage.target), swapped) << "what took the target's place stays";
                EXPECT_EQ(stage.Chosen(scene, stage.source), "chosen");
                EXPECT_EQ(OwnFolders(stage.dest), std::vector<std::string>{});
                EXPECT_EQ(Records(), std::vector<std::string>{});
            }));
        }
    }
}

// A replace killed at any point loses nothing: the old item is at its place or in the move's
// own folder, which its record names, and the next start puts it back, or removes it once the
// moved item stands in its place.
TEST(Replace, AReplaceKilledMidwayLosesNothingAndTheNextStartEndsIt) {
    RUN_ALONE_IN_ITS_PROCESS();
    enum Point { BeforeSetAside, SetAsideOnly, InItsPlace };
    struct Kill {
        const char* what;
        Point point;
    };
    const Kill kills[] = {
        {"before the old item is set aside", BeforeSetAside},
        {"with the old item set aside", SetAsideOnly},
        {"with the moved item in its place", InItsPlace},
    };
    for (const Scene& scene : kScenes) {
        for (const Kill& cut : kills) {
            SCOPED_TRACE(std::string(scene.what) + ", killed " + cut.what);
            Stage stage(scene);
            EXPECT_CHILD_OK(WithOldTarget(scene, stage, [&] {
                const Snapshot old = Snapshot::Of(stage.target);
                const FileIdentity agreed = FileIdentity::At(stage.target);
                const FileIdentity chosen = FileIdentity::At(stage.source);
                const pid_t mover = testing_support::ForkAlone();
                ASSERT_GE(mover, 0);
                if (mover == 0) {
                    const auto die = [] { _exit(0); };
                    if (cut.point == BeforeSetAside) BeforeRenameOf(stage.target, die);
                    if (cut.point == SetAsideOnly) BeforeRenameTo(stage.target, die);
                    if (cut.point == InItsPlace)
                        BeforeRenameTo(stage.target, [&] { BeforeRemoval(SetAside(stage.dest), die); });
                    GError* error = nullptr;
                    MoveItem(stage.source, chosen, stage.target, &agreed, &error);
                    _exit(3); // ended before it was killed
                }
                int status = 0;
                ASSERT_EQ(waitpid(mover, &status, 0), mover);
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the move was not killed there";
                if (cut.point == SetAsideOnly) {
                    EXPECT_FALSE(Exists(stage.target));
                    EXPECT_EQ(Snapshot::Of(SetAside(stage.dest)), old);
                }
                EXPECT_EQ(Records().size(), 1u);

                CleanUpInterruptedMoves();
                if (cut.point == InItsPlace) {
                    EXPECT_EQ(stage.Chosen(scene, stage.target), "chosen");
                    // A copy's source goes only after the copy took its place.
                    EXPECT_EQ(Exists(stage.source), scene.across);
                } else {
                    EXPECT_EQ(Snapshot::Of(stage.target), old);
                    EXPECT_EQ(stage.Chosen(scene, stage.source), "chosen");
                }
                EXPECT_EQ(OwnFolders(stage.dest), std::vector<std::string>{});
                EXPECT_EQ(Records(), std::vector<std::string>{});
            }));
        }
    }
}

// Runs body in a child as another user; its expectations decide the exit status, -1 when it
// could not become that user.
int AsUser(uid_t user, const std::function<void()>& body) {
    const pid_t child = testing_support::ForkAlone();
    if (child < 0) return 2;
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 ||
            setresuid(user, user, user) != 0)
            _exit(kNoMounts);
        body();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? (WEXITSTATUS(status) == kNoMounts ? -1 : WEXITSTATUS(status)) : 2;
}

// A user's folder in a shared sticky folder, moved over a file of root's in a folder of the
// user's: the folder takes the file's place and the file goes. It never lands in the sticky
// folder, where the user could not remove it, with the move said to be done.
TEST(Replace, AFolderFromAStickyFolderReplacesAFileWithoutLeavingItThere) {
    RUN_ALONE_IN_ITS_PROCESS();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give items to another user";
    constexpr uid_t kUser = 65534;
    testing_support::TempDir here{"hopsticky"};
    ASSERT_EQ(chmod(here.path().c_str(), 0755), 0);
    const std::string shared = here.MakeDir("shared");
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string folder = shared + "/d";
    here.WriteFile("shared/d/inner", "chosen");
    const std::string dest = here.MakeDir("dest");
    const std::string target = here.WriteFile("dest/d", "root's");
    const std::string state = here.MakeDir("state");
    for (const std::string& path : {folder, folder + "/inner", dest, state})
        ASSERT_EQ(chown(path.c_str(), kUser, kUser), 0);
    const FileIdentity agreed = FileIdentity::At(target);
    const FileIdentity chosen = FileIdentity::At(folder);
    const int result = AsUser(kUser, [&] {
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        GError* error = nullptr;
        EXPECT_TRUE(MoveItem(folder, chosen, target, &agreed, &error)) << (error ? error->message : "");
        g_clear_error(&error);
        EXPECT_FALSE(Exists(folder)) << "the file took the folder's place";
        EXPECT_EQ(ReadFile(target + "/inner"), "chosen");
        EXPECT_EQ(OwnFolders(dest), std::vector<std::string>{});
        EXPECT_EQ(FolderEntries(MoveRecordsDir()), std::vector<std::string>{});
    });
    if (result == -1) GTEST_SKIP() << "cannot become another user here";
    EXPECT_EQ(result, 0) << "see the child's output above";
}

// An item that could be neither put back nor removed is never lost without a word: the user
// learns where it was kept, and the next start ends what the move began once it can.
TEST_F(ActionsFixture, AnItemSetAsideThatCannotGoBackIsKeptAndNamed) {
    const std::string from = dir.WriteFile("src/a.txt", "chosen");
    const std::string there = dir.WriteFile("dest/a.txt", "old target");
    ListToMove(from, dir / "dest");
    testing_support::RemoveTree(MoveRecordsDir());
    // Another file takes the free place first.
    BeforeRenameTo(there, [&] { std::ofstream(there) << "intruder"; });
    actions->MoveSelectedTo();
    ClearFileCallHooks();
    const std::string kept = SetAside(dir / "dest");
    ASSERT_FALSE(kept.empty()) << "the old item was never set aside";
    ASSERT_EQ(shell.errors.size(), 1u);
    EXPECT_EQ(shell.errors[0].text, Tr("act_move_kept_aside"));
    EXPECT_TRUE(shell.errors[0].detail.starts_with(platform::PathToWide(kept) + u"\n"));
    EXPECT_EQ(ReadFile(kept), "old target");
    EXPECT_EQ(ReadFile(there), "intruder");
    EXPECT_EQ(ReadFile(from), "chosen");

    CleanUpInterruptedMoves();
    EXPECT_EQ(ReadFile(kept), "old target") << "its place is taken";
    ASSERT_EQ(unlink(there.c_str()), 0);
    CleanUpInterruptedMoves();
    EXPECT_EQ(ReadFile(there), "old target");
    EXPECT_EQ(OwnFolders(dir / "dest"), std::vector<std::string>{});
    EXPECT_EQ(Records(), std::vector<std::string>{});
}

TEST_F(ActionsFixture, AReplacedItemThatCannotBeRemovedIsKeptAndNamed) {
    const std::string from = dir.WriteFile("src/a.txt", "chosen");
    const std::string there = dir.WriteFile("dest/a.txt", "old target");
    ListToMove(from, dir / "dest");
    testing_support::RemoveTree(MoveRecordsDir());
    std::string kept;
    bool held = false;
    // An administrator's chattr +i lands on it right before it goes.
    BeforeRenameTo(there, [&] {
        kept = SetAside(dir / "dest");
        held = !kept.empty() && SetFlag(kept, FS_IMMUTABLE_FL, true);
    });
    actions->MoveSelectedTo();
    ClearFileCallHooks();
    ASSERT_FALSE(kept.empty()) << "the old item was never set aside";
    if (!held) GTEST_SKIP() << "no immutable flag on this file system";
    SetFlag(kept, FS_IMMUTABLE_FL, false);
    ASSERT_EQ(shell.errors.size(), 1u);
    EXPECT_EQ(shell.errors[0].text, Tr("act_move_replaced_kept"));
    EXPECT_TRUE(shell.errors[0].detail.starts_with(platform::PathToWide(kept) + u"\n"));
    EXPECT_EQ(ReadFile(kept), "old target");
    EXPECT_EQ(ReadFile(there), "chosen");
    EXPECT_FALSE(Exists(from));

    CleanUpInterruptedMoves();
    EXPECT_EQ(ReadFile(there), "chosen");
    EXPECT_EQ(OwnFolders(dir / "dest"), std::vector<std::string>{});
    EXPECT_EQ(Records(), std::vector<std::string>{});
}

} // namespace
