#include "engine/Categories.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Waits.h"
#include "tests/view/model/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Job = ResultModel::Job;

std::shared_ptr<FakeEngine> TwoDrives() {
    auto engine = std::make_shared<FakeEngine>(std::vector<std::u16string>{u"/", u"/media/usb"});
    engine->records = {{Record(u"/c1", 1), Record(u"/c2", 2)}, {Record(u"/media/usb/d1", 1, false, 0, 0, 1)}};
    return engine;
}

TEST(Worker, RequestsWithinTheMergeWindowMakeOneJob) {
    auto engine = TwoDrives();
    ResultModel::Options options = FastOptions();
    options.mergeWindow = std::chrono::milliseconds(300);
    ResultModel model(engine, -1, options);
    JobWatch jobs(model);
    model.Start();
    ASSERT_TRUE(jobs.WaitFor(Job::Reload, 1));
    model.OnQueryChanged(u"a");
    model.OnQueryChanged(u"ab");
    model.OnQueryChanged(u"c");
    ASSERT_TRUE(jobs.WaitFor(Job::Refilter, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(jobs.Count(Job::Refilter), 1);
    EXPECT_EQ(VisibleNames(model), (std::vector<std::string>{"c1", "c2"}));
}

// Nothing can be waiting to be merged with the load that Start asks for, so it starts at once:
// the window would only hold back the first results of the program.
TEST(Worker, TheFirstLoadDoesNotWaitForTheMergeWindow) {
    auto engine = TwoDrives();
    ResultModel::Options options = FastOptions();
    options.mergeWindow = std::chrono::hours(1);
    ResultModel model(engine, -1, options);
    JobWatch jobs(model);
    model.Start();
    ASSERT_TRUE(jobs.WaitFor(Job::Reload, 1));
    std::lock_guard lock(model.rowMutex());
    EXPECT_EQ(model.resultCount(), 3);
}

TEST(Worker, HeaderClicksSortAndToggle) {
    auto engine = std::make_shared<FakeEngine>();
    engine->records[0] = {Record(u"/b", 1, false, 30, 5), Record(u"/a", 2, false, 10, 9),
                          Record(u"/C", 3, false, 20, 1)};
    ResultModel model(engine, -1, FastOptions());
    JobWatch jobs(model);
    model.Start();
    ASSERT_TRUE(jobs.WaitFor(Job::Reload, 1));
    EXPECT_EQ(VisibleNames(model), (std::vector<std::string>{"a", "b", "C"}));
    struct Step {
        int column;
        std::vector<std::string> names;
    } steps[] = {
        {kSortSize, {"a", "C", "b"}}, {kSortSize, {"b", "C", "a"}}, {kSortModified, {"C", "b", "a"}},
        {kSortName, {"a", "b", "C"}}, {kSortName, {"C", "b", "a"}},
    };
    int expectedJobs = 0;
    for (const Step& s : steps) {
        model.OnHeaderClicked(s.column);
        ASSERT_TRUE(jobs.WaitFor(Job::Resort, ++expectedJobs));
        EXPECT_EQ(VisibleNames(model), s.names) << s.column;
    }
    std::lock_guard lock(model.rowMutex());
    EXPECT_EQ(model.sortColumn(), kSortName);
    EXPECT_FALSE(model.sortAscending());
}

TEST(Worker, SameDriveOnlyRefilters) {
    auto engine = TwoDrives();
    ResultModel model(engine, 0, FastOptions());
    JobWatch jobs(model);
    model.Start();
    ASSERT_TRUE(jobs.WaitFor(Job::Reload, 1));
    EXPECT_FALSE(model.RestartSearch());
    ASSERT_TRUE(jobs.WaitFor(Job::Refilter, 1));
    EXPECT_EQ(engine->searches.load(), 1);
    EXPECT_EQ(model.currentVolume(), 0);
}

TEST(Worker, AnotherDriveDuringALoadReplacesIt) {
    auto engine = TwoDrives();
    engine->HoldAfter(1);
    ResultModel model(engine, 0, FastOptions());
    JobWatch jobs(model);
    model.Start();
    ASSERT_TRUE(engine->WaitHeld());
    model.SetSelectedDrive(1);
    EXPECT_TRUE(model.RestartSearch());
    engine->Release();
    ASSERT_TRUE(jobs.WaitFor(Job::Reload, 2));
    EXPECT_EQ(model.currentVolume(), 1);
    EXPECT_EQ(VisibleNames(model), (std::vector<std::string>{"d1"}));
}

TEST(Worker, BackToTheLoadedDriveDuringALoadKeepsItsRows) {
    auto engine = TwoDrives();
    ResultModel model(engine, 0, FastOptions());
    JobWatch jobs(model);
    model.Start();
    ASSERT_TRUE(jobs.WaitFor(Job::Reload, 1));
    engine->HoldAfter(0);
    model.SetSelectedDrive(1);
    EXPECT_TRUE(model.RestartSearch());
    ASSERT_TRUE(engine->WaitHeld());
    model.SetSelectedDrive(0);
    EXPECT_FALSE(model.RestartSearch());
    EXPECT_GE(engine->stopRequests.load(), 2);
    engine->Release();
    ASSERT_TRUE(jobs.WaitFor(Job::Reload, 2));
    ASSERT_TRUE(jobs.WaitFor(Job::Refilter, 1));
    EXPECT_EQ(model.currentVolume(), 0);
    EXPECT_EQ(VisibleNames(model), (std::vector<std::string>{"c1", "c2"}));
    // And selecting the other drive again loads it.
    model.SetSelectedDrive(1);
    EXPECT_TRUE(model.RestartSearch());
    ASSERT_TRUE(jobs.WaitFor(Job::Reload, 3));
    EXPECT_EQ(VisibleNames(model), (std::vector<std::string>{"d1"}));
}

// Drive 0 changes while drive 1 is chosen and loads; back on drive 0 before that load is
// in, its rows show what changed, before and during the other load.
TEST(Worker, BackToTheLoadedDriveDuringALoadAppliesItsChangesMeanwhile) {
    auto engine = TwoDrives();
    ResultModel model(engine, 0, FastOptions());
    JobWatch jobs(model);
    model.Start();
    ASSERT_TRUE(jobs.WaitFor(Job::Reload, 1));
    engine->HoldAfter(0);
    model.SetSelectedDrive(1);
    EXPECT_TRUE(model.RestartSearch());
    engine->Emit(Change(2, u"/c3", 3));
    ASSERT_TRUE(engine->WaitHeld());
    engine->Emit(Change(1, u"/c1", 1));
    model.SetSelectedDrive(0);
    EXPECT_FALSE(model.RestartSearch());
    engine->Release();
    ASSERT_TRUE(jobs.WaitFor(Job::Change, 1));
    EXPECT_EQ(VisiblePaths(model), (std::vector<std::string>{"/c2", "/c3"}));
}

// Too many changes kept for the loaded drive: going back to it reads it again.
TEST(Worker, BackToTheLoadedDriveAfterItsChangesOverflowedReloadsIt) {
    auto engine = TwoDrives();
    ResultModel::Options options = FastOptions();
    options.changeQueueLimit = 3;
    ResultModel model(engine, 0, options);
    JobWatch jobs(model);
    model.Start();
    ASSERT_TRUE(jobs.WaitFor(Job::Reload, 1));
    engine->HoldAfter(0);
    model.SetSelectedDrive(1);
    EXPECT_TRUE(model.RestartSearch());
    ASSERT_TRUE(engine->WaitHeld());
    const int stops = engine->stopRequests.load();
    for (int i = 0; i < 4; ++i) {
        engine->records[0].push_back(Record(u"/q" + platform::FormatIntW(i), 10 + i));
        engine->Emit(Change(2, u"/q" + platform::FormatIntW(i), 10 + i));
    }
    EXPECT_EQ(engine->stopRequests.load(), stops); // the other drive's load goes on meanwhile
    model.SetSelectedDrive(0);
    EXPECT_TRUE(model.RestartSearch());
    engine->Release();
    ASSERT_TRUE(jobs.WaitFor(Job::Reload, 3));
    EXPECT_EQ(model.currentVolume(), 0);
    EXPECT_EQ(VisiblePaths(model), (std::vector<std::string>{"/c1", "/c2", "/q0", "/q1", "/q2", "/q3"}));
}

// Changes kept for the loaded drive are let go once another load is in: the new rows
// already hold them, and a folder rename applied twice would move a newer folder's files.
TEST(Worker, ChangesKeptForTheLoadedDriveAreNotAppliedAgainAfterTheNextLoad) {
    auto engine = TwoDrives();
    engine->records[0] = {Record(u"/x", 5, true)};
    ResultModel::Options options = FastOptions();
    options.mergeWindow = std::chrono::milliseconds(200);
    ResultModel model(engine, 0, options);
    JobWatch jobs(model);
    model.Start();
    ASSERT_TRUE(jobs.WaitFor(Job::Reload, 1));
    // /x became /y, and a new /x was made, all before the load of every drive reads them.
    engine->records[0] = {Record(u"/y", 5, true), Record(u"/y/f", 6), Record(u"/x", 7, true),
                          Record(u"/x/g", 8)};
    // Reported just before the load starts (within one merge window), so it is held.
    FileChangeInfo renamed = Change(3, u"/y", 5, 0, true);
    renamed.oldPath = u"/x";
    model.SetSelectedDrive(-1);
    engine->Emit(renamed);
    EXPECT_TRUE(model.RestartSearch());
    ASSERT_TRUE(jobs.WaitFor(Job::Reload, 2));
    model.RequestRefilter();
    ASSERT_TRUE(jobs.WaitFor(Job::Refilter, 1));
    EXPECT_EQ(VisiblePaths(model), (std::vector<std::string>{"/media/usb/d1", "/x", "/x/g", "/y", "/y/f"}));
}

// ---- Changes the library reports while a load reads its index

// One change on disk, as the library applies it to its index and then reports it.
struct DiskStep {
    int reason;
    std::u16string path;
    uint64_t reference;
    uint64_t parent; // the folder's reference
    bool isDirectory = false;
    std::u16string oldPath = {};
};

// Changes to the disk before the second load reads the index (reported only while it runs),
// and after it is in; the files there are then `files`.
struct ReplayCase {
    const char* name;
    std::vector<QhvFileInfo> start;
    std::vector<DiskStep> beforeLoad;
    std::vector<DiskStep> afterLoad;
    std::vector<std::string> files;
};

void PrintTo(const ReplayCase& c, std::ostream* out) {
    *out << c.name;
}

// A create or a rename (of a folder, with everything below it).
void ApplyToRecords(std::vector<QhvFileInfo>& records, const DiskStep& step) {
    if (step.reason == 2) {
        records.push_back(Record(step.path, step.reference, step.isDirectory));
        return;
    }
    for (QhvFileInfo& r : records)
        if (r.path == step.oldPath || r.path.starts_with(step.oldPath + u"/"))
            r = Record(step.path + r.path.substr(step.oldPath.size()), r.fileReference, r.isDirectory);
}

FileChangeInfo ReportOf(const DiskStep& step, uint64_t batch) {
    FileChangeInfo c = Change(step.reason, step.path, step.reference, 0, step.isDirectory);
    c.parentReference = step.parent;
    c.oldPath = step.oldPath;
    c.batch = batch;
    return c;
}

std::vector<std::string> LiveRowPaths(const ResultModel& model) {
    std::lock_guard lock(model.rowMutex());
    std::vector<std::string> paths;
    for (uint32_t r = 0; r < model.store().rowCount(); ++r)
        if (!model.store().rows[r].deleted) paths.push_back(WideToUtf8(model.GetFullPath(r)));
    std::sort(paths.begin(), paths.end());
    return paths;
}

const ReplayCase kReplayCases[] = {
    // A download: made under a temporary name, then renamed.
    {"PartFileRenamed",
     {Record(u"/down", 1, true)},
     {{2, u"/down/x.part", 2, 1}, {3, u"/down/x", 2, 1, false, u"/down/x.part"}},
     {{2, u"/down/y", 3, 1}},
     {"/down", "/down/x", "/down/y"}},
    // A file made in a folder, the folder renamed, and renamed again once the load is in.
    {"FolderRenamedTwice",
     {Record(u"/dl", 1, true)},
     {{2, u"/dl/f", 2, 1}, {3, u"/dm", 1, 0, true, u"/dl"}},
     {{3, u"/dn", 1, 0, true, u"/dm"}},
     {"/dn", "/dn/f"}},
    // The renamed folder's old name taken by a new folder, whose files stay where they are.
    {"OldFolderNameMadeAnew",
     {Record(u"/dl", 1, true)},
     {{2, u"/dl/f", 2, 1}, {3, u"/dm", 1, 0, true, u"/dl"}, {2, u"/dl", 3, 0, true}, {2, u"/dl/g", 4, 3}},
     {{3, u"/dn", 1, 0, true, u"/dm"}},
     {"/dl", "/dl/g", "/dn", "/dn/f"}},
};

class ChangesDuringALoad : public testing::TestWithParam<std::tuple<ReplayCase, bool>> {};

// The load reads the index after the library applied the changes, and they are reported
// while it runs: the rows hold each of them once, numbered by the library or not.
TEST_P(ChangesDuringALoad, ListTheFilesOnce) {
    const auto& [c, numbered] = GetParam();
    auto engine = std::make_shared<FakeEngine>();
    engine->numberBatches = numbered;
    engine->records[0] = c.start;
    ResultModel model(engine, 0, FastOptions());
    JobWatch jobs(model);
    model.Start();
    ASSERT_TRUE(jobs.WaitFor(Job::Reload, 1));

    std::vector<FileChangeInfo> reports;
    for (const DiskStep& step : c.beforeLoad)
        reports.push_back(ReportOf(
            step, engine->ApplyBatch(0, [&](std::vector<QhvFileInfo>& r) { ApplyToRecords(r, step); })));
    engine->HoldAfter(1);
    model.SetSelectedDrive(-1);
    ASSERT_TRUE(model.RestartSearch());
    ASSERT_TRUE(engine->WaitHeld());
    for (const FileChangeInfo& report : reports) engine->Emit(report);
    engine->Release();
    ASSERT_TRUE(jobs.WaitFor(Job::Reload, 2));
    ASSERT_TRUE(jobs.WaitFor(Job::Change, 1));

    for (const DiskStep& step : c.afterLoad) {
        const uint64_t batch =
            engine->ApplyBatch(0, [&](std::vector<QhvFileInfo>& r) { ApplyToRecords(r, step); });
        engine->Emit(ReportOf(step, batch));
    }
    ASSERT_TRUE(jobs.WaitFor(Job::Change, 2));
    std::vector<std::string> files;
    for (const QhvFileInfo& r : engine->records[0]) files.push_back(WideToUtf8(r.path));
    ASSERT_EQ(Sorted(files), c.files);
    EXPECT_EQ(VisiblePaths(model), c.files);
    EXPECT_EQ(LiveRowPaths(model), c.files);
}

std::string ReplayCaseName(const testing::TestParamInfo<std::tuple<ReplayCase, bool>>& info) {
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) ? "_Numbered" : "_Unnumbered");
}

