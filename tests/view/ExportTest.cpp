/*
 * Tests the export of the result list to CSV or tab-separated text, from the escaping and line
 * helpers up to the file written on disk. ExportFixture lists names through the fake engine, and
 * ExportResults is driven with the FakeShell, which answers the save chooser and any question,
 * while the AtomicFileWriter replaces the chosen target. The checks are that a target that is
 * protected, is not a regular file, or is reached through another user's link in a sticky shared
 * folder is kept or refused as the test expects, that failures are reported through ShowError
 * without leaving a temporary file, and that leftovers of a killed export are removed later. Tests
 * that fork or mount call RUN_ALONE_IN_ITS_PROCESS, and cases that need root skip or continue for
 * other users.
 */
#include "tests/view/ActionsTestSupport.h"

#include "tests/support/ForkAlone.h"
#include "tests/support/PeakMemory.h"
#include "tests/view/OwnMounts.h"
#include "tests/view/model/RowGenerator.h"
#include "view/AtomicFileWriter.h"
#include "view/ExportWriter.h"
#include "view/MoveLeftovers.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testing_support::FolderEntries;
using testing_support::ReadFile;

// A field is quoted only when it holds a comma, a double quote, an LF or a CR, and a quote inside
// it is doubled, so u"a\"b" becomes "a""b" in quotes. Text is written as UTF-8, and an unpaired
// surrogate becomes U+FFFD (EF BF BD).
TEST(Export, CsvEscapeTable) {
    // A low surrogate with no high one before it.
    const char16_t lone[] = {u'a', 0xDCFF, u'b', 0};
    // A high surrogate at the end, with no low one after it.
    const char16_t loneHigh[] = {u'x', 0xD800, 0};
    struct Case {
        std::u16string field;
        std::string escaped;
    } cases[] = {
        {u"plain.txt", "plain.txt"},
        {u"", ""},
        {u"a,b", "\"a,b\""},
        {u"a\"b", "\"a\"\"b\""},
        {u"\"", "\"\"\"\""},
        {u"a\nb", "\"a\nb\""},
        {u"a\rb", "\"a\rb\""}, // a lone CR splits rows for RFC 4180 readers too
        {u"a\tb", "a\tb"},
        {u"=1+1", "=1+1"}, // names are data: nothing is prefixed
        {u"@2x.png", "@2x.png"},
        {u"caf\u00e9 \U0001F600", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {lone, "a\xEF\xBF\xBD"
               "b"},
        {loneHigh, "x\xEF\xBF\xBD"},
        {std::u16string(lone) + u",", "\"a\xEF\xBF\xBD"
                                      "b,\""},
    };
    // WideToUtf8 in the message, so that a failure names the field readably.
    for (const Case& c : cases) EXPECT_EQ(CsvEscape(c.field), c.escaped) << WideToUtf8(c.field);
}

// With true, AppendExportLine escapes each field and joins them with commas; with false, it joins
// the raw fields with tabs. Both end the line with CR LF.
TEST(Export, LinesAndDefaultExtensions) {
    const std::u16string_view fields[] = {u"a,b", u"/x", u"1 B", u"\u2014", u"tab\there"};
    std::string csv, text;
    AppendExportLine(csv, true, fields);
    AppendExportLine(text, false, fields);
    // The em dash U+2014 is written as its three UTF-8 bytes E2 80 94.
    EXPECT_EQ(csv, "\"a,b\",/x,1 B,\xE2\x80\x94,tab\there\r\n");
    EXPECT_EQ(text, "a,b\t/x\t1 B\t\xE2\x80\x94\ttab\there\r\n"); // text fields stay as they are

    // The extension is added only when the last name part has none: a dot in a folder name
    // ("/d.dir/out") does not count, and a name with a leading dot or a trailing dot is left as it
    // is.
    struct Case {
        const char* chosen;
        const char* written;
    } cases[] = {{"/d/out", "/d/out.csv"},         {"/d/out.csv", "/d/out.csv"}, {"/d/out.txt", "/d/out.txt"},
                 {"/d.dir/out", "/d.dir/out.csv"}, {"/d/.hidden", "/d/.hidden"}, {"/d/out.", "/d/out."}};
    for (const Case& c : cases) EXPECT_EQ(WithDefaultExtension(c.chosen, "csv"), c.written) << c.chosen;
}

class ExportFixture : public ActionsFixture {
protected:
    // Files that need not exist: the export reads the list only.
    void ListNames(std::initializer_list<std::u16string> paths, uint64_t size = 1536) {
        // The references count up from 101, so each record gets its own. A path ending in "/dir"
        // is listed as a folder, and time 0 is exported as the dash.
        uint64_t reference = 100;
        for (const std::u16string& path : paths)
            engine->records[0].push_back(Record(path, ++reference, path.ends_with(u"/dir"), size, 0));
        Load();
    }
    // Splits the content on CR LF. Text after the last CR LF fails the check, and a bare LF inside
    // a quoted field stays within its line.
    std::vector<std::string> Lines(const std::string& content) {
        std::vector<std::string> lines;
        size_t start = 0;
        // end + 2 steps past both bytes of the CR LF pair.
        for (size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(content.substr(start, end - start));
        EXPECT_EQ(start, content.size()) << "the last line ends with CR LF too";
        return lines;
    }
};

TEST_F(ExportFixture, CsvHasBomHeaderAndCrLfOnEveryLine) {
    ListNames({u"/data/a,b.txt", u"/data/say \"hi\".md", u"/data/dir", u"/README"});
    // TempDir's operator/ joins the folder and the name.
    shell.saveAs = dir / "out.csv";
    actions->ExportResults(true);
    ASSERT_TRUE(shell.errors.empty());
    ASSERT_EQ(shell.saveChoosers.size(), 1u);
    EXPECT_EQ(shell.saveChoosers[0].currentName, u"hopvane_export.csv");
    EXPECT_EQ(shell.saveChoosers[0].filterName, u"CSV (*.csv)");
    EXPECT_EQ(shell.saveChoosers[0].filterPattern, "*.csv");

    const std::string content = ReadFile(dir / "out.csv");
    // The UTF-8 byte order mark comes before the header.
    ASSERT_EQ(content.substr(0, 3), "\xEF\xBB\xBF");
    const auto lines = Lines(content.substr(3));
    const std::string dash = "\xE2\x80\x94";
    // The rows come in the list's order, not the order the records were given. Path is the parent
    // folder ("/" for a top-level file), 1536 bytes shows as 1.5 KB, a folder has the dash for its
    // size, and Type is the extension, "Folder", or "File" when there is no extension.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Name,Path,Size,Modified,Type",
                         "\"a,b.txt\",/data,1.5 KB," + dash + ",.txt",
                         "dir,/data," + dash + "," + dash + ",Folder",
                         "README,/,1.5 KB," + dash + ",File",
                         "\"say \"\"hi\"\".md\",/data,1.5 KB," + dash + ",.md",
                     }));
    // Only the export is left in the folder, so no temporary file stayed behind.
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"out.csv"}));
}

