// The row cap: what a load and the changes leave out past it is counted, never dropped unseen.
#include "tests/view/model/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Drive "/" holds four files and a system folder's file (never listed, so never left out),
// drive "/media/usb" three files.
std::shared_ptr<FakeEngine> TwoDrives() {
    auto engine = std::make_shared<FakeEngine>(std::vector<std::u16string>{u"/", u"/media/usb"});
    engine->records = {{Record(u"/a1", 1), Record(u"/a2", 2), Record(u"/usr/lib/x.so", 3), Record(u"/a3", 4),
                        Record(u"/a4", 5)},
                       {Record(u"/media/usb/u1", 1, false, 0, 0, 1),
                        Record(u"/media/usb/u2", 2, false, 0, 0, 1),
                        Record(u"/media/usb/u3", 3, false, 0, 0, 1)}};
    return engine;
}

ResultModel::Options Capped(uint32_t cap) {
    ResultModel::Options options = FastOptions();
    options.rowCap = cap;
    return options;
}

uint64_t LeftOut(const ResultModel& model) {
    std::lock_guard lock(model.rowMutex());
    return model.leftOut();
}

size_t LeftOutLines(LogCapture& log) {
    return log.Count("[QHV][View] the list holds at most");
}

struct LoadCase {
    const char* name;
    int drive;
    uint32_t cap;
    std::vector<std::string> listed;
    uint64_t leftOut;
};

void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

class RowCapLoad : public testing::TestWithParam<LoadCase> {};

// The first records up to the cap are listed; every later one is read and counted, of the
// drive being read and of every drive after it, once in the log.
TEST_P(RowCapLoad, CountsWhatItLeavesOut) {
    const LoadCase& c = GetParam();
    LogCapture log;
    ResultModel model(TwoDrives(), c.drive, Capped(c.cap));
    LoadNow(model, c.drive);
    EXPECT_EQ(VisiblePaths(model), c.listed);
    EXPECT_EQ(LeftOut(model), c.leftOut);
    EXPECT_EQ(LeftOutLines(log), c.leftOut > 0 ? 1u : 0u);
}

const LoadCase kLoadCases[] = {
    {"AllDrivesPastTheFirst", -1, 5, {"/a1", "/a2", "/a3", "/a4", "/media/usb/u1"}, 2},
    {"WithinTheFirstDrive", -1, 2, {"/a1", "/a2"}, 5},
    {"OneDriveBelowTheCap", 0, 5, {"/a1", "/a2", "/a3", "/a4"}, 0},
    {"TheSecondDriveAlone", 1, 2, {"/media/usb/u1", "/media/usb/u2"}, 1},
    {"ExactlyTheCap", 1, 3, {"/media/usb/u1", "/media/usb/u2", "/media/usb/u3"}, 0},
};

std::string LoadCaseName(const testing::TestParamInfo<LoadCase>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Loads, RowCapLoad, testing::ValuesIn(kLoadCases), LoadCaseName);

// Live changes keep to the cap the same way: a new file past it stays out and is counted, a
// left-out file deleted is one less, room made by a deletion takes the next new file, and a
// left-out file renamed stays counted once.
TEST(RowCap, ChangesPastTheCapAreCountedAndNeverListed) {
    LogCapture log;
    ResultModel model(TwoDrives(), -1, Capped(5));
    LoadNow(model, -1);
    ASSERT_EQ(LeftOut(model), 2u);
    auto renamed = [](std::u16string from, std::u16string to, uint64_t reference, int volume) {
        FileChangeInfo c = Change(3, std::move(to), reference, volume);
        c.oldPath = std::move(from);
        return c;
    };
    struct Step {
        const char* what;
        FileChangeInfo change;
        std::vector<std::string> listed;
        uint64_t leftOut;
    } steps[] = {
        {"a new file past the cap", Change(2, u"/a5", 6), {"/a1", "/a2", "/a3", "/a4", "/media/usb/u1"}, 3},
        {"a left-out file deleted",
         Change(1, u"/media/usb/u3", 3, 1),
         {"/a1", "/a2", "/a3", "/a4", "/media/usb/u1"},
         2},
        {"a left-out file renamed",
         renamed(u"/media/usb/u2", u"/media/usb/u9", 2, 1),
         {"/a1", "/a2", "/a3", "/a4", "/media/usb/u1"},
         2},
        {"a file moved in from a system folder",
         renamed(u"/usr/lib/x.so", u"/x.so", 3, 0),
         {"/a1", "/a2", "/a3", "/a4", "/media/usb/u1"},
         3},
        {"a listed file deleted", Change(1, u"/a1", 1), {"/a2", "/a3", "/a4", "/media/usb/u1"}, 3},
        {"a new file in the room it left",
         Change(2, u"/a6", 7),
         {"/a2", "/a3", "/a4", "/a6", "/media/usb/u1"},
         3},
        {"a left-out file modified",
         Change(4, u"/a5", 6, 0, false, 99),
         {"/a2", "/a3", "/a4", "/a6", "/media/usb/u1"},
         3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        model.ApplyFileChanges({step.change});
        EXPECT_EQ(VisiblePaths(model), step.listed);
        EXPECT_EQ(LeftOut(model), step.leftOut);
    }
    EXPECT_EQ(LeftOutLines(log), 1u); // the load's

    // A load that keeps within the cap leaves nothing out; its first change past it says so.
    model.SetSelectedDrive(1);
    LoadNow(model, 1);
    EXPECT_EQ(LeftOut(model), 0u);
    model.ApplyFileChanges({Change(2, u"/media/usb/v1", 10, 1), Change(2, u"/media/usb/v2", 11, 1),
                            Change(2, u"/media/usb/v3", 12, 1), Change(2, u"/media/usb/v4", 13, 1)});
    EXPECT_EQ(VisiblePaths(model).size(), 5u);
    EXPECT_EQ(LeftOut(model), 2u);
    EXPECT_EQ(LeftOutLines(log), 2u);
}

} // namespace
