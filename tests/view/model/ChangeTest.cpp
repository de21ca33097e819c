/*
 * Tests how ResultModel applies file-change reports to its row store when they come in as volume,
 * file reference, reason and paths. The tests cover hard links chosen by path, folder renames that
 * carry their contents, deletions that leave tombstones to be brought back or compacted, and the
 * worker's merging, dedup and queue-overflow handling. Most tests build a loaded model with
 * LoadedModel and call ApplyFileChanges directly. The rest call Start, feed changes through the
 * FakeEngine's Emit and wait on JobWatch for Reload or Change jobs. Every read of the store,
 * visible list or focus is done under rowMutex.
 */
#include "tests/view/model/ModelTestSupport.h"
#include "view/model/TextMatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// Keeps the engine next to the model so a test can still reach the fake's records after the load;
// the model is given the same shared engine.
struct Loaded {
    std::shared_ptr<FakeEngine> engine;
    std::unique_ptr<ResultModel> model;
};

// Builds a model over one fake volume per inner vector and loads it at once, so a test can call
// ApplyFileChanges without starting the worker.
Loaded LoadedModel(std::vector<std::vector<QhvFileInfo>> volumes, int selected = -1) {
    std::vector<std::u16string> roots = {u"/", u"/media/usb"};
    // The roots follow the volume count: one vector keeps only "/", and two add "/media/usb" as
    // volume 1.
    roots.resize(volumes.size());
    Loaded l;
    l.engine = std::make_shared<FakeEngine>(roots);
    l.engine->records = std::move(volumes);
    l.model = std::make_unique<ResultModel>(l.engine, selected, FastOptions());
    LoadNow(*l.model, selected);
    return l;
}

// Inode 2 exists on both volumes; the rename and the size change name volume 1, so only the usb
// row may move or grow.
TEST(Changes, SameInodeOnTwoVolumesIsTwoFiles) {
    auto l = LoadedModel(
        {{Record(u"/a.txt", 2, false, 1, 0, 0)}, {Record(u"/media/usb/a.txt", 2, false, 1, 0, 1)}});
    FileChangeInfo rename = Change(3, u"/media/usb/b.txt", 2, 1);
    rename.oldPath = u"/media/usb/a.txt";
    l.model->ApplyFileChanges({rename, Change(4, u"/media/usb/b.txt", 2, 1, false, 99)});
    EXPECT_EQ(VisiblePaths(*l.model), (std::vector<std::string>{"/a.txt", "/media/usb/b.txt"}));
    // Size 99 must land only on the volume 1 row, while the volume 0 row keeps its loaded size of
    // 1.
    std::lock_guard lock(l.model->rowMutex());
    for (uint32_t r : l.model->visible())
        EXPECT_EQ(l.model->store().SizeOf(r), l.model->store().rows[r].volumeIndex == 1 ? 99u : 1u);
}

TEST(Changes, HardLinksAreChosenByPath) {
    // Reference 7 is two hard links, /d/a and /d/b; reference 8 stands apart and shows that
    // unrelated rows stay untouched.
    auto l =
        LoadedModel({{Record(u"/d/a", 7, false, 10), Record(u"/d/b", 7, false, 10), Record(u"/d/other", 8)}});
    ResultModel& model = *l.model;
    // Modified: both links are the same file.
    model.ApplyFileChanges({Change(4, u"/d/a", 7, 0, false, 500)});
    {
        std::lock_guard lock(model.rowMutex());
        // Row 0 is /d/a and row 1 is /d/b, in load order; a modification by reference reaches
        // both.
        EXPECT_EQ(model.store().SizeOf(0), 500u);
        EXPECT_EQ(model.store().SizeOf(1), 500u);
    }
    // Renamed: only the link at the old path moves.
    FileChangeInfo rename = Change(3, u"/d/c", 7);
    rename.oldPath = u"/d/a";
    // The oldPath /d/a picks which of the rows sharing reference 7 moves.
    model.ApplyFileChanges({rename});
    EXPECT_EQ(VisiblePaths(model), (std::vector<std::string>{"/d/b", "/d/c", "/d/other"}));
    // Deleted: only the link at the deleted path goes.
    model.ApplyFileChanges({Change(1, u"/d/b", 7)});
    EXPECT_EQ(VisiblePaths(model), (std::vector<std::string>{"/d/c", "/d/other"}));
    // A new link of a known file is a row of its own.
    model.ApplyFileChanges({Change(2, u"/d/e", 7)});
    EXPECT_EQ(VisiblePaths(model), (std::vector<std::string>{"/d/c", "/d/e", "/d/other"}));
}