TEST_F(ExportFixture, TextUsesTabsAndTheHeaderIsEscapedInCsv) {
    // A translation with a comma in a column name.
    const std::string table = dir.WriteFile(
        "xx.json",
        R"({"msgs": {"name": "Name, full", "path": "Path", "size": "Size", "modified": "Date", "type": "Type"}})");
    // A second language read from the file just written, whose column names become the header.
    ASSERT_TRUE(LoadLanguageFile("xx", table));
    SetLanguage("xx");
    ListNames({u"/d/t\tab.txt"}, 10);
    shell.saveAs = dir / "out.csv";
    actions->ExportResults(true);
    shell.saveAs = dir / "out.txt";
    actions->ExportResults(false);
    // English is set back before any ASSERT can return early, so later tests do not run in "xx".
    SetLanguage("en");
    ASSERT_TRUE(shell.errors.empty());
    // Index 1 is the second chooser, the one opened for the text export.
    EXPECT_EQ(shell.saveChoosers[1].currentName, u"hopvane_export.txt");
    EXPECT_EQ(shell.saveChoosers[1].filterPattern, "*.txt");
    EXPECT_EQ(Lines(ReadFile(dir / "out.csv").substr(3))[0], "\"Name, full\",Path,Size,Date,Type");
    const auto text = Lines(ReadFile(dir / "out.txt").substr(3));
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0], "Name, full\tPath\tSize\tDate\tType");
    // 16 characters are the name "t\tab.txt" (8), a tab, "/d" (2), a tab and "10 B" (4). In text
    // form the tab inside the name is kept as it is.
    EXPECT_EQ(text[1].substr(0, 16), "t\tab.txt\t/d\t10 B");
}

