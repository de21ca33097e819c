// Moves between mounts: small file systems and bind mounts made in a child process with a
// mount namespace of its own, so nothing is mounted for the rest of the system.
#include "tests/support/ForkAlone.h"
#include "tests/view/ActionsTestSupport.h"
#include "tests/view/FileCallHooks.h"
#include "tests/view/OwnMounts.h"
#include "view/FileIdentity.h"
#include "view/FileMove.h"
#include "view/MoveLeftovers.h"
#include "view/MoveProgress.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using testing_support::FolderEntries;
using testing_support::ReadFile;

std::vector<std::string> Records() {
    return FolderEntries(MoveRecordsDir());
}

// A bind mount shows the file's own folder under another path: moving there is no move, and
// the "replace" question must not end with the file deleted.
TEST_F(ActionsFixture, MoveIntoItsOwnFolderThroughABindMountKeepsTheFile) {
    RUN_ALONE_IN_ITS_PROCESS();
    const std::string file = dir.WriteFile("src/p.txt", "precious");
    dir.MakeDir("bind");
    List(file);
    Load();
    Focus(file);
    shell.folder = dir / "bind";
    shell.answers = {true};
    EXPECT_CHILD_OK(InOwnMounts(
        [&] { return mount((dir / "src").c_str(), (dir / "bind").c_str(), nullptr, MS_BIND, nullptr) == 0; },
        [&] {
            actions->MoveSelectedTo();
            EXPECT_EQ(ReadFile(file), "precious");
            EXPECT_TRUE(shell.errors.empty());
        }));
    EXPECT_EQ(ReadFile(file), "precious");
}

