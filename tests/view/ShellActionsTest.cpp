#include "tests/view/ActionsTestSupport.h"

#include "duic/core/Hooks.h"
#include "tests/view/FileCallHooks.h"
#include "view/FileUris.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <thread>

namespace {

using testing_support::ReadFile;

// Trash of the test home (HOME and the XDG folders point into a temporary folder).
std::string TrashFiles() {
    return std::string(g_get_user_data_dir()) + "/Trash/files";
}

TEST(FileUris, ClipboardFormsKeepTheBytesOfTheName) {
    // A space, a '%' and a byte that is not UTF-8.
    const std::u16string odd = platform::PathToWide("/tmp/a b%c\xFF.txt");
    const std::vector<std::u16string> paths{odd, u"/tmp/plain"};
    const duic::ClipboardFileList list = MakeClipboardFileList(paths);
    EXPECT_EQ(list.gnomeCopiedFiles, "copy\nfile:///tmp/a%20b%25c%FF.txt\nfile:///tmp/plain");
    EXPECT_EQ(list.uriList, "file:///tmp/a%20b%25c%FF.txt\r\nfile:///tmp/plain\r\n");
    EXPECT_EQ(list.text, "/tmp/a b%c\xEF\xBF\xBD.txt\n/tmp/plain");

    gchar* back = g_filename_from_uri("file:///tmp/a%20b%25c%FF.txt", nullptr, nullptr);
    EXPECT_STREQ(back, "/tmp/a b%c\xFF.txt");
    g_free(back);
    EXPECT_EQ(FileUri(u"relative/name"), "");
}

TEST_F(ActionsFixture, NothingHappensWithoutAFocusedResult) {
    List(dir.WriteFile("a.txt", "a"));
    Load();
    shell.folder = dir.path();
    shell.answers = {true, true};
    bool copied = false;
    auto saved = duic::SetClipboardTextHook;
    duic::SetClipboardTextHook = [&](std::u16string_view) { copied = true; };

    actions->OpenSelected();
    actions->CopyFilesToClipboard();
    actions->CopyFullPaths();
    actions->CopyFolderPaths();
    actions->MoveSelectedTo();
    actions->DeleteSelectedToRecycleBin();
    duic::SetClipboardTextHook = saved;

    EXPECT_TRUE(launched.empty());
    EXPECT_TRUE(shell.clipboard.empty());
    EXPECT_FALSE(copied);
    EXPECT_EQ(shell.folderChoosers, 0);
    EXPECT_TRUE(shell.questions.empty());
    EXPECT_TRUE(actions->SelectedFullPaths().empty());
    EXPECT_TRUE(Exists(dir / "a.txt"));
}

TEST_F(ActionsFixture, CopiesTheFileListAndThePathTexts) {
    dir.MakeDir("sub");
    const std::string odd = dir.WriteFile("sub/x y%\xFE.txt", "x");
    List(odd);
    Load();
    Focus(odd);
    std::vector<std::u16string> texts;
    auto saved = duic::SetClipboardTextHook;
    duic::SetClipboardTextHook = [&](std::u16string_view text) { texts.emplace_back(text); };
    actions->CopyFilesToClipboard();
    actions->CopyFullPaths();
    actions->CopyFolderPaths();
    duic::SetClipboardTextHook = saved;

    ASSERT_EQ(shell.clipboard.size(), 1u);
    const std::string uri = "file://" + dir.path() + "/sub/x%20y%25%FE.txt";
    EXPECT_EQ(shell.clipboard[0].gnomeCopiedFiles, "copy\n" + uri);
    EXPECT_EQ(shell.clipboard[0].uriList, uri + "\r\n");
    const std::u16string folder = platform::PathToWide(dir / "sub");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], folder + u"/x y%\uFFFD.txt");
    EXPECT_EQ(texts[1], folder);
}

TEST_F(ActionsFixture, CopyFolderOfAFileAtTheRootGivesTheRoot) {
    engine->records[0].push_back(Record(u"/b.txt", 5));
    Load();
    Focus("/b.txt");
    std::u16string text;
    auto saved = duic::SetClipboardTextHook;
    duic::SetClipboardTextHook = [&](std::u16string_view t) { text = t; };
    actions->CopyFolderPaths();
    duic::SetClipboardTextHook = saved;
    EXPECT_EQ(text, u"/");
}