TEST(Changes, RenamedFolderCarriesItsContents) {
    // /h/Photosx shares the folder's text as a prefix but not as a folder, so keep.txt must stay
    // where it is.
    auto l = LoadedModel(
        {{Record(u"/h/Photos", 10, true), Record(u"/h/Photos/a.jpg", 11), Record(u"/h/Photos/b.jpg", 12),
          Record(u"/h/Photos/c.png", 13), Record(u"/h/Photos/sub", 14, true),
          Record(u"/h/Photos/sub/deep.txt", 15), Record(u"/h/Photosx/keep.txt", 16)}});
    // With the list sorted by path first, the expected lists also check that renamed rows are
    // placed again by their new text.
    l.model->OnHeaderClicked(kSortPath);
    l.model->SortResults();
    // Only the folder itself is reported; its five descendants, sub/deep.txt two levels down among
    // them, must follow without reports of their own.
    FileChangeInfo rename = Change(3, u"/h/Pics", 10, 0, true);
    rename.oldPath = u"/h/Photos";
    l.model->ApplyFileChanges({rename});
    EXPECT_EQ(VisiblePaths(*l.model),
              (std::vector<std::string>{"/h/Photosx/keep.txt", "/h/Pics", "/h/Pics/a.jpg", "/h/Pics/b.jpg",
                                        "/h/Pics/c.png", "/h/Pics/sub", "/h/Pics/sub/deep.txt"}));
    // Path order follows the new folder text ("/h/Photosx/" now sorts before "/h/Pics/").
    EXPECT_EQ(VisibleNames(*l.model),
              (std::vector<std::string>{"Pics", "keep.txt", "a.jpg", "b.jpg", "c.png", "sub", "deep.txt"}));
}

