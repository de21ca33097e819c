#include "tests/support/ChildProcess.h"
#include "tests/view/model/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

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
    ASSERT_TRUE(jobs.WaitFor(Job::Change, 1, 3000));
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
    ASSERT_TRUE(jobs.WaitFor(Job::Reload, 3, 3000));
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
    EXPECT_TRUE(testing_support::PollUntil([&] { return model.filterMemoryBytes() < kRows + kRows / 2; },
                                           std::chrono::seconds(20)));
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
        ASSERT_TRUE(testing_support::PollUntil([&] { return model.indexMemoryBytes() < kBitmapBytes; },
                                               std::chrono::seconds(20)));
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
    model.Start();
    ASSERT_TRUE(m.jobs.WaitFor(Job::Reload, 1));
    // Rested once the scan index's unit bitmaps are gone (noted with the total, not before).
    ASSERT_TRUE(testing_support::PollUntil([&] { return model.indexMemoryBytes() < 40 * kRows / 8; },
                                           std::chrono::seconds(20)));
    const size_t resting = model.memoryBytes();

    constexpr uint64_t kNew = 100 + kRows;
    m.engine->Emit(Change(2, u"/d/new", kNew));
    ASSERT_TRUE(m.jobs.WaitFor(Job::Change, 1));
    m.engine->Emit(Change(1, u"/d/new", kNew));
    ASSERT_TRUE(m.jobs.WaitFor(Job::Change, 2));
    EXPECT_GE(model.memoryBytes(), resting + kRows * sizeof(uint32_t)); // the index by file
    EXPECT_TRUE(
        testing_support::PollUntil([&] { return model.memoryBytes() <= resting; }, std::chrono::seconds(20)))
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

} // namespace