TEST_F(ExportFixture, EmptyListOpensNoDialogAndCancelWritesNothing) {
    // With no records the list is empty, and the export stops before any chooser.
    Load();
    actions->ExportResults(true);
    EXPECT_TRUE(shell.saveChoosers.empty());

    ListNames({u"/d/a.txt"});
    // saveAs is unset, so the chooser answers with no name.
    actions->ExportResults(true); // cancelled: no name given
    EXPECT_EQ(shell.saveChoosers.size(), 1u);
    EXPECT_TRUE(FolderEntries(dir.path()).empty());
    EXPECT_TRUE(shell.errors.empty());
}

TEST_F(ExportFixture, AddedExtensionAsksBeforeReplacing) {
    ListNames({u"/d/a.txt"});
    shell.saveAs = dir / "report";
    // Nothing is at report.csv yet, so ".csv" is added and the file is written without a question.
    actions->ExportResults(true);
    EXPECT_TRUE(shell.questions.empty());
    EXPECT_EQ(Lines(ReadFile(dir / "report.csv").substr(3)).size(), 2u);

    // report.csv exists now; the chooser only asked about "report".
    dir.WriteFile("report.csv", "old");
    actions->ExportResults(true);
    ASSERT_EQ(shell.questions.size(), 1u);
    EXPECT_EQ(shell.questions[0].text, Tr("act_export_replace"));
    EXPECT_EQ(ReadFile(dir / "report.csv"), "old");
}

TEST_F(ExportFixture, RowsReloadedWhileTheChooserWasOpenAreExportedAsTheyAreNow) {
    ListNames({u"/old/a.txt", u"/old/b.txt"});
    std::vector<uint32_t> rows;
    // The rows and the epoch are read together under rowMutex, as the action does before it opens
    // the chooser.
    uint64_t epoch;
    {
        std::lock_guard lock(model->rowMutex());
        rows.assign(model->visible().begin(), model->visible().end());
        epoch = model->storeEpoch();
    }
    // The snapshot's row numbers name other files after the reload.
    engine->records[0].clear();
    // The reload replaces the store with three other records, so the saved row numbers no longer
    // name the same files.
    ListNames({u"/new/x.txt", u"/new/y.txt", u"/new/z.txt"});
    // The stale rows and epoch do not lead to the old files being written: the three current rows
    // are exported, plus the header, which makes 4 lines.
    const ExportOutcome outcome = ExportVisibleRows(*model, rows, epoch, false, dir / "out.txt");
    ASSERT_TRUE(outcome.ok) << outcome.error;
    const auto lines = Lines(ReadFile(dir / "out.txt").substr(3));
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, 11), "xyz"[i - 1] + std::string(".txt\t/new\t"));
}