// A deletion takes the row of its path and no other: not another hard link of the file when
// the deleted link's row is gone already (deleted from the list, then reported) or was never
// listed.
TEST(Changes, ADeletionRemovesOnlyTheRowOfItsPath) {
    // Each case gives the loaded records, an optional path marked deleted before the report, the
    // report itself and the paths expected afterwards.
    const struct {
        const char* what;
        std::vector<QhvFileInfo> records;
        const char16_t* deletedFromTheList; // before the library reports it
        FileChangeInfo reported;
        std::vector<std::string> left;
    } cases[] = {
        {"one of two links deleted from the list",
         {Record(u"/d/a", 7), Record(u"/d/b", 7), Record(u"/d/other", 8)},
         u"/d/a",
         Change(1, u"/d/a", 7),
         {"/d/b", "/d/other"}},
        {"a link the list holds no row of",
         {Record(u"/d/a", 7), Record(u"/d/other", 8)},
         nullptr,
         Change(1, u"/d/b", 7),
         {"/d/a", "/d/other"}},
        {"the only link",
         {Record(u"/d/a", 7), Record(u"/d/other", 8)},
         nullptr,
         Change(1, u"/d/a", 7),
         {"/d/other"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto l = LoadedModel({c.records});
        ResultModel& model = *l.model;
        // Acts as if the user deleted the row from the list: MarkDeleted, then a refilter drops it
        // before the library's report comes.
        if (c.deletedFromTheList) {
            std::vector<uint32_t> rows;
            {
                std::lock_guard lock(model.rowMutex());
                for (uint32_t r : model.visible())
                    if (model.GetFullPath(r) == c.deletedFromTheList) rows.push_back(r);
            }
            model.MarkDeleted(rows);
            model.ApplyFilter(); // as the worker does next
            // The list already lacks the path, so the later report must change nothing rather than
            // take another row of reference 7.
            ASSERT_EQ(VisiblePaths(model), c.left);
        }
        model.ApplyFileChanges({c.reported});
        EXPECT_EQ(VisiblePaths(model), c.left);
    }
}

// Builds a directory rename on volume 0; the reference names the moved folder, which matters while
// two folders briefly claim the same path.
FileChangeInfo FolderRenamed(std::u16string path, std::u16string oldPath, uint64_t reference) {
    FileChangeInfo c = Change(3, std::move(path), reference, 0, true);
    c.oldPath = std::move(oldPath);
    return c;
}

// Folders that trade names, reported as the library reports them: renamed one by one, a
// folder onto a name the other still holds. Each folder's files stay with it, whether a
// batch comes in one job or its changes one job each.
TEST(Changes, FoldersThatTradeNamesKeepTheirOwnFiles) {
    // e1 has reference 10 and holds "one" and the folder s1; e2 has reference 20 and holds "two".
    // After the trade each reference's files sit under the other name.
    const std::vector<QhvFileInfo> pair = {Record(u"/t", 1, true),       Record(u"/t/e1", 10, true),
                                           Record(u"/t/e1/one", 11),     Record(u"/t/e1/s1", 12, true),
                                           Record(u"/t/e1/s1/deep", 13), Record(u"/t/e2", 20, true),
                                           Record(u"/t/e2/two", 21)};
    const std::vector<std::string> traded = {"/t",        "/t/e1",    "/t/e1/two",    "/t/e2",
                                             "/t/e2/one", "/t/e2/s1", "/t/e2/s1/deep"};
    // A folder no row is in yet has no folder text of its own in the list.
    const std::vector<QhvFileInfo> withEmpty = {Record(u"/t", 1, true), Record(u"/t/e1", 10, true),
                                                Record(u"/t/e1/one", 11), Record(u"/t/e2", 20, true)};
    const std::vector<std::string> tradedWithEmpty = {"/t", "/t/e1", "/t/e2", "/t/e2/one"};
    // Three folders rotate: cur (30) becomes backup.1, backup.1 (40) becomes backup.2 and backup.2
    // (50) becomes backup.3.
    const std::vector<QhvFileInfo> backups = {
        Record(u"/t", 1, true),          Record(u"/t/cur", 30, true),
        Record(u"/t/cur/f0", 31),        Record(u"/t/backup.1", 40, true),
        Record(u"/t/backup.1/f1", 41),   Record(u"/t/backup.2", 50, true),
        Record(u"/t/backup.2/f2", 51),   Record(u"/t/backup.2/in", 52, true),
        Record(u"/t/backup.2/in/f3", 53)};
    const std::vector<std::string> rotated = {
        "/t",          "/t/backup.1",    "/t/backup.1/f0", "/t/backup.2",      "/t/backup.2/f1",
        "/t/backup.3", "/t/backup.3/f2", "/t/backup.3/in", "/t/backup.3/in/f3"};
    // records and files refer to the vectors above, which outlive the loop.
    const struct {
        const char* what;
        const std::vector<QhvFileInfo>& records;
        std::vector<std::vector<FileChangeInfo>> batches;
        const std::vector<std::string>& files;
    } cases[] = {
        {"exchanged, or swapped through a third name at once",
         pair,
         {{FolderRenamed(u"/t/e1", u"/t/e2", 20), FolderRenamed(u"/t/e2", u"/t/e1", 10)}},
         traded},
        {"exchanged with an empty folder",
         withEmpty,
         {{FolderRenamed(u"/t/e1", u"/t/e2", 20), FolderRenamed(u"/t/e2", u"/t/e1", 10)}},
         tradedWithEmpty},
        {"exchanged with an empty folder, reported the other way round",
         withEmpty,
         {{FolderRenamed(u"/t/e2", u"/t/e1", 10), FolderRenamed(u"/t/e1", u"/t/e2", 20)}},
         tradedWithEmpty},
        {"swapped through a third name, the last two together",
         pair,
         {{FolderRenamed(u"/t/tmp", u"/t/e1", 10)},
          {FolderRenamed(u"/t/e2", u"/t/tmp", 10), FolderRenamed(u"/t/e1", u"/t/e2", 20)}},
         traded},
        {"swapped through a third name, the first two together",
         pair,
         {{FolderRenamed(u"/t/e1", u"/t/e2", 20), FolderRenamed(u"/t/tmp", u"/t/e1", 10)},
          {FolderRenamed(u"/t/e2", u"/t/tmp", 10)}},
         traded},
        {"rotated at once",
         backups,
         {{FolderRenamed(u"/t/backup.2", u"/t/backup.1", 40),
           FolderRenamed(u"/t/backup.3", u"/t/backup.2", 50), FolderRenamed(u"/t/backup.1", u"/t/cur", 30)}},
         rotated},
        {"rotated, the last two together",
         backups,
         {{FolderRenamed(u"/t/backup.3", u"/t/backup.2", 50)},
          {FolderRenamed(u"/t/backup.1", u"/t/cur", 30), FolderRenamed(u"/t/backup.2", u"/t/backup.1", 40)}},
         rotated},
    };
    for (const auto& c : cases) {
        // Every case runs twice on a fresh model: once with each batch in one ApplyFileChanges
        // call, once with one call per change.
        for (const bool oneJobEach : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (oneJobEach ? ", one job per change" : ", one job per batch"));
            auto l = LoadedModel({c.records});
            uint64_t number = 0;
            for (std::vector<FileChangeInfo> batch : c.batches) {
                ++number; // the library numbers its batches
                // Changes of one batch share a number, counting from 1; only the loop's copy of
                // the batch is edited, so the cases stay as written.
                for (FileChangeInfo& change : batch) change.batch = number;
                if (!oneJobEach)
                    l.model->ApplyFileChanges(batch);
                else
                    for (const FileChangeInfo& change : batch) l.model->ApplyFileChanges({change});
            }
            EXPECT_EQ(VisiblePaths(*l.model), c.files);
            // The folders stand where the disk has them: renamed once more, the first takes
            // its own files along.
            const std::string& folder = c.files[1];
            // The reference is read back from the row at that path, so the follow-up rename names
            // whatever file the model now has there.
            uint64_t reference = 0;
            {
                std::lock_guard lock(l.model->rowMutex());
                for (uint32_t r : l.model->visible())
                    if (WideToUtf8(l.model->GetFullPath(r)) == folder)
                        reference = l.model->store().FileReferenceOf(r);
            }
            l.model->ApplyFileChanges({FolderRenamed(u"/t/later", Utf8ToWide(folder), reference)});
            std::vector<std::string> moved;
            for (const std::string& file : c.files)
                moved.push_back(file.rfind(folder, 0) == 0 ? "/t/later" + file.substr(folder.size()) : file);
            // Renaming to /t/later changes where the moved paths fall among the others, so the
            // expected list is sorted again.
            EXPECT_EQ(VisiblePaths(*l.model), Sorted(moved));
        }
    }
}

// Reference 30 is deleted and then created under another path in the same batch.
TEST(Changes, DeleteThenCreateOfAReusedInode) {
    auto l = LoadedModel({{Record(u"/t/old.txt", 30)}});
    l.model->ApplyFileChanges({Change(1, u"/t/old.txt", 30), Change(2, u"/t/new/fresh.txt", 30)});
    EXPECT_EQ(VisiblePaths(*l.model), (std::vector<std::string>{"/t/new/fresh.txt"}));
    std::lock_guard lock(l.model->rowMutex());
    EXPECT_EQ(l.model->store().rowCount(), 1u); // the tombstone came back to life
}

// Of five changes (an unhandled reason, a deletion of an unknown reference, a create under
// /usr/lib, a create with no name and a plain create), only three log an ApplyFileChange line.
TEST(Changes, LogLinesAndIgnoredChanges) {
    LogCapture log;
    auto l = LoadedModel({{Record(u"/f/a.txt", 0x1F)}});
    ResultModel& model = *l.model;
    FileChangeInfo noName = Change(2, u"/f/x", 40);
    // With its name cleared, this creation is one of those expected to leave neither a log line
    // nor a row.
    noName.name.clear();
    model.ApplyFileChanges({Change(7, u"/f/a.txt", 0x1F), Change(1, u"/f/unknown", 0xABC),
                            Change(2, u"/usr/lib/x.so", 41), noName, Change(2, u"/f/b.txt", 0x2A)});
    const auto lines = log.Lines();
    std::vector<std::string> applied;
    for (const auto& line : lines)
        if (line.find("ApplyFileChange") != std::string::npos) applied.push_back(line);
    // Reason 7 logs ok=0 with the count still 1; the unknown deletion logs ok=1 and still 1 row;
    // only /f/b.txt raises the count to 2.
    EXPECT_EQ(applied, (std::vector<std::string>{
                           "[QHV][View] ApplyFileChange reason=7 fr=0x1F ok=0 rows=1 path=/f/a.txt\n",
                           "[QHV][View] ApplyFileChange reason=1 fr=0xABC ok=1 rows=1 path=/f/unknown\n",
                           "[QHV][View] ApplyFileChange reason=2 fr=0x2A ok=1 rows=2 path=/f/b.txt\n",
                       }));
    EXPECT_EQ(VisiblePaths(model), (std::vector<std::string>{"/f/a.txt", "/f/b.txt"}));
}

// The model is built with volume 0 selected; the volume 1 change is received and logged by
// OnFileChanged but never applied.
TEST(Changes, OtherDrivesAreIgnoredWhenOneIsSelected) {
    LogCapture log;
    auto engine = std::make_shared<FakeEngine>(std::vector<std::u16string>{u"/", u"/media/usb"});
    engine->records = {{Record(u"/a", 1)}, {Record(u"/media/usb/b", 1, false, 0, 0, 1)}};
    ResultModel model(engine, 0, FastOptions());
    JobWatch jobs(model);
    model.Start();
    ASSERT_TRUE(jobs.WaitFor(ResultModel::Job::Reload, 1));
    engine->Emit(Change(2, u"/media/usb/c", 5, 1));
    engine->Emit(Change(2, u"/d", 6, 0));
    ASSERT_TRUE(jobs.WaitFor(ResultModel::Job::Change, 1));
    EXPECT_EQ(VisiblePaths(model), (std::vector<std::string>{"/a", "/d"}));
    EXPECT_EQ(log.Count("[QHV][View] OnFileChanged volIdx=1 reason=2 path=/media/usb/c"), 1);
    // No ApplyFileChange line carries reference 0x5, the usb file's.
    EXPECT_EQ(log.Count("ApplyFileChange reason=2 fr=0x5 "), 0);
}

TEST(Changes, BurstIsAppliedWholeInOneJob) {
    // All 1000 creations are emitted inside the 300 ms merge window, so they must form a single
    // job.
    auto engine = std::make_shared<FakeEngine>();
    engine->records[0] = {Record(u"/x", 1)};
    ResultModel::Options options = FastOptions();
    options.mergeWindow = std::chrono::milliseconds(300);
    ResultModel model(engine, -1, options);
    JobWatch jobs(model);
    model.Start();
    ASSERT_TRUE(jobs.WaitFor(ResultModel::Job::Reload, 1));
    for (int i = 0; i < 1000; ++i) engine->Emit(Change(2, u"/burst/f" + platform::FormatIntW(i), 100 + i));
    ASSERT_TRUE(jobs.WaitFor(ResultModel::Job::Change, 1));
    // Waits a little after the first Change job to check that no second job follows with
    // leftovers.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(jobs.Count(ResultModel::Job::Change), 1);
    std::lock_guard lock(model.rowMutex());
    // 1001 rows: the loaded /x plus the 1000 new files.
    EXPECT_EQ(model.resultCount(), 1001);
}

TEST(Changes, TheSameChangeTwiceIsAppliedOnce) {
    LogCapture log;
    auto engine = std::make_shared<FakeEngine>();
    engine->records[0] = {Record(u"/x", 1)};
    ResultModel::Options options = FastOptions();
    options.mergeWindow = std::chrono::milliseconds(200);
    ResultModel model(engine, -1, options);
    JobWatch jobs(model);
    model.Start();
    ASSERT_TRUE(jobs.WaitFor(ResultModel::Job::Reload, 1));
    // Two modifications of reference 1 arrive inside the merge window; the queue keeps one, and
    // the size it applies is the newer one.
    engine->Emit(Change(4, u"/x", 1, 0, false, 5));
    engine->Emit(Change(4, u"/x", 1, 0, false, 6));
    ASSERT_TRUE(jobs.WaitFor(ResultModel::Job::Change, 1));
    EXPECT_EQ(log.Count("[QHV][View] OnFileChanged DEDUP \xE2\x80\x94 same fileRef+reason already queued"),
              1);
    EXPECT_EQ(log.Count("ApplyFileChange reason=4"), 1);
    std::lock_guard lock(model.rowMutex());
    EXPECT_EQ(model.store().SizeOf(0), 6u); // the newer report
}

TEST(Changes, AFullQueueReloads) {
    auto engine = std::make_shared<FakeEngine>();
    engine->records[0] = {Record(u"/x", 1)};
    ResultModel::Options options = FastOptions();
    options.mergeWindow = std::chrono::milliseconds(200);
    // Eleven changes pass a changeQueueLimit of 10, so the model reloads from the engine instead
    // of running a Change job.
    options.changeQueueLimit = 10;
    ResultModel model(engine, -1, options);
    JobWatch jobs(model);
    model.Start();
    ASSERT_TRUE(jobs.WaitFor(ResultModel::Job::Reload, 1));
    // /y is added to the engine's records before the burst, so only a reload can list it; the /q
    // files are in no record and must not appear.
    engine->records[0].push_back(Record(u"/y", 2));
    for (int i = 0; i < 11; ++i) engine->Emit(Change(2, u"/q" + platform::FormatIntW(i), 10 + i));
    ASSERT_TRUE(jobs.WaitFor(ResultModel::Job::Reload, 2));
    // Two searches: the start-up load and the reload caused by the overflow.
    EXPECT_EQ(engine->searches.load(), 2);
    EXPECT_EQ(jobs.Count(ResultModel::Job::Change), 0);
    EXPECT_EQ(VisiblePaths(model), (std::vector<std::string>{"/x", "/y"}));
}

} // namespace

