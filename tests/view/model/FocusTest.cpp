#include "tests/view/model/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Job = ResultModel::Job;

// The focused position is the focused row's place in the list now shown, or nothing.
void ExpectFocusNamesItsRow(const ResultModel& model, int32_t chosen, int attempt) {
    std::lock_guard lock(model.rowMutex());
    const auto shown = model.visible();
    int32_t listedAt = -1;
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i] == static_cast<uint32_t>(chosen)) listedAt = static_cast<int32_t>(i);
    const int32_t position = model.focusedPosition();
    if (position >= 0) {
        ASSERT_LT(static_cast<size_t>(position), shown.size()) << attempt;
        EXPECT_EQ(shown[position], static_cast<uint32_t>(chosen)) << "attempt " << attempt;
    }
    EXPECT_EQ(position, listedAt) << "attempt " << attempt;
}

// A row is focused at moments spread over the making of a new list of 300,000 rows: the
// focus must follow that row into the new list whenever the click lands.
TEST(Focus, ARowFocusedWhileANewListIsMadeKeepsNamingThatRow) {
    auto engine = std::make_shared<FakeEngine>();
    for (int i = 0; i < 300000; ++i)
        engine->records[0].push_back(Record(u"/d" + platform::FormatIntW(i % 97) + u"/file" +
                                                platform::FormatIntW(1000000 + i) + u".txt",
                                            16 + static_cast<uint64_t>(i)));
    ResultModel model(engine, -1, FastOptions());
    JobWatch jobs(model);
    model.Start();
    ASSERT_TRUE(jobs.WaitFor(Job::Reload, 1));

    // Two lists that hold many of the same rows at other places.
    const std::u16string queries[] = {u"5", u""};
    int refilters = 0;
    const auto start = std::chrono::steady_clock::now();
    model.OnQueryChanged(queries[0]);
    ASSERT_TRUE(jobs.WaitFor(Job::Refilter, ++refilters));
    const auto spread = std::chrono::steady_clock::now() - start;

    for (int attempt = 0; attempt < 60 && !HasFailure(); ++attempt) {
        model.OnQueryChanged(queries[(attempt + 1) % 2]);
        std::this_thread::sleep_for(spread * (attempt % 20) / 20);
        model.SetSelectedRow(1000 + attempt);
        int32_t chosen;
        {
            std::lock_guard lock(model.rowMutex());
            chosen = model.focusedRow();
        }
        ASSERT_GE(chosen, 0);
        ASSERT_TRUE(jobs.WaitFor(Job::Refilter, ++refilters));
        ExpectFocusNamesItsRow(model, chosen, attempt);
    }
}

// The focus is the file chosen, not a row number: it follows the file through a new size, a
// rename and a move of its folder; when its row comes to name another file (a reused inode
// taking its tombstone) or the file is gone, nothing is focused.
TEST(Focus, TheFocusFollowsItsFileButNotItsRowToAnotherFile) {
    FileChangeInfo renamedFrom = Change(3, u"/f/z.txt", 2);
    renamedFrom.oldPath = u"/f/b.txt";
    FileChangeInfo folderRenamed = Change(3, u"/g", 9, 0, true);
    folderRenamed.oldPath = u"/f";
    struct Case {
        const char* what;
        std::vector<FileChangeInfo> changes;
        const char16_t* focused; // the path focused afterwards, or none
    };
    const Case cases[] = {
        {"new size", {Change(4, u"/f/b.txt", 2, 0, false, 99)}, u"/f/b.txt"},
        {"renamed", {Change(3, u"/f/z.txt", 2)}, u"/f/z.txt"},
        {"renamed from its path", {renamedFrom}, u"/f/z.txt"},
        {"renamed, then written", {renamedFrom, Change(4, u"/f/z.txt", 2, 0, false, 7)}, u"/f/z.txt"},
        {"its folder renamed", {folderRenamed}, u"/g/b.txt"},
        {"inode reused", {Change(1, u"/f/b.txt", 2), Change(2, u"/f/y.txt", 2)}, nullptr},
        {"renamed, deleted, inode reused",
         {renamedFrom, Change(1, u"/f/z.txt", 2), Change(2, u"/f/y.txt", 2)},
         nullptr},
        {"deleted", {Change(1, u"/f/b.txt", 2)}, nullptr},
    };
    for (const Case& c : cases) {
        for (const bool oneJobEach : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (oneJobEach ? ", one job per change" : ""));
            auto engine = std::make_shared<FakeEngine>();
            engine->records[0] = {Record(u"/f", 9, true), Record(u"/f/a.txt", 1), Record(u"/f/b.txt", 2),
                                  Record(u"/f/c.txt", 3)};
            ResultModel model(engine, -1, FastOptions());
            LoadNow(model);
            model.SetSelectedRow(1);
            const uint64_t touches = model.focusTouches();
            if (oneJobEach)
                for (const FileChangeInfo& change : c.changes) model.ApplyFileChanges({change});
            else
                model.ApplyFileChanges(c.changes);
            std::lock_guard lock(model.rowMutex());
            if (c.focused) {
                ASSERT_NE(model.GetSelectedResult(), nullptr);
                EXPECT_EQ(model.GetFullPath(model.visible()[model.focusedPosition()]), c.focused);
            } else {
                EXPECT_EQ(model.GetSelectedResult(), nullptr);
                EXPECT_EQ(model.focusedPosition(), -1);
            }
            // What was shown of it is out of date.
            EXPECT_GT(model.focusTouches(), touches);
        }
    }
}

} // namespace