// Runs check with the folder read-only: by its mode, or for root (whom modes do not stop)
// in a child with a read-only bind mount of it. 77: no way to make it read-only here.
int WithReadOnlyFolder(const std::string& folder, const std::function<bool()>& check) {
    // Without root the mode is enough to refuse writes, and 0755 is set back so that TempDir can
    // remove the folder.
    if (geteuid() != 0) {
        chmod(folder.c_str(), 0555);
        const bool ok = check();
        chmod(folder.c_str(), 0755);
        return ok ? 0 : 1;
    }
    // Root ignores modes, so the check runs in a child that gets a read-only view of the folder.
    const pid_t child = testing_support::ForkAlone();
    if (child < 0) return 2;
    if (child == 0) {
        // A mount namespace of its own, with every mount made private so the bind mount never
        // reaches the parent. The folder is bound onto itself and then remounted read-only, and
        // exit code 77 means one of these steps failed.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            _exit(77);
        // The child has its own copy of the fixture from the fork, so its result goes back only
        // through the exit code.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal counts as 2, a failure that is not a skip.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

TEST_F(ExportFixture, ReadOnlyFolderReportsAndKeepsTheOldFile) {
    RUN_ALONE_IN_ITS_PROCESS();
    ListNames({u"/d/a.txt", u"/d/b.txt"});
    const std::string target = dir.WriteFile("ro/out.csv", "old");
    shell.saveAs = target;
    // The check returns a bool instead of using EXPECT_*, since a failed EXPECT in a forked child
    // would not reach the parent's results.
    const int result = WithReadOnlyFolder(dir / "ro", [&] {
        actions->ExportResults(true);
        return shell.Showed("act_export_failed") && ReadFile(target) == "old" &&
               FolderEntries(dir / "ro") == std::vector<std::string>{"out.csv"};
    });
    // 77 means no way to make the folder read-only was available.
    if (result == 77) GTEST_SKIP() << "cannot make a folder read-only for this user";
    EXPECT_EQ(result, 0);
    // Checked again in the parent, after the child's mount has gone away.
    EXPECT_EQ(ReadFile(target), "old");
}

// A file the user may not write, another user's, or one with other names is replaced only
// after a question that says so; the new file keeps the permission bits alone.
TEST_F(ExportFixture, ProtectedTargetsAreReplacedOnlyAfterASpecificQuestion) {
    ListNames({u"/d/a.txt"});
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner; // 0: the user's own
        bool linked;
        std::vector<const char*> reasons;
    };
    // Any user id other than the current one, so the file becomes someone else's.
    const uid_t other = geteuid() == 4242 ? 4343 : 4242;
    // The set-id bits raise no question but are dropped, so 06750 leaves 0750. Read-only, foreign
    // and hard-linked files each name their own reason.
    const Case cases[] = {
        {"plain.csv", 0640, 0, false, {}},
        {"setid.csv", 06750, 0, false, {}},
        {"readonly.csv", 0444, 0, false, {"act_export_read_only"}},
        {"theirs.csv", 0644, other, false, {"act_export_not_yours"}},
        {"linked.csv", 0644, 0, true, {"act_export_linked"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = dir.WriteFile(c.name, "old");
        if (c.linked) {
            // A second hard link gives the file a link count of 2.
            ASSERT_EQ(link(target.c_str(), (dir / "second-name").c_str()), 0);
        }
        // Only root can give a file away, so other users skip that case.
        if (c.owner && chown(target.c_str(), c.owner, c.owner) != 0) continue; // only root may
        ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
        std::u16string question;
        // The expected question is the reasons, each followed by a space, and then the "replace
        // anyway" text.
        for (const char* reason : c.reasons) question += Tr(reason) + u" ";
        if (!question.empty()) question += Tr("act_export_replace_anyway");

        shell.saveAs = target;
        // It is answered No first, then Yes. A case without a question writes on the first pass
        // and breaks.
        for (bool yes : {false, true}) {
            shell.questions.clear();
            shell.answers = {yes};
            actions->ExportResults(true);
            EXPECT_TRUE(shell.errors.empty());
            if (question.empty()) {
                EXPECT_TRUE(shell.questions.empty());
            } else {
                ASSERT_EQ(shell.questions.size(), 1u);
                EXPECT_EQ(shell.questions[0].text, question);
                EXPECT_EQ(shell.questions[0].detail, platform::PathToWide(target));
            }
            if (!yes && !question.empty()) {
                EXPECT_EQ(ReadFile(target), "old");
                continue;
            }
            EXPECT_EQ(ReadFile(target).substr(0, 3), "\xEF\xBB\xBF");
            struct stat st {};
            ASSERT_EQ(stat(target.c_str(), &st), 0);
            // Only the permission bits of the old mode survive, for example 06750 becomes 0750.
            EXPECT_EQ(st.st_mode & 07777, c.mode & 0777);
            // The new file belongs to the current user, even where the old one was another user's.
            EXPECT_EQ(st.st_uid, geteuid());
            if (c.linked) {
                // The other name still holds the old inode and content, because only the chosen
                // name is replaced.
                EXPECT_EQ(ReadFile(dir / "second-name"), "old"); // as the question said
            }
            break;
        }
        // Both names are removed, so the next case can make "second-name" again.
        unlink(target.c_str());
        unlink((dir / "second-name").c_str());
    }
}

// Only a regular file is replaced: a pipe, a device, a socket or a folder at the chosen
// name (or at the end of a link there) stays what it is, and the user is told why.
TEST_F(ExportFixture, WhatIsNotAFileIsNeverReplaced) {
    ListNames({u"/d/a.txt"});
    struct Case {
        const char* name;
        bool (*make)(const std::string& path); // false: cannot be made here
    };
    // Each maker returns false when the node cannot be made here.
    const Case cases[] = {
        {"pipe.csv", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }},
        {"null.csv",
         [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
        {"socket.csv",
         [](const std::string& p) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // A path too long for sun_path cannot be bound. The copy includes the terminating
             // NUL.
             if (p.size() >= sizeof address.sun_path) return false;
             std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             // Closing the socket leaves its file on disk.
             close(fd);
             return bound;
         }},
        {"folder.csv", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }},
    };
    for (const Case& c : cases) {
        for (const bool throughLink : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (throughLink ? " through a link" : ""));
            // A fresh folder for each case, so that the entry count below is exact.
            testing_support::TempDir here{"hopexport"};
            const std::string node = here / c.name;
            if (!c.make(node)) continue; // a device node needs root
            struct stat before {};
            ASSERT_EQ(lstat(node.c_str(), &before), 0);
            // The link's text is the bare name, relative to its own folder.
            const std::string chosen = throughLink ? here / "link.csv" : node;
            if (throughLink) {
                ASSERT_EQ(symlink(c.name, chosen.c_str()), 0);
            }
            shell.errors.clear();
            shell.questions.clear();
            // Any question would be answered Yes, yet the node is still refused.
            shell.answers = {true};
            shell.saveAs = chosen;
            actions->ExportResults(true);
            ASSERT_EQ(shell.errors.size(), 1u);
            EXPECT_EQ(shell.errors[0].text, Tr("act_export_failed"));
            EXPECT_NE(shell.errors[0].detail.find(Tr("act_export_not_a_file")), std::u16string::npos);
            struct stat after {};
            ASSERT_EQ(lstat(node.c_str(), &after), 0);
            // The same inode and the same type show the node was not replaced.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
            // The node alone, or the node and the link.
            EXPECT_EQ(FolderEntries(here.path()).size(), throughLink ? 2u : 1u) << "no temporary file left";
        }
    }
}

// A link to a file that does not exist yet is followed too: the export is made where the
// link points, and the link stays a link.
TEST_F(ExportFixture, ADanglingLinkIsWrittenThrough) {
    ListNames({u"/d/a.txt"});
    dir.MakeDir("real");
    struct Case {
        const char* link;
        const char* points; // the link's text
        const char* made;   // where the file must appear, or null when nothing may be written
    } cases[] = {
        {"plain.csv", "real/out1.csv", "real/out1.csv"},
        {"chain.csv", "plain2.csv", "real/out2.csv"},
        {"nofolder.csv", "missing/out.csv", nullptr},
        {"loop.csv", "loop.csv", nullptr},
    };
    // chain.csv leads to plain2.csv and then to the missing real/out2.csv. nofolder.csv points
    // into a folder that does not exist, and loop.csv points at itself.
    ASSERT_EQ(symlink("real/out2.csv", (dir / "plain2.csv").c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string link = dir / c.link;
        ASSERT_EQ(symlink(c.points, link.c_str()), 0);
        shell.errors.clear();
        shell.saveAs = link;
        actions->ExportResults(true);
        struct stat st {};
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        // The file is written where the link points, so the link itself stays a link.
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is not replaced by a file";
        if (c.made) {
            EXPECT_TRUE(shell.errors.empty());
            EXPECT_EQ(ReadFile(dir / c.made).substr(0, 3), "\xEF\xBB\xBF");
        } else {
            EXPECT_TRUE(shell.Showed("act_export_failed"));
        }
    }
    // Only the two followed links made files, and nothing else was left in real.
    EXPECT_EQ(FolderEntries(dir / "real"), (std::vector<std::string>{"out1.csv", "out2.csv"}));
}

// A shared folder: sticky, of the given mode and owner, as /tmp or a drop folder.
std::string MakeSharedFolder(const std::string& path, mode_t mode, uid_t owner) {
    // EXPECT_* is used because ASSERT_* can only be used in a function that returns void. The
    // folder is made 0700 and gets its owner before its final mode.
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(chown(path.c_str(), owner, owner), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
}

// A link as another user would have made it.
void PlantLink(const std::string& points, const std::string& link, uid_t owner) {
    // lchown gives the link itself to the owner, not the file it points to.
    ASSERT_EQ(symlink(points.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
}

constexpr uid_t kStranger = 4242; // put a link in the shared folder
constexpr uid_t kKeeper = 4343;   // owns the shared folder

// In a sticky folder that everyone may write, a link is followed only when it is the user's
// or the folder owner's, as the kernel follows links there: wherever it is met on the way.
TEST_F(ExportFixture, ALinkAnotherUserPutInASharedFolderIsNotFollowed) {
    // Only root can hand a link to another user.
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
    ListNames({u"/d/a.txt"});
    const std::string mine = dir.MakeDir("private");
    enum Via { kName, kChain, kFolder };
    struct Case {
        const char* what;
        mode_t mode;   // of the shared folder
        uid_t owner;   // of the link in it
        Via via;       // the chosen name, a link of the user's to it, or a folder under it
        bool dangling; // the link leads to a file that does not exist yet
        bool followed;
    };
    // A sticky folder that any user may write follows a link only when it is the user's own or the
    // folder owner's. Without the sticky bit, or writable by its group alone, every link there is
    // followed.
    const Case cases[] = {
        {"a stranger's link", 01777, kStranger, kName, false, false},
        {"a stranger's dangling link", 01777, kStranger, kName, true, false},
        {"the second link of a chain", 01777, kStranger, kChain, false, false},
        {"the second, dangling link of a chain", 01777, kStranger, kChain, true, false},
        {"a stranger's link as a folder", 01777, kStranger, kFolder, false, false},
        {"the user's own link", 01777, 0, kName, false, true},
        {"the user's own dangling link", 01777, 0, kChain, true, true},
        {"the folder owner's link", 01777, kKeeper, kName, false, true},
        {"the folder owner's link as a folder", 01777, kKeeper, kFolder, true, true},
        {"a folder without the sticky bit", 0777, kStranger, kName, false, true},
        {"a sticky folder only its group may write", 01770, kStranger, kChain, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own shared folder and file names from its number.
        const std::string index = std::to_string(++n);
        const std::string shared = MakeSharedFolder(dir / ("shared" + index), c.mode, kKeeper);
        // For a dangling link the file is never made, and it must still be missing afterwards.
        const std::string name = (c.dangling ? "new" : "victim") + index + ".csv";
        const std::string file = mine + "/" + name;
        if (!c.dangling) dir.WriteFile("private/" + name, "mine");
        // Owner 0 in the table stands for the current user.
        const uid_t owner = c.owner ? c.owner : geteuid();
        std::string link = shared + "/report.csv";
        std::string chosen = link;
        // kFolder: "drop" links to the private folder, and the chosen path goes through it.
        if (c.via == kFolder) {
            link = shared + "/drop";
            PlantLink(mine, link, owner);
            chosen = link + "/" + name;
        } else {
            PlantLink(file, link, owner);
        }
        // kChain: a link of the user's own in the private folder points at the link in the shared
        // folder.
        if (c.via == kChain) {
            chosen = mine + "/start" + index + ".csv";
            ASSERT_EQ(symlink(link.c_str(), chosen.c_str()), 0);
        }

        shell.errors.clear();
        shell.saveAs = chosen;
        actions->ExportResults(true);
        if (c.followed) {
            EXPECT_TRUE(shell.errors.empty());
            EXPECT_EQ(ReadFile(file).substr(0, 3), "\xEF\xBB\xBF");
            continue;
        }
        EXPECT_EQ(shell.errors.size(), 1u);
        if (!shell.errors.empty()) {
            EXPECT_EQ(shell.errors[0].text, Tr("act_export_failed"));
            // The detail names the chosen path, the reason, and the link that was refused.
            EXPECT_EQ(shell.errors[0].detail, platform::PathToWide(chosen) + u"\n" +
                                                  Tr("act_export_foreign_link") + u"\n" +
                                                  platform::PathToWide(link));
        }
        if (c.dangling) {
            EXPECT_FALSE(Exists(file));
        } else {
            EXPECT_EQ(ReadFile(file), "mine");
        }
        // Only the planted link is in the shared folder, so no temporary file was made there.
        EXPECT_EQ(FolderEntries(shared).size(), 1u) << "nothing made beside the link";
    }
}

// The same holds for a link put in place of the file while a question was open, and while
// the list was written.
TEST_F(ExportFixture, ALinkAnotherUserPutsInPlaceLaterIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
    ListNames({u"/d/a.txt"});
    const std::string file = dir.WriteFile("private/victim.csv", "mine");
    const std::string shared = MakeSharedFolder(dir / "shared", 01777, kKeeper);
    const std::string target = dir.WriteFile("shared/report.csv", "old");
    // ".csv" is added and report.csv exists, so the replace question is asked.
    shell.saveAs = shared + "/report"; // asked: the chooser knew nothing of the extension
    shell.answers = {true};
    // While the question is open, the target is swapped for a stranger's link to the private file.
    shell.whileAsking = [&] {
        ASSERT_EQ(unlink(target.c_str()), 0);
        PlantLink(file, target, kStranger);
    };
    actions->ExportResults(true);
    ASSERT_EQ(shell.questions.size(), 1u);
    ASSERT_EQ(shell.errors.size(), 1u);
    EXPECT_EQ(shell.errors[0].detail,
              platform::PathToWide(target) + u"\n" + AtomicFileWriter::ForeignLinkText(target));
    EXPECT_EQ(ReadFile(file), "mine");

    // The same check for the writer alone: the link is planted after Write and before Commit.
    ASSERT_EQ(unlink(target.c_str()), 0);
    AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open(target));
    ASSERT_TRUE(writer.Write("new"));
    PlantLink(file, target, kStranger);
    EXPECT_FALSE(writer.Commit());
    EXPECT_EQ(writer.error(), WideToUtf8(AtomicFileWriter::ForeignLinkText(target)));
    EXPECT_EQ(ReadFile(file), "mine");
    // The refused commit leaves no temporary file in the shared folder.
    EXPECT_EQ(FolderEntries(shared), (std::vector<std::string>{"report.csv"}));
}

// The writer itself refuses such a target, also one that took the file's place while the
// list was written.
TEST(AtomicFileWriter, ReplacesOnlyARegularFile) {
    testing_support::TempDir here{"hopwriter"};
    const std::string pipe = here / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    AtomicFileWriter writer;
    // Open refuses a pipe at the target and says why.
    EXPECT_FALSE(writer.Open(pipe));
    EXPECT_FALSE(writer.error().empty());

    const std::string file = here.WriteFile("out.csv", "old");
    ASSERT_TRUE(writer.Open(file));
    ASSERT_TRUE(writer.Write("new"));
    // The file is swapped for a pipe after Open, so only Commit can notice.
    ASSERT_EQ(unlink(file.c_str()), 0);
    ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
    EXPECT_FALSE(writer.Commit());
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // The pipe is left in place and no temporary file remains.
    EXPECT_EQ(FolderEntries(here.path()), (std::vector<std::string>{"out.csv", "pipe"}));
}

// An export killed while it writes leaves its temporary file, held and recorded, which the
// next export into that folder or the next start removes; a file of the user's named like
// one stays.
TEST(AtomicFileWriter, WhatAnExportKilledMidwayLeftIsRemovedLater) {
    RUN_ALONE_IN_ITS_PROCESS();
    for (const bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "at the next start" : "by the next export into the folder");
        testing_support::TempDir here{"hopwriter"};
        // The records folder is emptied first, so that the count below is exact.
        testing_support::RemoveTree(MoveRecordsDir());
        const std::string target = here.WriteFile("out.csv", "old");
        // A file of the user's named like a temporary file, which the cleanup must keep.
        here.WriteFile(".hopvane-export-Ab3xY9", "mine");
        // _exit skips destructors, so the writer never commits and never cleans up, as if the
        // process had been killed.
        const pid_t exporter = testing_support::ForkAlone();
        ASSERT_GE(exporter, 0);
        if (exporter == 0) {
            AtomicFileWriter writer;
            const bool written = writer.Open(target) && writer.Write("partial");
            _exit(written ? 0 : 1); // killed before the commit
        }
        int status = 0;
        ASSERT_EQ(waitpid(exporter, &status, 0), exporter);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // out.csv, the user's file and the leftover temporary file.
        ASSERT_EQ(FolderEntries(here.path()).size(), 3u);
        // One record for the interrupted export.
        EXPECT_EQ(FolderEntries(MoveRecordsDir()).size(), 1u);

        if (atStart) {
            CleanUpInterruptedMoves();
        } else {
            // The next export into the same folder removes the leftover.
            AtomicFileWriter writer;
            ASSERT_TRUE(writer.Open(here / "other.csv"));
            ASSERT_TRUE(writer.Write("other"));
            ASSERT_TRUE(writer.Commit());
        }
        // Sorted to match the sorted order FolderEntries returns.
        std::vector<std::string> expected{".hopvane-export-Ab3xY9", "out.csv"};
        if (!atStart) expected.push_back("other.csv");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FolderEntries(here.path()), expected);
        EXPECT_EQ(ReadFile(here / ".hopvane-export-Ab3xY9"), "mine");
        EXPECT_EQ(ReadFile(target), "old");
        EXPECT_EQ(FolderEntries(MoveRecordsDir()), std::vector<std::string>{});
    }
}

// An append-only folder would keep the temporary file for good: refused before it is made.
TEST(AtomicFileWriter, AnAppendOnlyFolderIsRefusedBeforeAnythingIsMade) {
    testing_support::TempDir here{"hopwriter"};
    testing_support::RemoveTree(MoveRecordsDir());
    const std::string target = here.WriteFile("out.csv", "old");
    // Setting the flag needs both the privilege and filesystem support for it.
    if (!SetFlag(here.path(), FS_APPEND_FL, true)) GTEST_SKIP() << "no append-only flag here";
    AtomicFileWriter writer;
    const bool written = writer.Open(target) && writer.Write("new") && writer.Commit();
    // The error and the entries are read while the flag is still set. The flag is then cleared,
    // since nothing can be removed from an append-only folder and TempDir could not clean up.
    const std::string error = writer.error();
    const std::vector<std::string> left = FolderEntries(here.path());
    SetFlag(here.path(), FS_APPEND_FL, false);
    EXPECT_FALSE(written);
    // The refusal is reported with the system's text for EPERM.
    EXPECT_EQ(error, g_strerror(EPERM));
    EXPECT_EQ(left, std::vector<std::string>{"out.csv"});
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(FolderEntries(MoveRecordsDir()), std::vector<std::string>{});
}

TEST_F(ExportFixture, FailedWriteReportsAndKeepsTheOldFile) {
    // As a full disk would: writes past 4 KiB fail.
    std::vector<std::u16string> many;
    // 200 rows with long paths take well over the 4096 bytes allowed below.
    for (int i = 0; i < 200; ++i)
        many.push_back(u"/some/longer/folder/name_" + platform::PathToWide(std::to_string(i)));
    uint64_t reference = 1;
    for (const auto& path : many) engine->records[0].push_back(Record(path, ++reference));
    Load();
    const std::string target = dir.WriteFile("out.csv", "old");
    shell.saveAs = target;

    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4096;
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    actions->ExportResults(true);
    // The limit and the signal are restored before any ASSERT can return early.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    ASSERT_EQ(shell.errors.size(), 1u);
    EXPECT_EQ(shell.errors[0].text, Tr("act_export_failed"));
    EXPECT_EQ(ReadFile(target), "old");
    // The failed write left no temporary file.
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"out.csv"}));
}

TEST_F(ExportFixture, MillionRowsInBoundedMemory) {
    rowgen::Options options;
    options.rows = 1000000;
    // The rows are generated and sent through emit, instead of being stored as records in the fake
    // engine.
    engine->source = [&](int, const std::function<bool(const QhvFileInfo&)>& emit) {
        rowgen::Generate(options, emit);
    };
    Load();
    ASSERT_EQ(Results(), 1000000);
    shell.saveAs = dir / "big.csv";

    const long rise = testing_support::PeakRiseKb([&] { actions->ExportResults(true); });
    ASSERT_TRUE(shell.errors.empty());

    std::ifstream file(dir / "big.csv", std::ios::binary);
    size_t lines = 0;
    std::string line;
    while (std::getline(file, line)) ++lines;
    // The header plus 1,000,000 rows.
    EXPECT_EQ(lines, 1000001u);
#if defined(__SANITIZE_ADDRESS__)
    (void)rise;
#else
    // A rise of less than 64 MiB, measured in KiB. Under AddressSanitizer its own bookkeeping
    // raises the peak, so the check is skipped there.
    EXPECT_LT(rise, 64 * 1024) << "KiB more at the peak";
#endif
}

} // namespace