namespace {

TEST(Changes, ManyTombstonesAreCompactedAway) {
    // 1200 files spread over the seven folders d0 to d6, with references 10 to 1209.
    std::vector<QhvFileInfo> records;
    for (int i = 0; i < 1200; ++i)
        records.push_back(
            Record(u"/c/d" + platform::FormatIntW(i % 7) + u"/f" + platform::FormatIntW(i), 10 + i));
    auto l = LoadedModel({records});
    ResultModel& model = *l.model;
    // The query "f1" narrows the list, so the compaction also has to keep the filtered list and
    // its order right.
    model.OnQueryChanged(u"f1");
    model.ApplyFilter();
    // Focuses the fourth listed row; its path is spared from deletion, so the focus must follow it
    // as rows are renumbered.
    model.SetSelectedRow(3);
    std::u16string focusedPath;
    {
        std::lock_guard lock(model.rowMutex());
        focusedPath = model.GetFullPath(static_cast<uint32_t>(model.focusedRow()));
    }
    std::vector<FileChangeInfo> deletes;
    // Every third file (i = 0, 3, …, 1197) is deleted: 400 reports, or 399 if the focused file is
    // one of them.
    for (int i = 0; i < 1200; i += 3) {
        const std::u16string path = u"/c/d" + platform::FormatIntW(i % 7) + u"/f" + platform::FormatIntW(i);
        if (path != focusedPath) deletes.push_back(Change(1, path, 10 + static_cast<uint64_t>(i)));
    }
    model.ApplyFileChanges(deletes);
    std::lock_guard lock(model.rowMutex());
    const RowStore& store = model.store();
    // Once this batch is applied, deleted rows are gone from the store rather than left as
    // tombstones.
    EXPECT_EQ(store.rowCount(), 1200u - deletes.size());
    EXPECT_EQ(store.tombstones, 0u);
    for (uint32_t r = 0; r < store.rowCount(); ++r) EXPECT_EQ(store.rows[r].deleted, 0);
    ASSERT_GE(model.focusedRow(), 0);
    EXPECT_EQ(model.GetFullPath(static_cast<uint32_t>(model.focusedRow())), focusedPath);
    // The focused position must index the visible list at the focused row's new number.
    EXPECT_EQ(model.visible()[static_cast<size_t>(model.focusedPosition())],
              static_cast<uint32_t>(model.focusedRow()));
    // Every listed row is a survivor with the query in its name, in name order.
    int listed = 0;
    for (size_t i = 0; i < model.visible().size(); ++i) {
        const std::u16string name = model.RowName(model.visible()[i]);
        EXPECT_EQ(name.substr(0, 2), u"f1");
        if (i > 0) {
            EXPECT_LE(CompareNoCase(model.RowName(model.visible()[i - 1]), name), 0);
        }
        ++listed;
    }
    // The number of listed rows must equal category 0's count.
    EXPECT_EQ(listed, model.categories()[0].count);
}

} // namespace