INSTANTIATE_TEST_SUITE_P(BothSequences, ChangesDuringALoad,
                         testing::Combine(testing::ValuesIn(kReplayCases), testing::Bool()), ReplayCaseName);

TEST(Worker, DestroyedDuringALoadReturnsPromptlyAndCallsNothingAfter) {
    auto engine = TwoDrives();
    engine->HoldAfter(1);
    std::atomic<int> calls{0};
    auto model = std::make_unique<ResultModel>(engine, -1, FastOptions());
    model->onInvalidate = [&] { ++calls; };
    model->Start();
    ASSERT_TRUE(engine->WaitHeld());
    EXPECT_TRUE(engine->HasCallback());
    const auto start = std::chrono::steady_clock::now();
    model.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(engine->HasCallback());
    const int after = calls.load();
    engine->Emit(Change(2, u"/late", 9));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(calls.load(), after);
}

TEST(Worker, BusyWhileLoading) {
    auto engine = TwoDrives();
    engine->HoldAfter(1);
    ResultModel model(engine, -1, FastOptions());
    model.Start();
    ASSERT_TRUE(engine->WaitHeld());
    EXPECT_TRUE(model.busy());
    engine->Release();
    for (int i = 0; i < 500 && (model.busy() || model.currentVolume() != -1); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(model.busy());
    std::lock_guard lock(model.rowMutex());
    EXPECT_EQ(model.resultCount(), 3);
    EXPECT_GE(model.elapsedMs(), 0.0);
}

// 20,000 rows whose worker rests after 5 ms (or the idle time given), with the filter's bytes as each
// refilter left them (read on the worker).
struct RestingModel {
    static constexpr size_t kRows = 20000;
    static std::shared_ptr<FakeEngine> Rows() {
        auto engine = std::make_shared<FakeEngine>();
        for (size_t i = 0; i < kRows; ++i)
            engine->records[0].push_back(
                Record(u"/d/f" + platform::FormatIntW(static_cast<int64_t>(i)), 10 + i));
        return engine;
    }
    static ResultModel::Options Resting(std::chrono::milliseconds idle) {
        ResultModel::Options options = FastOptions();
        options.idleCompaction = idle;
        options.idleReferences = std::chrono::milliseconds(50);
        return options;
    }
    explicit RestingModel(std::chrono::milliseconds idle = std::chrono::milliseconds(5))
        : model(engine, -1, Resting(idle)) {
        model.onJob = [this, watch = model.onJob](Job job) {
            if (job == Job::Refilter) {
                std::lock_guard lock(mutex);
                bytes = model.filterMemoryBytes();
            }
            watch(job);
        };
    }
    size_t BytesAtLastRefilter() {
        std::lock_guard lock(mutex);
        return bytes;
    }
    // Starts the worker; true once the load is in and the list has rested (the scan index's
    // unit bitmaps gone, noted with the total, not before).
    bool LoadAndRest() {
        model.Start();
        return jobs.WaitFor(Job::Reload, 1) &&
               testing_support::PollUntil([&] { return model.indexMemoryBytes() < 40 * kRows / 8; });
    }

    std::mutex mutex;
    size_t bytes = 0;
    std::shared_ptr<FakeEngine> engine = Rows();
    ResultModel model;
    JobWatch jobs{model};
};

// A query typed and cleared again leaves the filter's byte per row kept for the next query;
// once the worker has had no job for the idle time, it goes back.
TEST(Worker, TheFiltersSpareBytesGoOnceTheListRests) {
    constexpr size_t kRows = RestingModel::kRows;
    RestingModel m;
    ResultModel& model = m.model;
    model.Start();
    ASSERT_TRUE(m.jobs.WaitFor(Job::Reload, 1));
    model.OnQueryChanged(u"f1");
    ASSERT_TRUE(m.jobs.WaitFor(Job::Refilter, 1));
    model.OnQueryChanged(u"");
    ASSERT_TRUE(m.jobs.WaitFor(Job::Refilter, 2));
    EXPECT_GE(m.BytesAtLastRefilter(), kRows);
    // Asked again now and then (each time after more than the idle time), the refilter finds
    // them gone once the worker has rested.
    for (int refilters = 3; refilters < 60 && m.BytesAtLastRefilter() >= kRows / 4; ++refilters) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        model.RequestRefilter();
        ASSERT_TRUE(m.jobs.WaitFor(Job::Refilter, refilters));
    }
    EXPECT_LT(m.BytesAtLastRefilter(), kRows / 4);
    EXPECT_EQ(VisibleNames(model).size(), kRows);
}