// A file moved to another file system is copied, and the original removed only once the
// whole copy is in place; a full disk leaves no partial file and the old target intact.
TEST_F(ActionsFixture, MoveOfAFileToAnotherFileSystem) {
    RUN_ALONE_IN_ITS_PROCESS();
    struct Case {
        const char* what;
        const char* size;   // of the target file system
        size_t bytes;       // of the moved file
        const char* before; // the target's content beforehand, or null
        bool moves;
    };
    const Case cases[] = {
        {"fits", "1m", 100000, nullptr, true},
        {"fits over an old file", "1m", 100000, "old", true},
        {"disk full", "64k", 200000, nullptr, false},
        {"disk full over an old file", "64k", 200000, "old", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempDir here{"hopmove"};
        std::string data(c.bytes, 'x');
        for (size_t i = 0; i < data.size(); i += 7) data[i] = static_cast<char>('a' + i % 26);
        const std::string source = here.WriteFile("src/big.bin", data);
        chmod(source.c_str(), 0640);
        const std::string other = here.MakeDir("other");
        const std::string target = other + "/big.bin";
        ListToMove(source, other);
        EXPECT_CHILD_OK(InOwnMounts(
            [&] {
                if (!MountSmall(other, c.size)) return false;
                if (c.before) std::ofstream(target) << c.before;
                return true;
            },
            [&] {
                actions->MoveSelectedTo();
                const std::vector<std::string> left =
                    c.moves || c.before ? std::vector<std::string>{"big.bin"} : std::vector<std::string>{};
                EXPECT_EQ(FolderEntries(other), left) << "no partial or staged file left behind";
                if (c.moves) {
                    EXPECT_TRUE(shell.errors.empty());
                    EXPECT_TRUE(ReadFile(target) == data) << "the whole file arrived";
                    EXPECT_FALSE(Exists(source));
                    struct stat st {};
                    lstat(target.c_str(), &st);
                    EXPECT_EQ(st.st_mode & 07777, 0640u);
                } else {
                    EXPECT_TRUE(shell.Showed("act_move_failed"));
                    EXPECT_TRUE(ReadFile(source) == data) << "the source is untouched";
                    if (c.before) {
                        EXPECT_EQ(ReadFile(target).substr(0, 16), c.before);
                    } else {
                        EXPECT_FALSE(Exists(target));
                    }
                }
            }));
    }
}

// "Replace it?" across file systems: the copy is made and checked, and then whatever took
// the target's place while the question was open stays, with the chosen file.
TEST_F(ActionsFixture, MoveToAnotherFileSystemChecksItsTargetAgainAfterTheReplaceQuestion) {
    RUN_ALONE_IN_ITS_PROCESS();
    for (const Swap& swap : kSwaps) {
        SCOPED_TRACE(swap.what);
        testing_support::TempDir here{"hopmove"};
        const std::string from = here.WriteFile("src/a.txt", "chosen");
        const std::string other = here.MakeDir("other");
        const std::string there = other + "/a.txt";
        ListToMove(from, other);
        EXPECT_CHILD_OK(InOwnMounts(
            [&] {
                if (!MountSmall(other, "1m")) return false;
                std::ofstream(there) << "old target";
                return true;
            },
            [&] {
                ExpectASwappedTargetKept(swap, shell, *actions, from, there);
                for (const std::string& entry : FolderEntries(other))
                    EXPECT_FALSE(entry.starts_with(".hopvane-move-")) << "no staged copy left behind";
            }));
    }
}

// A file that could not be removed afterwards is not copied to another file system either:
// the move fails as a whole before anything is touched, with no copy left at the target for a
// retry to ask about, and an item there that the user agreed to replace still there.
TEST_F(ActionsFixture, MoveOfAFileThatCannotLeaveTouchesNothing) {
    RUN_ALONE_IN_ITS_PROCESS();
    struct Case {
        const char* what;
        bool (*keep)(const std::string& file); // in the child; false: cannot be done here
        void (*release)(const std::string& file);
    };
    static const auto folder = [](const std::string& file) { return file.substr(0, file.rfind('/')); };
    const Case cases[] = {
        {"read-only folder",
         [](const std::string& f) {
             const std::string d = folder(f);
             return mount(d.c_str(), d.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                    mount(nullptr, d.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
         },
         [](const std::string&) {}},
        {"append-only folder", [](const std::string& f) { return SetFlag(folder(f), FS_APPEND_FL, true); },
         [](const std::string& f) { SetFlag(folder(f), FS_APPEND_FL, false); }},
        {"immutable folder", [](const std::string& f) { return SetFlag(folder(f), FS_IMMUTABLE_FL, true); },
         [](const std::string& f) { SetFlag(folder(f), FS_IMMUTABLE_FL, false); }},
        {"append-only file", [](const std::string& f) { return SetFlag(f, FS_APPEND_FL, true); },
         [](const std::string& f) { SetFlag(f, FS_APPEND_FL, false); }},
        {"immutable file", [](const std::string& f) { return SetFlag(f, FS_IMMUTABLE_FL, true); },
         [](const std::string& f) { SetFlag(f, FS_IMMUTABLE_FL, false); }},
    };
    for (const Case& c : cases) {
        for (const bool overOld : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (overOld ? ", over an old file" : ""));
            testing_support::TempDir here{"hopmove"};
            const std::string source = here.WriteFile("src/kept.txt", "kept");
            const std::string other = here.MakeDir("other");
            ListToMove(source, other);
            const int result = InOwnMounts(
                [&] {
                    if (!MountSmall(other, "1m")) return false;
                    if (overOld) std::ofstream(other + "/kept.txt") << "old";
                    return c.keep(source);
                },
                [&] {
                    actions->MoveSelectedTo();
                    c.release(source);
                    EXPECT_TRUE(shell.Showed("act_move_failed"));
                    EXPECT_EQ(ReadFile(source), "kept");
                    EXPECT_EQ(FolderEntries(other),
                              overOld ? std::vector<std::string>{"kept.txt"} : std::vector<std::string>{});
                    if (overOld) {
                        EXPECT_EQ(ReadFile(other + "/kept.txt"), "old");
                    }
                });
            c.release(source);
            if (result == kNoMounts) continue; // no mounts, or no such flag on this file system
            EXPECT_EQ(result, 0) << "see the child's output above";
            EXPECT_EQ(ReadFile(source), "kept");
        }
    }
}

// Nothing can ever be removed from an append-only folder: a move that would make a folder of
// its own there, for a replace or a copy to another file system, is refused before anything
// is made, and says why. A plain rename into it is a move like any other.
TEST_F(ActionsFixture, AMoveIntoAnAppendOnlyFolderLeavesNothingThere) {
    for (const bool overOld : {true, false}) {
        SCOPED_TRACE(overOld ? "over an old file" : "to a free name");
        testing_support::TempDir here{"hopmove"};
        const std::string source = here.WriteFile("src/kept.txt", "kept");
        const std::string other = here.MakeDir("other");
        const std::string target = other + "/kept.txt";
        if (overOld) std::ofstream(target) << "old";
        ListToMove(source, other);
        testing_support::RemoveTree(MoveRecordsDir());
        if (!SetFlag(other, FS_APPEND_FL, true)) GTEST_SKIP() << "no append-only flag on this file system";
        actions->MoveSelectedTo();
        const std::vector<std::string> left = FolderEntries(other);
        SetFlag(other, FS_APPEND_FL, false);
        EXPECT_EQ(left, std::vector<std::string>{"kept.txt"});
        EXPECT_EQ(Records(), std::vector<std::string>{});
        if (overOld) {
            ASSERT_EQ(shell.errors.size(), 1u);
            EXPECT_EQ(shell.errors[0].text, Tr("act_move_append_only"));
            EXPECT_EQ(shell.errors[0].detail, platform::PathToWide(other));
            EXPECT_EQ(ReadFile(source), "kept");
            EXPECT_EQ(ReadFile(target), "old");
        } else {
            EXPECT_TRUE(shell.errors.empty());
            EXPECT_EQ(ReadFile(target), "kept");
            EXPECT_FALSE(Exists(source));
        }
    }
}

// The same for a copy to another file system, with or without a file to replace. The child
// that mounts makes no thread of its own.
TEST(MoveItem, ACopyIntoAnAppendOnlyFolderIsRefusedBeforeAnythingIsMade) {
    RUN_ALONE_IN_ITS_PROCESS();
    for (const bool overOld : {false, true}) {
        SCOPED_TRACE(overOld ? "over an old file" : "to a free name");
        testing_support::TempDir here{"hopmove"};
        const std::string source = here.WriteFile("src/kept.txt", "kept");
        const std::string other = here.MakeDir("other");
        const std::string target = other + "/kept.txt";
        testing_support::RemoveTree(MoveRecordsDir());
        const int result = InOwnMounts(
            [&] {
                if (!MountSmall(other, "1m")) return false;
                if (overOld) std::ofstream(target) << "old";
                return SetFlag(other, FS_APPEND_FL, true);
            },
            [&] {
                const FileIdentity agreed = FileIdentity::At(target);
                GError* error = nullptr;
                const bool moved =
                    MoveItem(source, FileIdentity::At(source), target, overOld ? &agreed : nullptr, &error);
                const std::vector<std::string> left = FolderEntries(other);
                SetFlag(other, FS_APPEND_FL, false);
                EXPECT_FALSE(moved);
                EXPECT_TRUE(
                    g_error_matches(error, MoveFaultQuark(), static_cast<int>(MoveFault::AppendOnlyFolder)))
                    << (error ? error->message : "");
                g_clear_error(&error);
                EXPECT_EQ(left, overOld ? std::vector<std::string>{"kept.txt"} : std::vector<std::string>{});
                EXPECT_EQ(Records(), std::vector<std::string>{});
                EXPECT_EQ(ReadFile(source), "kept");
                if (overOld) {
                    EXPECT_EQ(ReadFile(target), "old");
                }
            });
        if (result == kNoMounts) GTEST_SKIP() << "no mounts, or no append-only flag on this file system";
        EXPECT_EQ(result, 0) << "see the child's output above";
    }
}

// A removal refused only once the copy has replaced the old file (its folder made
// append-only meanwhile) says so: the user learns that the old file is gone and the moved
// one is in both places.
TEST_F(ActionsFixture, MoveWhoseRemovalFailsAfterAReplaceSaysTheTargetWasReplaced) {
    RUN_ALONE_IN_ITS_PROCESS();
    const std::string source = dir.WriteFile("src/kept.txt", "kept");
    const std::string other = dir.MakeDir("other");
    ListToMove(source, other);
    const int result = InOwnMounts(
        [&] {
            if (!MountSmall(other, "1m")) return false;
            std::ofstream(other + "/kept.txt") << "old";
            return SetFlag(dir / "src", FS_APPEND_FL, false);
        },
        [&] {
            bool flagged = false;
            BeforeRemoval(source, [&] { flagged = SetFlag(dir / "src", FS_APPEND_FL, true); });
            actions->MoveSelectedTo();
            ClearFileCallHooks();
            SetFlag(dir / "src", FS_APPEND_FL, false);
            ASSERT_TRUE(flagged);
            EXPECT_TRUE(shell.Showed("act_move_replaced_not_removed"));
            EXPECT_EQ(ReadFile(source), "kept");
            EXPECT_EQ(ReadFile(other + "/kept.txt"), "kept");
        });
    SetFlag(dir / "src", FS_APPEND_FL, false);
    if (result == kNoMounts) GTEST_SKIP() << "no mounts, or no append-only flag on this file system";
    EXPECT_EQ(result, 0) << "see the child's output above";
}

// Large enough that its copy takes many of the window's looks, even from the page cache into
// memory: sparse or small files are copied between two of them.
constexpr size_t kBigBytes = size_t{384} << 20;

// Megabyte mb of the big file: every one different, so that a copy that lost or repeated one
// shows.
void BigBlock(size_t mb, std::string& block) {
    block.assign(size_t{1} << 20, '\0');
    for (size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>('a' + (mb + i / 4096) % 26);
    block.replace(0, 16, "megabyte " + std::to_string(mb) + "       ", 0, 16);
}

void WriteBig(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block;
    for (size_t mb = 0; mb < (kBigBytes >> 20); ++mb) {
        BigBlock(mb, block);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

// The whole big file, nothing more.
bool HoldsBig(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string block, read(size_t{1} << 20, '\0');
    for (size_t mb = 0; mb < (kBigBytes >> 20); ++mb) {
        BigBlock(mb, block);
        if (!in.read(read.data(), static_cast<std::streamsize>(read.size())) || read != block) return false;
    }
    return in.peek() == std::char_traits<char>::eof();
}

// The big file in a folder src/ of its own, to go to other/, with no move recorded.
struct BigMove {
    testing_support::TempDir here{"hopmove"};
    std::string source = here / "src/big.bin";
    std::string other = here.MakeDir("other");
    std::string target = other + "/big.bin";

    BigMove() {
        here.MakeDir("src");
        WriteBig(source);
        testing_support::RemoveTree(MoveRecordsDir());
    }
};

// Stands in for the move's window: looks at the copy from the calling thread while it runs,
// and cancels it once it is under way when asked to.
struct WindowStandIn {
    bool cancel = false;
    bool sawItUnderWay = false;
    std::optional<MoveShown> shown;

    void Watch(const MoveShown& what, MoveProgress& progress) {
        shown = what;
        while (!progress.finished()) {
            const uint64_t done = progress.done();
            if (done > 0 && done < progress.total()) {
                sawItUnderWay = true;
                if (cancel) progress.Cancel();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
};

// The copy of a move to another file system runs off the window's thread, which watches it
// under way; Cancel midway leaves the file where it was and nothing at the target, an old
// file there included, and says nothing.
TEST_F(ActionsFixture, AMoveToAnotherFileSystemCopiesOffTheWindowsThreadAndCancelLeavesNothing) {
    RUN_ALONE_IN_ITS_PROCESS();
    struct Case {
        const char* what;
        const char* before; // the target's content beforehand, or null
        bool cancel;
    };
    const Case cases[] = {
        {"runs to its end", nullptr, false},
        {"cancelled midway", nullptr, true},
        {"cancelled midway over an old file", "old", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BigMove move;
        auto& [here, source, other, target] = move;
        ListToMove(source, other);
        WindowStandIn window;
        window.cancel = c.cancel;
        actions->showProgress = [&window](const MoveShown& what, MoveProgress& progress) {
            window.Watch(what, progress);
        };
        EXPECT_CHILD_OK(InOwnMounts(
            [&] {
                if (!MountSmall(other, "1g")) return false;
                if (c.before) std::ofstream(target) << c.before;
                return true;
            },
            [&] {
                actions->MoveSelectedTo();
                EXPECT_TRUE(window.sawItUnderWay) << "the window's thread was free while the copy ran";
                ASSERT_TRUE(window.shown);
                EXPECT_EQ(window.shown->name, u"big.bin");
                EXPECT_EQ(window.shown->folder, platform::PathToWide(other));
                EXPECT_TRUE(shell.errors.empty());
                if (c.cancel) {
                    EXPECT_TRUE(HoldsBig(source));
                    EXPECT_EQ(FolderEntries(other),
                              c.before ? std::vector<std::string>{"big.bin"} : std::vector<std::string>{});
                    if (c.before) {
                        EXPECT_EQ(ReadFile(target), c.before);
                    }
                } else {
                    EXPECT_FALSE(Exists(source));
                    EXPECT_TRUE(HoldsBig(target));
                    EXPECT_EQ(FolderEntries(other), std::vector<std::string>{"big.bin"});
                }
                EXPECT_EQ(Records(), std::vector<std::string>{});
            }));
    }
}

// The item the user agreed to replace is looked at again once the copy is made, right before
// it goes: whatever took its place while the copy ran stays, and so does the file.
TEST_F(ActionsFixture, AMoveToAnotherFileSystemChecksItsTargetAgainOnceTheCopyIsMade) {
    RUN_ALONE_IN_ITS_PROCESS();
    for (const Swap& swap : kSwaps) {
        SCOPED_TRACE(swap.what);
        BigMove move;
        auto& [here, source, other, target] = move;
        ListToMove(source, other);
        Snapshot swapped;
        bool underWay = false;
        actions->showProgress = [&](const MoveShown&, MoveProgress& progress) {
            while (!progress.finished()) {
                if (!underWay && progress.done() > 0 && progress.done() < progress.total()) {
                    underWay = true;
                    swap.apply(target);
                    swapped = Snapshot::Of(target);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        };
        EXPECT_CHILD_OK(InOwnMounts(
            [&] {
                if (!MountSmall(other, "1g")) return false;
                std::ofstream(target) << "old target";
                return true;
            },
            [&] {
                actions->MoveSelectedTo();
                ASSERT_TRUE(underWay);
                EXPECT_TRUE(shell.Showed("act_move_target_changed"));
                EXPECT_TRUE(HoldsBig(source));
                EXPECT_EQ(Snapshot::Of(target), swapped) << "what took the target's place stays";
                for (const std::string& entry : FolderEntries(other))
                    EXPECT_FALSE(entry.starts_with(".hopvane-move-")) << "no staged copy left behind";
                EXPECT_EQ(Records(), std::vector<std::string>{});
            }));
    }
}

// A move killed midway leaves its partial copy in a hidden folder beside the target, while
// the file itself never left its place; the next move into that folder, or the next start,
// removes it, and only it: a folder of the user's named like it stays.
TEST_F(ActionsFixture, WhatAMoveKilledMidwayLeftIsRemovedLater) {
    RUN_ALONE_IN_ITS_PROCESS();
    for (const bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "at the next start" : "by the next move into the folder");
        testing_support::TempDir here{"hopmove"};
        const std::string small = here.WriteFile("src/small.txt", "small");
        const std::string source = here / "src/big.bin";
        WriteBig(source);
        const std::string other = here.MakeDir("other");
        const std::string mine = ".hopvane-move-Photos";
        // Both listed before the processes below are made.
        ListAlone(source);
        List(small);
        Load();
        Focus(source);
        shell.folder = other;
        testing_support::RemoveTree(MoveRecordsDir());
        EXPECT_CHILD_OK(InOwnMounts(
            [&] {
                if (!MountSmall(other, "1g")) return false;
                std::filesystem::create_directory(other + "/" + mine);
                std::ofstream(other + "/" + mine + "/img001.jpg") << "photo";
                return true;
            },
            [&] {
                const pid_t mover = testing_support::ForkAlone();
                ASSERT_GE(mover, 0);
                if (mover == 0) {
                    actions->showProgress = [](const MoveShown&, MoveProgress& progress) {
                        while (!progress.finished()) {
                            if (progress.done() > 0 && progress.done() < progress.total()) raise(SIGKILL);
                            std::this_thread::sleep_for(std::chrono::microseconds(100));
                        }
                    };
                    actions->MoveSelectedTo();
                    _exit(3); // ended before it was killed
                }
                int status = 0;
                ASSERT_EQ(waitpid(mover, &status, 0), mover);
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                    << "the move was not killed midway";
                const std::vector<std::string> left = FolderEntries(other);
                ASSERT_EQ(left.size(), 2u);
                const std::string staging = left[0] == mine ? left[1] : left[0];
                EXPECT_TRUE(staging.starts_with(".hopvane-move-")) << staging;
                EXPECT_EQ(FolderEntries(other + "/" + staging), std::vector<std::string>{"big.bin"});
                EXPECT_EQ(Records().size(), 1u);
                EXPECT_TRUE(HoldsBig(source));

                if (atStart) {
                    CleanUpInterruptedMoves();
                    EXPECT_EQ(FolderEntries(other), std::vector<std::string>{mine});
                } else {
                    Focus(small);
                    actions->MoveSelectedTo();
                    EXPECT_TRUE(shell.errors.empty());
                    EXPECT_EQ(FolderEntries(other), (std::vector<std::string>{mine, "small.txt"}));
                    CleanUpInterruptedMoves();
                }
                EXPECT_EQ(ReadFile(other + "/" + mine + "/img001.jpg"), "photo");
                EXPECT_EQ(Records(), std::vector<std::string>{});
            }));
    }
}

// A folder cannot be moved to another file system; a file of its name there stays, even
// when the user agreed to replace it.
TEST_F(ActionsFixture, FolderOntoAFileOnAnotherFileSystemKeepsBoth) {
    RUN_ALONE_IN_ITS_PROCESS();
    dir.MakeDir("src/d/inner");
    const std::string other = dir.MakeDir("other");
    List(dir / "src/d");
    Load();
    Focus(dir / "src/d");
    shell.folder = other;
    shell.answers = {true};
    EXPECT_CHILD_OK(InOwnMounts(
        [&] {
            if (!MountSmall(other, "1m")) return false;
            std::ofstream(other + "/d") << "keep";
            return true;
        },
        [&] {
            actions->MoveSelectedTo();
            EXPECT_TRUE(shell.Showed("act_move_other_drive"));
            EXPECT_EQ(ReadFile(other + "/d"), "keep");
            EXPECT_TRUE(Exists(dir / "src/d/inner"));
        }));
}

} // namespace