namespace {

// Rows of deleted files stay as tombstones while changes come (up to a quarter of the
// store); once they stop, a smaller share is let go too.
TEST(Changes, TombstonesGoOnceChangesStop) {
    auto engine = std::make_shared<FakeEngine>();
    // 4000 files; every tenth is deleted below, 400 rows, a tenth of the store and under the
    // quarter that compacts during changes.
    for (int i = 0; i < 4000; ++i)
        engine->records[0].push_back(Record(u"/d/f" + platform::FormatIntW(i), 10 + i));
    ResultModel::Options options = FastOptions();
    // Sets a 50 ms idle wait so the idle compaction comes soon after the Change job.
    options.idleCompaction = std::chrono::milliseconds(50);
    ResultModel model(engine, -1, options);
    JobWatch jobs(model);
    model.Start();
    ASSERT_TRUE(jobs.WaitFor(ResultModel::Job::Reload, 1));
    std::vector<std::string> kept;
    for (int i = 0; i < 4000; ++i) {
        const std::u16string path = u"/d/f" + platform::FormatIntW(i);
        if (i % 10 == 0)
            engine->Emit(Change(1, path, 10 + static_cast<uint64_t>(i)));
        else
            kept.push_back(WideToUtf8(path));
    }
    std::sort(kept.begin(), kept.end());
    ASSERT_TRUE(jobs.WaitFor(ResultModel::Job::Change, 1));
    auto compacted = [&] {
        std::lock_guard lock(model.rowMutex());
        return model.store().tombstones == 0 && model.store().rowCount() == kept.size();
    };
    // Polls up to 500 times, 10 ms apart, for the idle compaction to finish.
    for (int i = 0; i < 500 && !compacted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(compacted());
    EXPECT_EQ(VisiblePaths(model), kept);
}

} // namespace