// Two lists in a row that are not the whole order (two queries here; after a deletion, the
// order less its row): the one written first is kept to write the next into, and goes once
// the list rests.
TEST(Worker, TheListBeforeTheShownOneGoesOnceTheListRests) {
    constexpr size_t kRows = RestingModel::kRows;
    RestingModel m;
    ResultModel& model = m.model;
    model.Start();
    ASSERT_TRUE(m.jobs.WaitFor(Job::Reload, 1));
    model.OnQueryChanged(u"1");
    ASSERT_TRUE(m.jobs.WaitFor(Job::Refilter, 1));
    const size_t firstList = VisibleNames(model).size();
    ASSERT_GT(firstList, kRows / 4);
    model.OnQueryChanged(u"2");
    ASSERT_TRUE(m.jobs.WaitFor(Job::Refilter, 2));
    // The filter's byte per row (kRows), its listed bits, and the list of "1" kept.
    EXPECT_GE(m.BytesAtLastRefilter(), kRows + firstList * sizeof(uint32_t));
    EXPECT_TRUE(testing_support::PollUntil([&] { return model.filterMemoryBytes() < kRows + kRows / 2; }));
    const auto names = VisibleNames(model);
    EXPECT_TRUE(std::all_of(names.begin(), names.end(), [](const auto& n) { return n.find('2') != n.npos; }));
}