TEST_F(ActionsFixture, OpenHandsTheUriToTheLauncherAndShowsItsFailure) {
    const std::string file = dir.WriteFile("doc 1.txt", "x");
    List(file);
    Load();
    Focus(file);
    actions->OpenSelected();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], "file://" + dir.path() + "/doc%201.txt");
    EXPECT_TRUE(shell.errors.empty());

    actions->launchUri = [](const std::string&, GAppLaunchContext*, std::string& error) {
        error = "no application";
        return false;
    };
    actions->OpenSelected();
    ASSERT_EQ(shell.errors.size(), 1u);
    EXPECT_TRUE(shell.Showed("act_open_failed"));
    EXPECT_NE(shell.errors[0].detail.find(u"no application"), std::u16string::npos);
}

// The desktop's default handler of shell scripts gets the script; the script itself never runs.
TEST_F(ActionsFixture, OpenGivesAProgramFileToItsHandlerAndNeverRunsIt) {
    const std::string script = dir.WriteFile("run.sh", "#!/bin/sh\ntouch '" + (dir / "ran") + "'\n");
    chmod(script.c_str(), 0755);
    const std::string marker = dir / "handled";
    const std::string apps = std::string(g_get_user_data_dir()) + "/applications";
    g_mkdir_with_parents(apps.c_str(), 0700);
    std::ofstream(apps + "/hoptest-handler.desktop")
        << "[Desktop Entry]\nType=Application\nName=Handler\nMimeType=application/x-shellscript;\n"
        << "Exec=/bin/sh -c 'printf %s \"$1\" > " << marker << "' sh %u\n";
    g_mkdir_with_parents(g_get_user_config_dir(), 0700);
    std::ofstream(std::string(g_get_user_config_dir()) + "/mimeapps.list")
        << "[Default Applications]\napplication/x-shellscript=hoptest-handler.desktop\n";

    List(script);
    Load();
    Focus(script);
    actions = std::make_unique<ShellActions>(*model, shell); // the desktop's own launcher
    actions->OpenSelected();
    ASSERT_TRUE(shell.errors.empty()) << WideToUtf8(shell.errors[0].detail);
    for (int i = 0; i < 500 && ReadFile(marker).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string handed = ReadFile(marker);
    EXPECT_TRUE(handed == script || handed == "file://" + script) << handed;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(Exists(dir / "ran"));
}

TEST_F(ActionsFixture, DeleteMovesToTheTrashAfterYesAndLeavesTheListAtOnce) {
    const std::string a = dir.WriteFile("a.txt", "a");
    const std::string b = dir.WriteFile("b.txt", "b");
    List(a);
    List(b);
    Load();
    Focus(a);
    int invalidated = 0;
    actions->onInvalidate = [&] { ++invalidated; };

    // No: nothing changes.
    actions->DeleteSelectedToRecycleBin();
    ASSERT_EQ(shell.questions.size(), 1u);
    EXPECT_EQ(shell.questions[0].text, Tr("act_delete_confirm"));
    EXPECT_EQ(shell.questions[0].detail, platform::PathToWide(a));
    EXPECT_TRUE(Exists(a));
    EXPECT_EQ(Results(), 2);
    EXPECT_GE(Focused(), 0);
    EXPECT_EQ(invalidated, 0);

    // Yes: in the trash, out of the list, the counts and the focus before any notification.
    shell.answers = {true};
    actions->DeleteSelectedToRecycleBin();
    EXPECT_TRUE(shell.errors.empty());
    EXPECT_FALSE(Exists(a));
    EXPECT_EQ(ReadFile(TrashFiles() + "/a.txt"), "a");
    EXPECT_FALSE(Listed(a));
    EXPECT_TRUE(Listed(b));
    EXPECT_EQ(Results(), 2 - 1);
    EXPECT_EQ(Focused(), -1);
    EXPECT_EQ(invalidated, 1);
}

TEST_F(ActionsFixture, DeleteAfterAReloadDuringTheQuestionHidesNoOtherFile) {
    const std::string a = dir.WriteFile("a.txt", "a");
    const std::string b = dir.WriteFile("b.txt", "b");
    const std::string c = dir.WriteFile("c.txt", "c");
    List(a);
    List(b);
    Load();
    Focus(a);
    // While the question is open the rows are reloaded: a's row number now names b.
    shell.whileAsking = [&] {
        engine->records[0].clear();
        List(b);
        List(c);
        Load();
    };
    shell.answers = {true};
    actions->DeleteSelectedToRecycleBin();
    EXPECT_FALSE(Exists(a));
    EXPECT_TRUE(Listed(b));
    EXPECT_TRUE(Listed(c));
    EXPECT_EQ(Results(), 2);
}

TEST_F(ActionsFixture, DeleteRefusesAPathThatNowHoldsAnotherFile) {
    const std::string a = dir.WriteFile("replaced.txt", "listed");
    List(a);
    model = std::make_unique<ResultModel>(engine, -1, FastOptions());
    JobWatch jobs(*model);
    model->Start();
    ASSERT_TRUE(jobs.WaitFor(ResultModel::Job::Reload, 1));
    MakeActions();
    Focus(a);
    // Replaced behind the list's back (another inode at the same path).
    const std::string other = dir.WriteFile("replaced.tmp", "other");
    ASSERT_EQ(rename(other.c_str(), a.c_str()), 0);
    const uint64_t inode = InodeOf(a);

    shell.answers = {true};
    actions->DeleteSelectedToRecycleBin();
    EXPECT_TRUE(shell.Showed("act_stale"));
    EXPECT_EQ(ReadFile(a), "other");
    EXPECT_FALSE(Exists(TrashFiles() + "/replaced.txt"));

    // The row is brought up to date: the file there now is the one listed. Its two changes
    // (gone, arrived) may reach the worker in one job or in two.
    for (int seen = 1; model->changesListed() < 2; ++seen)
        ASSERT_TRUE(jobs.WaitFor(ResultModel::Job::Change, seen));
    std::lock_guard lock(model->rowMutex());
    ASSERT_EQ(model->visible().size(), 1u);
    EXPECT_EQ(model->store().FileReferenceOf(model->visible()[0]), inode);
}

TEST_F(ActionsFixture, DeleteOnAVolumeWithoutTrashReportsAndKeepsTheFile) {
    // GIO keeps no trash on system-internal mounts such as /dev/shm; the list reaches the
    // file through a link to its folder (it leaves out paths below /dev/).
    char tmpl[] = "/dev/shm/hopactions-XXXXXX";
    if (!mkdtemp(tmpl)) GTEST_SKIP() << "no /dev/shm";
    const std::string shm = tmpl;
    std::ofstream(shm + "/keep.txt") << "keep";
    ASSERT_EQ(symlink(shm.c_str(), (dir / "shm").c_str()), 0);
    const std::string file = dir / "shm/keep.txt";
    GFile* probe = g_file_new_for_path(file.c_str());
    GFileInfo* info =
        g_file_query_info(probe, G_FILE_ATTRIBUTE_ACCESS_CAN_TRASH, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    const bool canTrash = info && g_file_info_get_attribute_boolean(info, G_FILE_ATTRIBUTE_ACCESS_CAN_TRASH);
    if (info) g_object_unref(info);
    g_object_unref(probe);
    if (canTrash) {
        testing_support::RemoveTree(shm);
        GTEST_SKIP() << "/dev/shm has a trash here";
    }

    List(file);
    Load();
    Focus(file);
    shell.answers = {true};
    actions->DeleteSelectedToRecycleBin();
    EXPECT_TRUE(shell.Showed("act_trash_unsupported"));
    EXPECT_EQ(ReadFile(shm + "/keep.txt"), "keep");
    EXPECT_TRUE(Listed(file));
    testing_support::RemoveTree(shm);
}

TEST_F(ActionsFixture, MoveAsksBeforeReplacingAndNeverOverwritesOnNo) {
    const std::string from = dir.WriteFile("src/a.txt", "moving");
    const std::string there = dir.WriteFile("dest/a.txt", "staying");
    List(from);
    Load();
    Focus(from);
    shell.folder = dir / "dest";

    actions->MoveSelectedTo();
    ASSERT_EQ(shell.questions.size(), 1u);
    EXPECT_EQ(shell.questions[0].text, Tr("act_move_replace"));
    EXPECT_EQ(ReadFile(from), "moving");
    EXPECT_EQ(ReadFile(there), "staying");
    EXPECT_TRUE(shell.errors.empty());

    shell.answers = {true};
    actions->MoveSelectedTo();
    EXPECT_FALSE(Exists(from));
    EXPECT_EQ(ReadFile(there), "moving");
    EXPECT_TRUE(shell.errors.empty());
}

// A file that appears at the target after the move looked there and before it renamed stays:
// the move asks about it instead.
TEST_F(ActionsFixture, MoveWithoutReplaceKeepsAFileThatAppearsAtTheLastMoment) {
    const std::string from = dir.WriteFile("src/a.txt", "moving");
    dir.MakeDir("dest");
    ListAlone(from);
    shell.folder = dir / "dest";
    const std::string target = dir / "dest/a.txt";
    BeforeRenameTo(target, [target] { std::ofstream(target) << "planted"; });
    actions->MoveSelectedTo();
    ClearFileCallHooks();
    EXPECT_EQ(ReadFile(dir / "dest/a.txt"), "planted");
    EXPECT_EQ(ReadFile(from), "moving");
    ASSERT_EQ(shell.questions.size(), 1u);
    EXPECT_EQ(shell.questions[0].text, Tr("act_move_replace"));
}

// A file moved onto another name of itself (a hard link) is not moved: a rename between two
// names of one file does nothing, so the user hears that the two are the same file, and both
// names stay, whatever the answer to a question would have been.
TEST_F(ActionsFixture, MovingAFileOntoAnotherNameOfItselfSaysSoAndChangesNothing) {
    const std::string from = dir.WriteFile("src/a.txt", "one file");
    const std::string there = dir / "dest/a.txt";
    dir.MakeDir("dest");
    ASSERT_EQ(link(from.c_str(), there.c_str()), 0);
    ListToMove(from, dir / "dest");
    actions->MoveSelectedTo();
    EXPECT_TRUE(shell.questions.empty());
    ASSERT_EQ(shell.errors.size(), 1u);
    EXPECT_EQ(shell.errors[0].text, Tr("act_move_same_file"));
    EXPECT_EQ(shell.errors[0].detail, platform::PathToWide(from) + u"\n" + platform::PathToWide(there));
    struct stat st {};
    ASSERT_EQ(lstat(from.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(InodeOf(there), st.st_ino);

    // Made a name of it only while "Replace it?" was open: the move itself says the same.
    ASSERT_EQ(unlink(there.c_str()), 0);
    std::ofstream(there) << "other";
    ListToMove(from, dir / "dest");
    shell.whileAsking = [&] {
        ASSERT_EQ(unlink(there.c_str()), 0);
        ASSERT_EQ(link(from.c_str(), there.c_str()), 0);
    };
    actions->MoveSelectedTo();
    ASSERT_EQ(shell.errors.size(), 1u);
    EXPECT_EQ(shell.errors[0].text, Tr("act_move_same_file"));
    EXPECT_EQ(InodeOf(there), InodeOf(from));
    EXPECT_EQ(ReadFile(from), "one file");
}

TEST_F(ActionsFixture, MoveRefusesAFolderIntoItselfAndReportsFailures) {
    dir.MakeDir("tree/inner");
    List(dir / "tree");
    Load();
    Focus(dir / "tree");
    for (const std::string& target : {dir / "tree", dir / "tree/inner"}) {
        shell.errors.clear();
        shell.folder = target;
        actions->MoveSelectedTo();
        EXPECT_TRUE(shell.Showed("act_move_into_itself")) << target;
        EXPECT_TRUE(Exists(dir / "tree/inner"));
    }

    // Into its own folder: nothing to do.
    shell.errors.clear();
    shell.folder = dir.path();
    actions->MoveSelectedTo();
    EXPECT_TRUE(shell.errors.empty());

    // A folder that went away meanwhile.
    shell.folder = dir / "gone";
    actions->MoveSelectedTo();
    EXPECT_TRUE(shell.Showed("act_move_failed"));
    EXPECT_TRUE(Exists(dir / "tree/inner"));

    // To another file system a folder would have to be copied: refused.
    struct stat here {
    }, shm{};
    if (stat("/dev/shm", &shm) == 0 && stat(dir.path().c_str(), &here) == 0 && shm.st_dev != here.st_dev) {
        char tmpl[] = "/dev/shm/hopactions-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        shell.errors.clear();
        shell.folder = tmpl;
        actions->MoveSelectedTo();
        EXPECT_TRUE(shell.Showed("act_move_other_drive"));
        EXPECT_TRUE(Exists(dir / "tree/inner"));
        testing_support::RemoveTree(tmpl);
    }
}

TEST_F(ActionsFixture, MoveMovesAndRefusesAStaleRow) {
    const std::string from = dir.WriteFile("a.txt", "a");
    const std::string b = dir.WriteFile("b.txt", "b");
    dir.MakeDir("dest");
    List(from);
    List(b);
    Load();
    shell.folder = dir / "dest";
    Focus(from);
    actions->MoveSelectedTo();
    EXPECT_TRUE(shell.errors.empty());
    EXPECT_EQ(ReadFile(dir / "dest/a.txt"), "a");

    // b is replaced by another file before the move: refused, nothing moves.
    Focus(b);
    dir.WriteFile("b2.txt", "new");
    ASSERT_EQ(rename((dir / "b2.txt").c_str(), b.c_str()), 0);
    actions->MoveSelectedTo();
    EXPECT_TRUE(shell.Showed("act_stale"));
    EXPECT_EQ(ReadFile(b), "new");
    EXPECT_FALSE(Exists(dir / "dest/b.txt"));
}

// The move looks at its source again after "Replace it?": whatever took the chosen file's
// place meanwhile is not moved over the target.
TEST_F(ActionsFixture, MoveChecksItsSourceAgainAfterTheReplaceQuestion) {
    for (const Swap& swap : kSwaps) {
        SCOPED_TRACE(swap.what);
        const std::string sub = swap.what;
        const std::string from = dir.WriteFile(sub + "/src/a.txt", "chosen");
        const std::string there = dir.WriteFile(sub + "/dest/a.txt", "old target");
        engine->records[0].clear();
        List(from);
        Load();
        Focus(from);
        shell.folder = dir / (sub + "/dest");
        shell.errors.clear();
        shell.answers = {true};
        shell.whileAsking = [&] { swap.apply(from); };
        actions->MoveSelectedTo();
        shell.whileAsking = {};
        EXPECT_TRUE(shell.Showed("act_stale"));
        EXPECT_EQ(ReadFile(there), "old target");
        struct stat st {};
        ASSERT_EQ(lstat(there.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_TRUE(Exists(from)) << "what is at the path now stays there";
    }
}

// "Replace it?" names one item at the target: whatever takes its place while the question is
// open stays, and so does the file the user chose.
TEST_F(ActionsFixture, MoveChecksItsTargetAgainAfterTheReplaceQuestion) {
    for (const Swap& swap : kSwaps) {
        SCOPED_TRACE(swap.what);
        const std::string sub = std::string("t-") + swap.what;
        const std::string from = dir.WriteFile(sub + "/src/a.txt", "chosen");
        const std::string there = dir.WriteFile(sub + "/dest/a.txt", "old target");
        ListToMove(from, dir / (sub + "/dest"));
        ExpectASwappedTargetKept(swap, shell, *actions, from, there);
    }
}

// The trash takes only the file the user was asked about.
TEST_F(ActionsFixture, TrashChecksThePathAfterItsQuestion) {
    for (const Swap& swap : kSwaps) {
        SCOPED_TRACE(swap.what);
        const std::string name = std::string("t-") + swap.what;
        const std::string path = dir.WriteFile(name, "chosen");
        engine->records[0].clear();
        List(path);
        Load();
        Focus(path);
        shell.errors.clear();
        shell.answers = {true};
        shell.whileAsking = [&] { swap.apply(path); };
        actions->DeleteSelectedToRecycleBin();
        shell.whileAsking = {};
        EXPECT_TRUE(shell.Showed("act_stale"));
        EXPECT_TRUE(Exists(path));
        EXPECT_FALSE(Exists(TrashFiles() + "/" + name));
    }
}

// What may happen to a chosen folder while a question or the chooser is open: entries made
// and removed in it (a download in progress, build output) leave it the folder the user
// chose; another folder in its place is not.
struct FolderChange {
    const char* what;
    void (*apply)(const std::string& folder);
    bool same;
};
const FolderChange kFolderChanges[] = {
    {"gains an entry", [](const std::string& f) { std::ofstream(f + "/new.part") << "x"; }, true},
    {"loses an entry", [](const std::string& f) { ASSERT_EQ(unlink((f + "/old.txt").c_str()), 0); }, true},
    {"another folder renamed onto it",
     [](const std::string& f) {
         ASSERT_EQ(rename(f.c_str(), (f + ".away").c_str()), 0);
         ASSERT_EQ(mkdir((f + ".new").c_str(), 0755), 0);
         ASSERT_EQ(rename((f + ".new").c_str(), f.c_str()), 0);
     },
     false},
    // ext4 may hand the freed inode to the new folder: only its birth time tells.
    {"removed and made again",
     [](const std::string& f) {
         testing_support::RemoveTree(f);
         ASSERT_EQ(mkdir(f.c_str(), 0755), 0);
     },
     false},
};

TEST_F(ActionsFixture, AFolderIsToldByItsInodeAndBirthNotItsTime) {
    for (const FolderChange& change : kFolderChanges) {
        for (const bool trash : {false, true}) {
            SCOPED_TRACE(std::string(change.what) + (trash ? ", to the trash" : ", moved"));
            const std::string name = std::string(trash ? "t-" : "m-") + change.what;
            dir.WriteFile(name + "/old.txt", "old");
            const std::string folder = dir / name;
            // Any entry made later changes its time, however coarse the clock.
            const timespec old[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), old, 0), 0);
            struct statx x {};
            ASSERT_EQ(statx(AT_FDCWD, folder.c_str(), 0, STATX_BTIME, &x), 0);
            if (!change.same && !(x.stx_mask & STATX_BTIME)) continue; // no birth time here
            dir.MakeDir("dest");
            ListToMove(folder, dir / "dest");
            if (trash) {
                shell.whileAsking = [&] { change.apply(folder); };
                actions->DeleteSelectedToRecycleBin();
            } else {
                shell.whileChoosing = [&] { change.apply(folder); };
                actions->MoveSelectedTo();
            }
            const std::string arrived = trash ? TrashFiles() + "/" + name : dir / ("dest/" + name);
            if (change.same) {
                EXPECT_TRUE(shell.errors.empty());
                EXPECT_FALSE(Exists(folder));
                EXPECT_TRUE(Exists(arrived));
            } else {
                EXPECT_TRUE(shell.Showed("act_stale"));
                EXPECT_TRUE(Exists(folder)) << "what is at the path now stays there";
                EXPECT_FALSE(Exists(arrived));
            }
        }
    }
}

// A row that never knew its file's inode cannot tell whether the path still holds that file.
TEST_F(ActionsFixture, ARowWithoutAnInodeIsNotActedOn) {
    const std::string from = dir.WriteFile("unknown.txt", "kept");
    dir.MakeDir("dest");
    struct stat st {};
    ASSERT_EQ(lstat(from.c_str(), &st), 0);
    engine->records[0].push_back(Record(platform::PathToWide(from), 0, false,
                                        static_cast<uint64_t>(st.st_size),
                                        platform::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)));
    Load();
    Focus(from);
    shell.folder = dir / "dest";
    shell.answers = {true, true};
    actions->MoveSelectedTo();
    EXPECT_TRUE(shell.Showed("act_stale"));
    EXPECT_FALSE(Exists(dir / "dest/unknown.txt"));
    shell.errors.clear();
    Focus(from);
    actions->DeleteSelectedToRecycleBin();
    EXPECT_TRUE(shell.Showed("act_stale"));
    EXPECT_EQ(ReadFile(from), "kept");
}

// A row is focused while the worker makes a new list of 300,000 rows: Move takes the file
// the user chose (or nothing when it is no longer listed), never the row that now sits at
// the old place.
TEST_F(ActionsFixture, MoveTakesTheFileFocusedWhileANewListIsMade) {
    dir.MakeDir("dest");
    for (int i = 0; i < 200; ++i) {
        const std::string digits = std::to_string(1000 + i).substr(1);
        List(dir.WriteFile("keep" + digits + ".txt", digits));
    }
    for (int i = 0; i < 300000; ++i)
        engine->records[0].push_back(Record(u"/nowhere/z" + platform::FormatIntW(i) + u".dat", 1000000 + i));
    model = std::make_unique<ResultModel>(engine, -1, FastOptions());
    JobWatch jobs(*model);
    model->Start();
    ASSERT_TRUE(jobs.WaitFor(ResultModel::Job::Reload, 1));
    MakeActions();
    shell.folder = dir / "dest";

    // keep000 to keep199, and keep100 to keep199: position 3 names another file in each.
    const std::u16string queries[] = {u"keep", u"eep1"};
    int refilters = 0;
    const auto start = std::chrono::steady_clock::now();
    model->OnQueryChanged(queries[0]);
    ASSERT_TRUE(jobs.WaitFor(ResultModel::Job::Refilter, ++refilters));
    const auto spread = std::chrono::steady_clock::now() - start;

    for (int attempt = 0; attempt < 40 && !HasFailure(); ++attempt) {
        SCOPED_TRACE(attempt);
        model->OnQueryChanged(queries[(attempt + 1) % 2]);
        std::this_thread::sleep_for(spread * (attempt % 20) / 20);
        model->SetSelectedRow(3);
        std::string chosen;
        {
            std::lock_guard lock(model->rowMutex());
            chosen = platform::WideToPath(model->GetFullPath(static_cast<uint32_t>(model->focusedRow())));
        }
        ASSERT_TRUE(jobs.WaitFor(ResultModel::Job::Refilter, ++refilters));
        const bool stillListed = Listed(chosen);
        const std::string name = chosen.substr(chosen.rfind('/') + 1);
        actions->MoveSelectedTo();
        EXPECT_TRUE(shell.errors.empty());
        std::vector<std::string> arrived;
        for (int i = 0; i < 200; ++i) {
            const std::string other = "keep" + std::to_string(1000 + i).substr(1) + ".txt";
            if (Exists(dir / ("dest/" + other))) arrived.push_back(other);
        }
        EXPECT_EQ(arrived, stillListed ? std::vector<std::string>{name} : std::vector<std::string>{});
        for (const std::string& other : arrived)
            ASSERT_EQ(rename((dir / ("dest/" + other)).c_str(), (dir / other).c_str()), 0);
        // The move ends with a refilter.
        if (!arrived.empty()) {
            ASSERT_TRUE(jobs.WaitFor(ResultModel::Job::Refilter, ++refilters));
        }
    }
}

} // namespace

namespace {

// Names that a shell or a text codec would mangle reach GIO as their own bytes.
TEST_F(ActionsFixture, OddNamesAreMovedAndTrashedByTheirBytes) {
    const std::string names[] = {"bad\xFF\xFE byte", "-rf", "line\nbreak", "--help=x", " lead space"};
    dir.MakeDir("dest");
    shell.folder = dir / "dest";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        engine->records[0].clear();
        const std::string moving = dir.WriteFile("m" + name, "moved");
        const std::string trashing = dir.WriteFile("t" + name, "trashed");
        List(moving);
        List(trashing);
        Load();
        shell.errors.clear();
        Focus(moving);
        actions->MoveSelectedTo();
        EXPECT_EQ(ReadFile(dir / ("dest/m" + name)), "moved");
        EXPECT_FALSE(Exists(moving));
        Focus(trashing);
        shell.answers = {true};
        actions->DeleteSelectedToRecycleBin();
        EXPECT_EQ(ReadFile(TrashFiles() + "/t" + name), "trashed");
        EXPECT_FALSE(Exists(trashing));
        EXPECT_TRUE(shell.errors.empty());
    }
}

} // namespace