// The scan index's unit bitmaps go once the list rests and come back once a query that reads
// names is listed, between two keys; queries list the same rows with and without them.
TEST(Worker, TheUnitBitmapsGoAtRestAndComeBackWhenTypingStarts) {
    constexpr size_t kRows = RestingModel::kRows;
    // They last from a query to the next rest: 100 ms, long enough to be seen.
    RestingModel m(std::chrono::milliseconds(100));
    ResultModel& model = m.model;
    model.Start();
    ASSERT_TRUE(m.jobs.WaitFor(Job::Reload, 1));
    constexpr size_t kBitmapBytes = 40 * kRows / 8; // one bit a row for each of 40 units
    std::vector<std::string> sevens;
    bool madeAgain = false;
    // A look that comes too late, after the next rest, tries again with the next query.
    for (int query = 1; query <= 20 && !madeAgain; ++query) {
        // The rest of the index is two bytes a row.
        ASSERT_TRUE(testing_support::PollUntil([&] { return model.indexMemoryBytes() < kBitmapBytes; }));
        const size_t rested = model.indexMemoryBytes();
        model.OnQueryChanged(query % 2 ? u"7" : u"*7*");
        ASSERT_TRUE(m.jobs.WaitFor(Job::Refilter, query));
        const auto names = VisibleNames(model);
        if (query == 1) {
            sevens = names;
            EXPECT_TRUE(
                std::all_of(names.begin(), names.end(), [](const auto& n) { return n.find('7') != n.npos; }));
        }
        EXPECT_EQ(names, sevens);
        madeAgain = testing_support::PollUntil(
            [&] { return model.indexMemoryBytes() >= rested + kBitmapBytes; }, std::chrono::seconds(2));
    }
    EXPECT_TRUE(madeAgain);
    EXPECT_FALSE(sevens.empty());
}

// A file made and deleted again while every row is listed: the index of rows by file that
// the first change makes, and the list of every row but the deleted one, go once the changes
// have rested; the next changes find their rows and bring a deleted one back into its place.
TEST(Worker, WhatChangesTakeGoesOnceTheyRest) {
    constexpr size_t kRows = RestingModel::kRows;
    RestingModel m;
    ResultModel& model = m.model;
    ASSERT_TRUE(m.LoadAndRest());
    const size_t resting = model.memoryBytes();

    constexpr uint64_t kNew = 100 + kRows;
    m.engine->Emit(Change(2, u"/d/new", kNew));
    ASSERT_TRUE(m.jobs.WaitFor(Job::Change, 1));
    m.engine->Emit(Change(1, u"/d/new", kNew));
    ASSERT_TRUE(m.jobs.WaitFor(Job::Change, 2));
    EXPECT_GE(model.memoryBytes(), resting + kRows * sizeof(uint32_t)); // the index by file
    EXPECT_TRUE(testing_support::PollUntil([&] { return model.memoryBytes() <= resting; }))
        << model.memoryBytes() << " bytes, " << resting << " before the changes";
    auto names = VisibleNames(model);
    EXPECT_EQ(names.size(), kRows);
    EXPECT_EQ(std::count(names.begin(), names.end(), "new"), 0);

    m.engine->Emit(Change(1, u"/d/f7", 17));
    ASSERT_TRUE(m.jobs.WaitFor(Job::Change, 3));
    m.engine->Emit(Change(2, u"/d/new", kNew));
    ASSERT_TRUE(m.jobs.WaitFor(Job::Change, 4));
    names = VisibleNames(model);
    EXPECT_EQ(names.size(), kRows);
    EXPECT_EQ(std::count(names.begin(), names.end(), "f7"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "new"), 1);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

// Deletions enough for the compaction at rest, not for one during the changes (a fifth of the
// rows): after it, as after any rest, the list is the order itself, not a copy of it.
TEST(Worker, TheCompactionAtRestListsTheOrderItself) {
    constexpr size_t kRows = RestingModel::kRows;
    constexpr size_t kDeleted = kRows / 5;
    RestingModel m;
    ResultModel& model = m.model;
    ASSERT_TRUE(m.LoadAndRest());
    const size_t resting = model.memoryBytes();

    for (size_t i = 0; i < kRows; i += kRows / kDeleted)
        m.engine->Emit(Change(1, u"/d/f" + platform::FormatIntW(static_cast<int64_t>(i)), 10 + i));
    // Until the compaction the index of rows by file is held too (4 bytes a row), so only the
    // total noted after it can be below the one before the deletions.
    EXPECT_TRUE(testing_support::PollUntil([&] {
        std::lock_guard lock(model.rowMutex());
        return model.store().rowCount() == kRows - kDeleted && model.memoryBytes() < resting;
    })) << model.memoryBytes()
        << " bytes, " << resting << " before the deletions";
    const auto names = VisibleNames(model);
    EXPECT_EQ(names.size(), kRows - kDeleted);
    EXPECT_EQ(std::count(names.begin(), names.end(), "f5"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "f6"), 1);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

// ---- Every request the worker takes, with every job it may run

// The jobs, each called for by a request of its own: a load of another drive, the same that
// the user leaves for the loaded drive before it is in, a change of a file, a header click, a
// refilter.
enum class JobCause { Load, LeftLoad, Change, Resort, Refilter };
// The requests: the loaded drive read again (its change queue overflowed), a sort by size
// descending (two clicks), a row deleted by the user, all drives chosen, a chip, a query.
enum class Asked { Reload, Resort, Refilter, Volume, Category, Query };

struct RequestCase {
    JobCause cause;
    Asked asked;
    Job job; // the job the worker runs for both
};

std::string CaseName(const RequestCase& c) {
    static const char* const causes[] = {"Load", "LeftLoad", "Change", "Resort", "Refilter"};
    static const char* const asked[] = {"Reload", "Resort", "Refilter", "Volume", "Category", "Query"};
    return std::string(causes[static_cast<int>(c.cause)]) + "_" + asked[static_cast<int>(c.asked)];
}

void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << CaseName(c);
}

// Holds the worker after each job until opened, and keeps the jobs in the order they ran.
// Made before the model, so that it outlives the worker.
class JobGate {
public:
    std::function<void(Job)> Hook() {
        return [this](Job job) {
            std::unique_lock lock(m_mutex);
            m_jobs.push_back(job);
            m_condition.notify_all();
            m_condition.wait(lock, [&] { return m_open; });
        };
    }
    bool WaitJobs(size_t count) {
        std::unique_lock lock(m_mutex);
        return m_condition.wait_for(lock, testing_support::kStateWait,
                                    [&] { return m_jobs.size() >= count; });
    }
    void Open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_condition.notify_all();
    }
    std::vector<Job> Jobs() {
        std::lock_guard lock(m_mutex);
        return m_jobs;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_open = false;
    std::vector<Job> m_jobs;
};

// What the user asked for and what the disk holds.
struct Wanted {
    int drive = 0;
    std::u16string query;
    int chip = 0;
    int column = kSortName;
    bool ascending = true;

    void Click(int header) {
        ascending = header == column ? !ascending : true;
        column = header;
    }
    // The list and the rows the model must show, as Shown writes them.
    std::string Expected(const FakeEngine& engine) const {
        std::vector<QhvFileInfo> rows;
        for (size_t v = 0; v < engine.records.size(); ++v)
            if (drive < 0 || static_cast<size_t>(drive) == v)
                rows.insert(rows.end(), engine.records[v].begin(), engine.records[v].end());
        std::vector<std::u16string> stored;
        for (const QhvFileInfo& r : rows) stored.push_back(r.path);
        std::erase_if(rows, [&](const QhvFileInfo& r) {
            return r.name.find(query) == std::u16string::npos ||
                   (chip > 0 && FileCategoryIndex(r.name, false) != chip - 1);
        });
        // Names are lower case and sizes differ, so no two rows compare equal.
        std::sort(rows.begin(), rows.end(), [&](const QhvFileInfo& a, const QhvFileInfo& b) {
            return column == kSortSize ? a.size < b.size : a.name < b.name;
        });
        if (!ascending) std::reverse(rows.begin(), rows.end());
        std::vector<std::u16string> listed;
        for (const QhvFileInfo& r : rows) listed.push_back(r.path);
        return Describe(drive, listed, stored);
    }
    static std::string Describe(int drive, const std::vector<std::u16string>& listed,
                                std::vector<std::u16string> stored) {
        std::sort(stored.begin(), stored.end());
        std::string text = "drive " + platform::FormatInt(drive) + ", listed:";
        for (const auto& p : listed) text += " " + WideToUtf8(p);
        text += "; rows:";
        for (const auto& p : stored) text += " " + WideToUtf8(p);
        return text;
    }
};

std::string Shown(const ResultModel& model) {
    std::lock_guard lock(model.rowMutex());
    std::vector<std::u16string> listed, stored;
    for (uint32_t r : model.visible()) listed.push_back(model.GetFullPath(r));
    for (uint32_t r = 0; r < model.store().rowCount(); ++r)
        if (!model.store().rows[r].deleted) stored.push_back(model.GetFullPath(r));
    return Wanted::Describe(model.currentVolume(), listed, stored);
}

class WorkerRequests : public testing::TestWithParam<RequestCase> {};

// The worker merges what comes within its window into one job and takes every request of it
// at once: whatever job runs, each request is served by it or by a later one, never dropped.
TEST_P(WorkerRequests, NoRequestIsDroppedByTheJobThatTookIt) {
    const RequestCase c = GetParam();
    auto engine = std::make_shared<FakeEngine>(std::vector<std::u16string>{u"/", u"/media/usb"});
    engine->records = {
        {Record(u"/ab.png", 1, false, 10), Record(u"/b.txt", 2, false, 30), Record(u"/cab.txt", 3, false, 20),
         Record(u"/d.png", 4, false, 40)},
        {Record(u"/media/usb/f.png", 1, false, 15, 0, 1), Record(u"/media/usb/gab.txt", 2, false, 35, 0, 1)}};
    ResultModel::Options options = FastOptions();
    options.changeQueueLimit = 2;
    JobGate gate;
    ResultModel model(engine, 0, options);
    model.onJob = gate.Hook();
    Wanted wanted;
    model.Start();
    ASSERT_TRUE(gate.WaitJobs(1)); // the first load, held after it
    ASSERT_EQ(Shown(model), wanted.Expected(*engine));

    // Everything below is asked for while the worker is held, so it takes all of it at once.
    switch (c.asked) {
    case Asked::Reload:
        for (int i = 1; i <= 3; ++i) {
            const std::u16string path = u"/n" + platform::FormatIntW(i) + u".txt";
            engine->records[0].push_back(Record(path, 10 + i, false, 4 + i));
            engine->Emit(Change(2, path, 10 + i, 0, false, 4 + i));
        }
        break;
    case Asked::Resort:
        model.OnHeaderClicked(kSortSize);
        model.OnHeaderClicked(kSortSize);
        wanted.Click(kSortSize);
        wanted.Click(kSortSize);
        break;
    case Asked::Refilter: {
        // Deleted by the user: gone from the disk, and from the list at once.
        uint32_t row = 0;
        {
            std::lock_guard lock(model.rowMutex());
            while (row < model.store().rowCount() && model.GetFullPath(row) != u"/b.txt") ++row;
        }
        const uint32_t rows[] = {row};
        std::erase_if(engine->records[0], [](const QhvFileInfo& r) { return r.path == u"/b.txt"; });
        model.MarkDeleted(rows);
        break;
    }
    case Asked::Volume:
        model.SetSelectedDrive(-1);
        EXPECT_TRUE(model.RestartSearch());
        wanted.drive = -1;
        break;
    case Asked::Category:
        model.OnChipClicked(2); // documents
        wanted.chip = 2;
        break;
    case Asked::Query:
        model.OnQueryChanged(u"ab");
        wanted.query = u"ab";
        break;
    }
    switch (c.cause) {
    case JobCause::LeftLoad:
        engine->HoldAfter(0);
        [[fallthrough]];
    case JobCause::Load:
        model.SetSelectedDrive(1);
        EXPECT_TRUE(model.RestartSearch());
        wanted.drive = 1;
        break;
    case JobCause::Change:
        engine->records[0].push_back(Record(u"/e.txt", 5, false, 25));
        engine->Emit(Change(2, u"/e.txt", 5, 0, false, 25));
        break;
    case JobCause::Resort:
        model.OnHeaderClicked(kSortSize);
        wanted.Click(kSortSize);
        break;
    case JobCause::Refilter:
        EXPECT_FALSE(model.RestartSearch());
        break;
    }
    gate.Open();
    if (c.cause == JobCause::LeftLoad) {
        ASSERT_TRUE(engine->WaitHeld());
        model.SetSelectedDrive(0);
        model.RestartSearch();
        wanted.drive = 0;
        engine->Release();
    }

    ASSERT_TRUE(gate.WaitJobs(2));
    EXPECT_EQ(gate.Jobs()[1], c.job);
    const std::string expected = wanted.Expected(*engine);
    EXPECT_TRUE(testing_support::PollUntil([&] { return Shown(model) == expected; }));
    EXPECT_EQ(Shown(model), expected);
}

// The job that runs is the first of reload, change, resort, refilter that was asked for.
const RequestCase kRequestCases[] = {
    {JobCause::Load, Asked::Reload, Job::Reload},         {JobCause::Load, Asked::Resort, Job::Reload},
    {JobCause::Load, Asked::Refilter, Job::Reload},       {JobCause::Load, Asked::Volume, Job::Reload},
    {JobCause::Load, Asked::Category, Job::Reload},       {JobCause::Load, Asked::Query, Job::Reload},
    {JobCause::LeftLoad, Asked::Reload, Job::Reload},     {JobCause::LeftLoad, Asked::Resort, Job::Reload},
    {JobCause::LeftLoad, Asked::Refilter, Job::Reload},   {JobCause::LeftLoad, Asked::Volume, Job::Reload},
    {JobCause::LeftLoad, Asked::Category, Job::Reload},   {JobCause::LeftLoad, Asked::Query, Job::Reload},
    {JobCause::Change, Asked::Reload, Job::Reload},       {JobCause::Change, Asked::Resort, Job::Change},
    {JobCause::Change, Asked::Refilter, Job::Change},     {JobCause::Change, Asked::Volume, Job::Reload},
    {JobCause::Change, Asked::Category, Job::Change},     {JobCause::Change, Asked::Query, Job::Change},
    {JobCause::Resort, Asked::Reload, Job::Reload},       {JobCause::Resort, Asked::Resort, Job::Resort},
    {JobCause::Resort, Asked::Refilter, Job::Resort},     {JobCause::Resort, Asked::Volume, Job::Reload},
    {JobCause::Resort, Asked::Category, Job::Resort},     {JobCause::Resort, Asked::Query, Job::Resort},
    {JobCause::Refilter, Asked::Reload, Job::Reload},     {JobCause::Refilter, Asked::Resort, Job::Resort},
    {JobCause::Refilter, Asked::Refilter, Job::Refilter}, {JobCause::Refilter, Asked::Volume, Job::Reload},
    {JobCause::Refilter, Asked::Category, Job::Refilter}, {JobCause::Refilter, Asked::Query, Job::Refilter},
};

std::string RequestCaseName(const testing::TestParamInfo<RequestCase>& param) {
    return CaseName(param.param);
}

INSTANTIATE_TEST_SUITE_P(EveryJob, WorkerRequests, testing::ValuesIn(kRequestCases), RequestCaseName);

} // namespace
