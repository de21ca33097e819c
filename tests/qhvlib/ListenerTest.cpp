// Change reports of index listeners over temporary trees, with inotify and (where the
// process may use it) fanotify.
#include "tests/qhvlib/Tree.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TempDir.h"

#include "qhvlib/Fanotify.h"
#include "qhvlib/Format.h"
#include "qhvlib/Index.h"
#include "qhvlib/IndexImage.h"
#include "qhvlib/Listener.h"
#include "qhvlib/Volumes.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>

using testing_support::TempDir;
using namespace std::chrono_literals;

namespace {

struct Got {
    int reason = 0;
    std::string path;
    std::string oldPath;
    std::u16string name;
    uint64_t inode = 0;
    uint64_t parent = 0;
    uint64_t size = 0;
    bool isDir = false;
    uint64_t batch = 0; // the number type 12 gave before it
};

std::string Describe(const std::vector<Got>& list) {
    std::string s;
    for (const Got& g : list) {
        s += std::to_string(g.reason) + " " + g.path;
        if (!g.oldPath.empty()) s += " <- " + g.oldPath;
        s += "\n";
    }
    return s;
}

// Collects type-10 reports; counts any that arrive once it is told they must stop.
struct Recorder {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Got> changes;
    std::atomic<bool> closed{false};
    std::atomic<int> late{0};
    std::atomic<int> total{0};

    std::function<void()> onCancelQuery;      // runs while a build asks whether to go on
    std::function<void(const Got&)> onChange; // runs on the listener's thread after each report

    static int Callback(int type, void* data, void* context) {
        auto* self = static_cast<Recorder*>(context);
        if (type == QHV_CANCEL_QUERY) {
            if (self->onCancelQuery) std::exchange(self->onCancelQuery, {})();
            return 0;
        }
        // Each listener's own: several may report to one recorder.
        static thread_local uint64_t batch = 0;
        if (type == QHV_CHANGE_BATCH) batch = *static_cast<const uint64_t*>(data);
        if (type != QHV_CHANGE) return 1;
        if (self->closed) ++self->late;
        ++self->total;
        const auto* c = static_cast<const QHVChangeRecord*>(data);
        Got g;
        g.reason = c->reason;
        g.path = c->path ? platform::WideToPath(c->path) : "";
        g.oldPath = c->oldPath ? platform::WideToPath(c->oldPath) : "";
        g.name = QHVFileName(c->record) ? QHVFileName(c->record) : u"";
        g.inode = QHVFileReferences(c->record);
        g.parent = QHVParentDircetoryReferences(c->record);
        g.size = QHVFileSize(c->record);
        g.isDir = QHVIsDir(c->record) != 0;
        g.batch = batch;
        if (self->onChange) self->onChange(g);
        std::lock_guard lock(self->mutex);
        self->changes.push_back(std::move(g));
        self->arrived.notify_all();
        return 1;
    }

    // Waits for the predicate to hold; then for a quiet spell so that nothing is left.
    bool Await(const std::function<bool(const std::vector<Got>&)>& done,
               std::chrono::milliseconds quiet = 150ms) {
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, testing_support::kStateWait, [&] { return done(changes); })) return false;
        size_t seen = changes.size();
        while (arrived.wait_for(lock, quiet, [&] { return changes.size() != seen; })) seen = changes.size();
        return true;
    }

    std::vector<Got> Take() {
        std::lock_guard lock(mutex);
        return std::exchange(changes, {});
    }
};

// Reports other than modifications of folders (which follow every change inside them) and
// of files just created (a file is created, then written and closed, and the two may be
// looked at apart).
std::vector<Got> Substantive(const std::vector<Got>& list) {
    std::vector<Got> out;
    for (const Got& g : list) {
        const bool created = std::any_of(list.begin(), list.end(), [&](const Got& c) {
            return c.reason == QHV_CREATED && c.path == g.path;
        });
        if (!(g.reason == QHV_MODIFIED && (g.isDir || created))) out.push_back(g);
    }
    return out;
}

using Expected = std::vector<std::tuple<int, std::string, std::string>>;

bool Matches(const std::vector<Got>& got, const Expected& expected) {
    Expected have;
    for (const Got& g : Substantive(got)) have.emplace_back(g.reason, g.path, g.oldPath);
    Expected want = expected;
    std::sort(have.begin(), have.end());
    std::sort(want.begin(), want.end());
    return have == want;
}

bool Contains(const std::vector<Got>& got, const Expected& expected) {
    return std::all_of(expected.begin(), expected.end(), [&](const auto& e) {
        return std::any_of(got.begin(), got.end(), [&](const Got& g) {
            return g.reason == std::get<0>(e) && g.path == std::get<1>(e) && g.oldPath == std::get<2>(e);
        });
    });
}

struct Library {
    explicit Library(const std::string& volumes) {
        setenv("QHVLIB_VOLUMES", volumes.c_str(), 1);
        EXPECT_NE(QHVOpen(), nullptr);
    }
    ~Library() {
        QHVClose();
        unsetenv("QHVLIB_VOLUMES");
    }
};

void Run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string Quote(const std::string& path) {
    return "'" + path + "'";
}

// Every folder's time set far back, so the index stores them as they are (a time within
// the last moments is stored as unknown) and a later change shows.
void AgeFolders(const std::string& root) {
    Run("find " + Quote(root) + " -type d -exec touch -d '2020-01-01 00:00:00' {} +");
}

// A listener kind, and for fanotify whether renames come as pairs (as on kernels since
// 5.17) or as two halves.
struct Backend {
    qhv::WatchTuning::Kind kind;
    bool renamePairs;
    const char* name;
};

// fanotify hears a whole file system: on the shared disk also every other program's
// changes, and a build beside the tests can fill its queue (reports then come from a
// comparison with the disk). Its trees get a file system of their own where one can be
// mounted.
class OwnFileSystem {
public:
    explicit OwnFileSystem(bool wanted) {
        m_mounted = wanted && mount("tmpfs", m_base.path().c_str(), "tmpfs", 0, "size=64m,mode=0700") == 0;
    }
    ~OwnFileSystem() {
        if (m_mounted) umount2(m_base.path().c_str(), MNT_DETACH);
    }
    OwnFileSystem(const OwnFileSystem&) = delete;
    OwnFileSystem& operator=(const OwnFileSystem&) = delete;
    // Where the trees are made; null for the usual place.
    const char* parent() const { return m_mounted ? m_base.path().c_str() : nullptr; }

private:
    TempDir m_base{"qhvfs"};
    bool m_mounted = false;
};

class Listen : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        qhv::Tuning() = qhv::WatchTuning();
        qhv::Tuning().kind = GetParam().kind;
        qhv::Tuning().renamePairs = GetParam().renamePairs;
        if (GetParam().kind == qhv::WatchTuning::Kind::Fanotify) {
            qhv::Volume probe;
            probe.mountPath = tree.path();
            if (!qhv::MakeFanotifyWatcher(probe)) GTEST_SKIP() << "no fanotify here (it needs CAP_SYS_ADMIN)";
        }
    }
    void TearDown() override { qhv::Tuning() = qhv::WatchTuning(); }

    void* Open(bool keep = true) {
        Recorder* r = &recorder;
        void* index = QHCreateIndexFileEx(QHVGetVolume(0), platform::PathToWide(cache / "vol.idx").c_str(),
                                          keep, &Recorder::Callback, r);
        EXPECT_NE(index, nullptr);
        qhv::Listener* listener = index ? static_cast<qhv::Index*>(index)->listener() : nullptr;
        EXPECT_NE(listener, nullptr);
        if (listener) {
            EXPECT_STREQ(listener->kind(),
                         GetParam().kind == qhv::WatchTuning::Kind::Fanotify ? "fanotify" : "inotify");
        }
        return index;
    }

    OwnFileSystem fs{GetParam().kind == qhv::WatchTuning::Kind::Fanotify};
    TempDir tree{"qhvlisten", fs.parent()};
    TempDir outside{"qhvoutside", fs.parent()};
    TempDir cache{"qhvcache"};
    Recorder recorder;
};

std::string Name(const testing::TestParamInfo<Backend>& info) {
    return info.param.name;
}

} // namespace

TEST_P(Listen, ReportsEachKindOfChange) {
    tree.WriteFile("a.txt", "aaa");
    tree.WriteFile("sub/c.txt", "c");
    tree.WriteFile("sub/x.txt", "x");
    tree.WriteFile("gone/one", "1");
    tree.WriteFile("gone/deeper/two", "2");
    tree.WriteFile("leaving/one", "1");
    tree.MakeDir("other");
    outside.WriteFile("arriving/one", "1");
    outside.WriteFile("arriving/inner/two", "22");
    Library lib(tree.path());
    void* index = Open();
    ASSERT_NE(index, nullptr);
    const std::string t = tree.path();

    struct Case {
        const char* what;
        std::function<void()> act;
        Expected expected;
    };
    const Case cases[] = {
        {"create", [&] { tree.WriteFile("new.txt", "n"); }, {{QHV_CREATED, t + "/new.txt", ""}}},
        {"rename within a folder",
         [&] { rename((t + "/a.txt").c_str(), (t + "/b.txt").c_str()); },
         {{QHV_RENAMED, t + "/b.txt", t + "/a.txt"}}},
        {"move to another folder",
         [&] { rename((t + "/sub/c.txt").c_str(), (t + "/other/c.txt").c_str()); },
         {{QHV_RENAMED, t + "/other/c.txt", t + "/sub/c.txt"}}},
        {"rename a folder",
         [&] { rename((t + "/other").c_str(), (t + "/others").c_str()); },
         {{QHV_RENAMED, t + "/others", t + "/other"}}},
        {"a file in a renamed folder",
         [&] { tree.WriteFile("others/later", "l"); },
         {{QHV_CREATED, t + "/others/later", ""}}},
        {"move out of the volume",
         [&] { rename((t + "/sub/x.txt").c_str(), (outside.path() + "/x.txt").c_str()); },
         {{QHV_DELETED, t + "/sub/x.txt", ""}}},
        {"move a folder out",
         [&] { rename((t + "/leaving").c_str(), (outside.path() + "/leaving").c_str()); },
         {{QHV_DELETED, t + "/leaving/one", ""}, {QHV_DELETED, t + "/leaving", ""}}},
        {"move a folder in",
         [&] { rename((outside.path() + "/arriving").c_str(), (t + "/arriving").c_str()); },
         {{QHV_CREATED, t + "/arriving", ""},
          {QHV_CREATED, t + "/arriving/one", ""},
          {QHV_CREATED, t + "/arriving/inner", ""},
          {QHV_CREATED, t + "/arriving/inner/two", ""}}},
        {"a file in the folder moved in",
         [&] { tree.WriteFile("arriving/inner/three", "3"); },
         {{QHV_CREATED, t + "/arriving/inner/three", ""}}},
        {"delete", [&] { unlink((t + "/new.txt").c_str()); }, {{QHV_DELETED, t + "/new.txt", ""}}},
        {"delete a tree",
         [&] { testing_support::RemoveTree(t + "/gone"); },
         {{QHV_DELETED, t + "/gone/one", ""},
          {QHV_DELETED, t + "/gone/deeper/two", ""},
          {QHV_DELETED, t + "/gone/deeper", ""},
          {QHV_DELETED, t + "/gone", ""}}},
        {"make folders and a file at once",
         [&] { tree.WriteFile("p/q/r/file", "f"); },
         {{QHV_CREATED, t + "/p", ""},
          {QHV_CREATED, t + "/p/q", ""},
          {QHV_CREATED, t + "/p/q/r", ""},
          {QHV_CREATED, t + "/p/q/r/file", ""}}},
        {"hard link",
         [&] { link((t + "/b.txt").c_str(), (t + "/hard").c_str()); },
         {{QHV_CREATED, t + "/hard", ""}}},
        {"replace by rename",
         [&] { rename((t + "/hard").c_str(), (t + "/others/later").c_str()); },
         {{QHV_DELETED, t + "/others/later", ""}, {QHV_RENAMED, t + "/others/later", t + "/hard"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        ASSERT_TRUE(recorder.Await([&](const std::vector<Got>& got) { return Contains(got, c.expected); }))
            << Describe(recorder.Take());
        const std::vector<Got> got = recorder.Take();
        EXPECT_TRUE(Matches(got, c.expected)) << Describe(got);
    }

    // The index says what the disk says.
    Collector now;
    ASSERT_EQ(QHVSearchIndexFile(index, &Collector::Callback, &now), 0);
    EXPECT_EQ(now.records, ExpectedRecords(t));
    QHVIndexFileStopListener(index);
    QHVIndexFileClose(index);
}

// The records of an enumeration and the change batches it says they hold.
struct HeldCollector : Collector {
    uint64_t held = 0;
    int heldReports = 0;
    static int Callback(int type, void* data, void* context) {
        auto* self = static_cast<HeldCollector*>(context);
        if (type == QHV_CHANGES_HELD) {
            self->held = *static_cast<const uint64_t*>(data);
            ++self->heldReports;
        }
        return Collector::Callback(type, data, context);
    }
};

// Changes are reported after the listener applied them, in numbered batches: an enumeration
// made while one is being reported holds it and says so, and a change made after that
// enumeration comes in a batch of a higher number.
TEST_P(Listen, EnumerationsSayWhichChangeBatchesTheyHold) {
    tree.WriteFile("a.txt", "a");
    // Before the library, which stops the listener that reads them when it closes; the hook
    // is set before the listener starts, which alone calls it.
    void* index = nullptr;
    HeldCollector during;
    uint64_t reportedBatch = 0;
    const std::string made = tree / "made.txt";
    Library lib(tree.path());
    recorder.onChange = [&](const Got& g) {
        if (g.path != made || during.heldReports) return;
        reportedBatch = g.batch;
        QHVSearchIndexFile(index, &HeldCollector::Callback, &during);
    };
    index = Open();
    ASSERT_NE(index, nullptr);
    HeldCollector first;
    ASSERT_EQ(QHVSearchIndexFile(index, &HeldCollector::Callback, &first), 0);
    EXPECT_EQ(first.heldReports, 1);

    tree.WriteFile("made.txt", "m");
    ASSERT_TRUE(recorder.Await([&](const std::vector<Got>& got) {
        return Contains(got, {{QHV_CREATED, made, ""}});
    })) << Describe(recorder.Take());
    ASSERT_EQ(during.heldReports, 1);
    EXPECT_GT(reportedBatch, first.held);
    EXPECT_GE(during.held, reportedBatch);
    EXPECT_EQ(during.records.count(made), 1u);

    tree.WriteFile("later.txt", "l");
    const std::string later = tree / "later.txt";
    ASSERT_TRUE(recorder.Await([&](const std::vector<Got>& got) {
        return Contains(got, {{QHV_CREATED, later, ""}});
    })) << Describe(recorder.Take());
    uint64_t last = 0;
    for (const Got& g : recorder.Take()) {
        EXPECT_GE(g.batch, last) << g.path;
        last = g.batch;
        if (g.path == later) {
            EXPECT_GT(g.batch, during.held);
        }
    }
    QHVIndexFileStopListener(index);
    QHVIndexFileClose(index);
}

// A change made while the walk runs, after its folder was listed, is reported once the
// build is done (the build's own callback ignores changes).
TEST_P(Listen, ChangesDuringTheBuildAreReportedAfterIt) {
    tree.WriteFile("early/file", "e");
    recorder.onCancelQuery = [&] { tree.WriteFile("early/during-build", "d"); };
    Library lib(tree.path());
    void* index = Open(false);
    ASSERT_NE(index, nullptr);
    EXPECT_FALSE(recorder.onCancelQuery);
    ASSERT_TRUE(recorder.Await([&](const std::vector<Got>& got) {
        return Contains(got, {{QHV_CREATED, tree / "early/during-build", ""}});
    }));
    Collector now;
    ASSERT_EQ(QHVSearchIndexFile(index, &Collector::Callback, &now), 0);
    EXPECT_EQ(now.records, ExpectedRecords(tree.path()));
    QHVIndexFileClose(index);
}

// A deleted file can no longer be looked at: its record comes from the index.
TEST_P(Listen, DeleteAndRenameRecordsAreComplete) {
    tree.WriteFile("folder/doomed.bin", std::string(1234, 'd'));
    tree.WriteFile("folder/moving", "m");
    struct stat doomed {
    }, folder{}, moving{};
    lstat((tree / "folder/doomed.bin").c_str(), &doomed);
    lstat((tree / "folder").c_str(), &folder);
    lstat((tree / "folder/moving").c_str(), &moving);
    Library lib(tree.path());
    void* index = Open();
    ASSERT_NE(index, nullptr);

    unlink((tree / "folder/doomed.bin").c_str());
    rename((tree / "folder/moving").c_str(), (tree / "moved").c_str());
    ASSERT_TRUE(recorder.Await([](const std::vector<Got>& got) { return Substantive(got).size() >= 2; }));
    const std::vector<Got> got = Substantive(recorder.Take());
    ASSERT_EQ(got.size(), 2u) << Describe(got);
    const Got& del = got[0].reason == QHV_DELETED ? got[0] : got[1];
    const Got& ren = got[0].reason == QHV_DELETED ? got[1] : got[0];
    EXPECT_EQ(del.reason, QHV_DELETED);
    EXPECT_EQ(del.path, tree / "folder/doomed.bin");
    EXPECT_EQ(del.name, u"doomed.bin");
    EXPECT_EQ(del.inode, doomed.st_ino);
    EXPECT_EQ(del.parent, folder.st_ino);
    EXPECT_EQ(del.size, 1234u);
    EXPECT_EQ(ren.reason, QHV_RENAMED);
    EXPECT_EQ(ren.name, u"moved");
    EXPECT_EQ(ren.path, tree / "moved");
    EXPECT_EQ(ren.oldPath, tree / "folder/moving");
    EXPECT_EQ(ren.inode, moving.st_ino);
    QHVIndexFileClose(index);
}

// A folder made just before a folder above it is renamed, so that it is not where the tree
// puts it when its turn to be listed comes: it is listed once the rename is applied, and
// watched there.
TEST_P(Listen, NewFolderMovedBeforeItIsListedIsListedWhereItWent) {
    tree.MakeDir("g/p");
    AgeFolders(tree.path());
    const std::string t = tree.path();
    // The first tree work after the new folder was reported is the step that lists it.
    std::atomic<bool> reported{false}, renamed{false};
    recorder.onChange = [&](const Got& g) {
        if (g.path == t + "/g/p/n") reported = true;
    };
    qhv::Tuning().beforeTreeWork = [&] {
        if (reported && !renamed.exchange(true)) {
            EXPECT_EQ(rename((t + "/g/p").c_str(), (t + "/g/p2").c_str()), 0);
        }
    };
    Library lib(t);
    void* index = Open();
    ASSERT_NE(index, nullptr);
    qhv::Listener* listener = static_cast<qhv::Index*>(index)->listener();
    ASSERT_NE(listener, nullptr);

    // All in one batch: the events of entries inside the new folder come before it is known.
    listener->Hold(true);
    tree.WriteFile("g/p/n/deep", "d");
    tree.WriteFile("g/p/n/sub/deeper", "e");
    listener->Hold(false);
    const Expected listed = {{QHV_RENAMED, t + "/g/p2", t + "/g/p"},
                             {QHV_CREATED, t + "/g/p2/n/deep", ""},
                             {QHV_CREATED, t + "/g/p2/n/sub", ""},
                             {QHV_CREATED, t + "/g/p2/n/sub/deeper", ""}};
    ASSERT_TRUE(recorder.Await([&](const std::vector<Got>& got) { return Contains(got, listed); }))
        << Describe(recorder.Take());
    EXPECT_TRUE(renamed);
    recorder.Take();

    tree.WriteFile("g/p2/n/later", "l");
    tree.WriteFile("g/p2/n/sub/later", "l");
    const Expected later = {{QHV_CREATED, t + "/g/p2/n/later", ""},
                            {QHV_CREATED, t + "/g/p2/n/sub/later", ""}};
    ASSERT_TRUE(recorder.Await([&](const std::vector<Got>& got) { return Contains(got, later); }))
        << Describe(recorder.Take());
    Collector now;
    ASSERT_EQ(QHVSearchIndexFile(index, &Collector::Callback, &now), 0);
    EXPECT_EQ(now.records, ExpectedRecords(t));
    QHVIndexFileStopListener(index);
    QHVIndexFileClose(index);
}

TEST_P(Listen, ModifyBurstsAreCoalesced) {
    tree.WriteFile("log.txt", "");
    tree.WriteFile("often.txt", "");
    Library lib(tree.path());
    void* index = Open();
    ASSERT_NE(index, nullptr);

    // Many writes through one open file: one report when it is closed.
    {
        FILE* f = fopen((tree / "log.txt").c_str(), "w");
        ASSERT_NE(f, nullptr);
        for (int i = 0; i < 200; ++i) {
            fputs("line\n", f);
            fflush(f);
        }
        fclose(f);
    }
    ASSERT_TRUE(recorder.Await([](const std::vector<Got>& got) { return !Substantive(got).empty(); }, 300ms));
    std::vector<Got> got = Substantive(recorder.Take());
    ASSERT_EQ(got.size(), 1u) << Describe(got);
    EXPECT_EQ(got[0].reason, QHV_MODIFIED);
    EXPECT_EQ(got[0].size, 1000u);

    // Opened and closed again and again: at most one report per 100 ms, the last one
    // with the final size.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 40; ++i) {
        FILE* f = fopen((tree / "often.txt").c_str(), "a");
        ASSERT_NE(f, nullptr);
        fputs("x", f);
        fclose(f);
    }
    const auto spent = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(recorder.Await(
        [](const std::vector<Got>& list) {
            const auto s = Substantive(list);
            return !s.empty() && s.back().size == 40;
        },
        300ms));
    got = Substantive(recorder.Take());
    EXPECT_LE(got.size(), static_cast<size_t>(2 + spent / 100ms)) << Describe(got);
    for (const Got& g : got) EXPECT_EQ(g.reason, QHV_MODIFIED);
    QHVIndexFileClose(index);
}

// Changes made while no index was open are reported after it is opened again.
TEST_P(Listen, ReopenedIndexReportsWhatChangedMeanwhile) {
    tree.WriteFile("keep/same.txt", "same");
    tree.WriteFile("keep/grows.txt", "1");
    tree.WriteFile("names/old-name", "o");
    tree.WriteFile("names/removed", "r");
    tree.WriteFile("from/travels", "t");
    tree.MakeDir("to");
    tree.WriteFile("dropped/a", "a");
    tree.WriteFile("dropped/b/c", "c");
    AgeFolders(tree.path());
    Library lib(tree.path());
    void* first = Open();
    ASSERT_NE(first, nullptr);
    QHVIndexFileStopListener(first);
    QHVIndexFileClose(first);
    ASSERT_TRUE(recorder.Take().empty());

    const std::string t = tree.path();
    tree.WriteFile("keep/grows.txt", "1234"); // its folder keeps its time: only a look at the file tells
    rename((t + "/names/old-name").c_str(), (t + "/names/new-name").c_str());
    unlink((t + "/names/removed").c_str());
    tree.WriteFile("names/added", "+");
    rename((t + "/from/travels").c_str(), (t + "/to/travels").c_str());
    testing_support::RemoveTree(t + "/dropped");
    tree.WriteFile("fresh/inner/file", "f");

    void* again = Open();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(static_cast<qhv::Index*>(again)->reused());
    const Expected expected = {
        {QHV_MODIFIED, t + "/keep/grows.txt", ""},
        {QHV_RENAMED, t + "/names/new-name", t + "/names/old-name"},
        {QHV_DELETED, t + "/names/removed", ""},
        {QHV_CREATED, t + "/names/added", ""},
        {QHV_DELETED, t + "/from/travels", ""},
        {QHV_CREATED, t + "/to/travels", ""},
        {QHV_DELETED, t + "/dropped/a", ""},
        {QHV_DELETED, t + "/dropped/b/c", ""},
        {QHV_DELETED, t + "/dropped/b", ""},
        {QHV_DELETED, t + "/dropped", ""},
        {QHV_CREATED, t + "/fresh", ""},
        {QHV_CREATED, t + "/fresh/inner", ""},
        {QHV_CREATED, t + "/fresh/inner/file", ""},
    };
    ASSERT_TRUE(recorder.Await([&](const std::vector<Got>& got) { return Contains(got, expected); }, 300ms))
        << Describe(recorder.Take());
    const std::vector<Got> got = recorder.Take();
    EXPECT_TRUE(Matches(got, expected)) << Describe(got);
    Collector now;
    ASSERT_EQ(QHVSearchIndexFile(again, &Collector::Callback, &now), 0);
    EXPECT_EQ(now.records, ExpectedRecords(t));
    QHVIndexFileStopListener(again);
    QHVIndexFileClose(again);

    // What was reported was written back: a third opening finds nothing new.
    void* third = Open();
    ASSERT_NE(third, nullptr);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(Substantive(recorder.Take()).empty());
    Collector last;
    ASSERT_EQ(QHVSearchIndexFile(third, &Collector::Callback, &last), 0);
    EXPECT_EQ(last.records, ExpectedRecords(t));
    QHVIndexFileClose(third);
}

// An index opened again over a tree that did not change reports nothing, not even a
// folder: the walk and the comparison make the same record of every entry, whatever its
// kind, its name and its times.
TEST_P(Listen, UnchangedTreeReopensWithoutReports) {
    const std::string t = tree.path();
    tree.WriteFile("plain.txt", "hello");
    tree.WriteFile(".hidden", "");
    tree.WriteFile("read-only", "r");
    chmod((t + "/read-only").c_str(), 0444);
    tree.MakeDir("empty");
    ASSERT_EQ(symlink("plain.txt", (t + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((t + "/fifo").c_str(), 0600), 0);
    tree.WriteFile("docs/a", "a");
    ASSERT_EQ(link((t + "/docs/a").c_str(), (t + "/docs/hard").c_str()), 0);
    tree.WriteFile("bad\xff\xfe name", "?");
    tree.WriteFile("caf\xc3\xa9/\xe6\x96\x87\xe4\xbb\xb6.md", "wide");
    tree.WriteFile(std::string(255, 'n'), "long");
    // Names in many folders, kept once in the index.
    for (int i = 0; i < 6; ++i) {
        tree.WriteFile("set" + std::to_string(i) + "/README.md", std::to_string(i));
        tree.WriteFile("set" + std::to_string(i) + "/\xd0\xb4\xd0\xbe\xd0\xba.txt", "");
    }
    // Times of many years, to the second and below it, before 1970 too.
    struct Stamp {
        const char* path;
        time_t seconds;
        long nanoseconds;
    };
    const Stamp stamps[] = {
        {"plain.txt", 1'600'000'000, 123'456'789}, {"read-only", -150'000'000, 0},
        {"docs/a", 1'700'000'000, 999'999'999},    {"set0/README.md", 1'450'000'000, 0},
        {"set1/README.md", 1'450'000'001, 100},    {"link", 1'500'000'000, 5},
    };
    for (const Stamp& s : stamps) {
        const timespec times[2] = {{0, UTIME_OMIT}, {s.seconds, s.nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, (t + "/" + s.path).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << s.path;
    }
    AgeFolders(t);
    Library lib(t);
    void* first = Open();
    ASSERT_NE(first, nullptr);
    QHVIndexFileStopListener(first);
    QHVIndexFileClose(first);
    recorder.Take();

    void* again = Open();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(static_cast<qhv::Index*>(again)->reused());
    qhv::Listener* listener = static_cast<qhv::Index*>(again)->listener();
    ASSERT_NE(listener, nullptr);
    EXPECT_TRUE(testing_support::PollUntil([&] { return !listener->comparing(); }));
    EXPECT_EQ(recorder.total, 0) << Describe(recorder.Take());
    Collector now;
    ASSERT_EQ(QHVSearchIndexFile(again, &Collector::Callback, &now), 0);
    EXPECT_EQ(now.records, ExpectedRecords(t));
    QHVIndexFileClose(again);
}

// The index file cut shorter by another process while the listener compares the kept
// index with the disk, or looks up the entries events name: its reads end as at damage
// and the process lives. A search then fails (-1), nothing is written back over the file,
// and the index opened again is built anew and matches the disk.
TEST(ListenCut, FileCutUnderTheListener) {
    qhv::Tuning() = qhv::WatchTuning();
    qhv::Tuning().kind = qhv::WatchTuning::Kind::Inotify;
    TempDir tree("qhvlistencut");
    TempDir cache("qhvcache");
    // Two folders of the same long names: the names fill the name table, so every block
    // lies past the file's first page and its second half.
    for (const char* folder : {"only/", "twin/"})
        for (int i = 0; i < 300; ++i)
            tree.WriteFile(folder + ("file-" + std::to_string(i)) + std::string(200, 'x') + ".txt", "");
    AgeFolders(tree.path());
    Library lib(tree.path());
    const std::string file = cache / "vol.idx";
    Recorder recorder;
    auto open = [&] {
        return QHCreateIndexFileEx(QHVGetVolume(0), platform::PathToWide(file).c_str(), true,
                                   &Recorder::Callback, &recorder);
    };
    void* built = open();
    ASSERT_NE(built, nullptr);
    QHVIndexFileClose(built);
    const std::string good = testing_support::ReadFile(file);

    struct Cut {
        const char* what;
        off_t keep;
    };
    const Cut cuts[] = {{"cut to half", off_t(good.size() / 2)},
                        {"cut to the header", off_t(sizeof(qhv::FileHeader))},
                        {"cut to nothing", 0}};
    for (const Cut& cut : cuts) {
        for (const bool lookups : {false, true}) {
            SCOPED_TRACE(std::string(cut.what) + (lookups ? ", looking up" : ", comparing"));
            {
                std::ofstream out(file, std::ios::binary | std::ios::trunc);
                out << good;
            }
            // Armed at once for the comparison; for the lookups once it has ended, and the
            // event of a new file then comes.
            std::atomic<bool> armed{!lookups}, done{false};
            qhv::Tuning().beforeTreeWork = [&] {
                if (armed && !done.exchange(true)) {
                    EXPECT_EQ(truncate(file.c_str(), cut.keep), 0);
                }
            };
            void* index = open();
            ASSERT_NE(index, nullptr);
            ASSERT_TRUE(static_cast<qhv::Index*>(index)->reused());
            qhv::Listener* listener = static_cast<qhv::Index*>(index)->listener();
            ASSERT_NE(listener, nullptr);
            EXPECT_TRUE(testing_support::PollUntil([&] { return !listener->comparing(); }));
            if (lookups) {
                armed = true;
                tree.WriteFile("only/new.txt", "");
                EXPECT_TRUE(recorder.Await([&](const std::vector<Got>& got) {
                    return std::any_of(got.begin(), got.end(),
                                       [&](const Got& g) { return g.path.ends_with("/new.txt"); });
                }));
            }
            EXPECT_TRUE(done);
            Collector now;
            EXPECT_EQ(QHVSearchIndexFile(index, &Collector::Callback, &now), -1);
            QHVIndexFileClose(index);
            qhv::Tuning().beforeTreeWork = nullptr;
            recorder.Take();
            struct stat st {};
            ASSERT_EQ(stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_size, cut.keep);

            void* again = open();
            ASSERT_NE(again, nullptr);
            EXPECT_FALSE(static_cast<qhv::Index*>(again)->reused());
            Collector rebuilt;
            ASSERT_EQ(QHVSearchIndexFile(again, &Collector::Callback, &rebuilt), 0);
            EXPECT_EQ(rebuilt.records, ExpectedRecords(tree.path()));
            QHVIndexFileClose(again);
            recorder.Take();
            // The tree as the kept file says, so the next comparison reads every folder
            // from the image.
            unlink((tree / "only/new.txt").c_str());
            AgeFolders(tree.path());
        }
    }
    qhv::Tuning() = qhv::WatchTuning();
}

// Once changes quiet down while changed folders are held in memory, the tree is written
// back as the index file and listening goes on over the new file.
// Applying a change reads the image (the folder's entries); once changes quiet down, its
// pages go, as after the comparison, rather than stay for the rest of the day.
TEST_P(Listen, QuietChangesLeaveNoPagesOfTheImage) {
    for (int i = 0; i < 300; ++i) tree.WriteFile("a/file-" + std::to_string(i), "x");
    AgeFolders(tree.path());
    qhv::Tuning().quietMilliseconds = 100;
    Library lib(tree.path());
    void* index = Open();
    ASSERT_NE(index, nullptr);
    qhv::Listener* listener = static_cast<qhv::Index*>(index)->listener();
    ASSERT_TRUE(testing_support::PollUntil([&] { return !listener->comparing(); }));
    const std::string image = cache / "vol.idx";

    tree.WriteFile("a/new", "n");
    const Expected created{{QHV_CREATED, tree.path() + "/a/new", ""}};
    ASSERT_TRUE(recorder.Await([&](const std::vector<Got>& got) { return Contains(got, created); }))
        << Describe(recorder.Take());
    EXPECT_TRUE(testing_support::PollUntil([&] { return testing_support::MappedKb(image) <= 0; }))
        << testing_support::MappedKb(image);
    QHVIndexFileClose(index);
}

TEST_P(Listen, QuietTreeIsWrittenBackWhileListening) {
    tree.WriteFile("a/one", "1");
    tree.WriteFile("a/two", "2");
    tree.WriteFile("b/three", "3");
    tree.WriteFile("c/d/four", "4");
    AgeFolders(tree.path());
    qhv::Tuning().writeBackEntries = 1;
    qhv::Tuning().quietMilliseconds = 100;
    // What the index file holds now, read beside the index that has it open.
    auto fileRecords = [&] {
        Collector c;
        const int fd = open((cache / "vol.idx").c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) return c.records;
        void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        close(fd);
        if (map == MAP_FAILED) return c.records;
        qhv::IndexImage image;
        if (image.Open(map, static_cast<size_t>(st.st_size), nullptr)) {
            image.SetRootPath(platform::PathToWide(tree.path()));
            image.Enumerate(&Collector::Callback, &c);
        }
        munmap(map, static_cast<size_t>(st.st_size));
        return c.records;
    };

    Library lib(tree.path());
    void* index = Open();
    ASSERT_NE(index, nullptr);
    const std::string t = tree.path();
    struct Step {
        std::function<void()> act;
        Expected expected;
    };
    const Step steps[] = {
        {[&] {
             tree.WriteFile("a/new", "n");
             rename((t + "/b/three").c_str(), (t + "/c/d/three").c_str());
             unlink((t + "/a/two").c_str());
             tree.WriteFile("e/f/five", "5");
         },
         {{QHV_CREATED, t + "/a/new", ""},
          {QHV_RENAMED, t + "/c/d/three", t + "/b/three"},
          {QHV_DELETED, t + "/a/two", ""},
          {QHV_CREATED, t + "/e", ""},
          {QHV_CREATED, t + "/e/f", ""},
          {QHV_CREATED, t + "/e/f/five", ""}}},
        // After the write: entries of folders read from the new file and held again.
        {[&] {
             rename((t + "/c/d/three").c_str(), (t + "/e/f/three").c_str());
             unlink((t + "/a/one").c_str());
         },
         {{QHV_RENAMED, t + "/e/f/three", t + "/c/d/three"}, {QHV_DELETED, t + "/a/one", ""}}},
        {[&] { rename((t + "/e").c_str(), (t + "/b/e").c_str()); }, {{QHV_RENAMED, t + "/b/e", t + "/e"}}},
    };
    for (const Step& step : steps) {
        step.act();
        ASSERT_TRUE(recorder.Await([&](const std::vector<Got>& got) { return Contains(got, step.expected); }))
            << Describe(recorder.Take());
        const std::vector<Got> got = recorder.Take();
        EXPECT_TRUE(Matches(got, step.expected)) << Describe(got);
        // The file says what the disk says, soon.
        const RecordMap expected = ExpectedRecords(t);
        RecordMap inFile = fileRecords();
        for (int i = 0; i < 200 && inFile != expected; ++i) {
            std::this_thread::sleep_for(50ms);
            inFile = fileRecords();
        }
        EXPECT_EQ(inFile, expected);
        Collector now;
        ASSERT_EQ(QHVSearchIndexFile(index, &Collector::Callback, &now), 0);
        EXPECT_EQ(now.records, ExpectedRecords(t));
    }
    QHVIndexFileClose(index);

    // Nothing is left to report when the file is opened again.
    void* again = Open();
    ASSERT_NE(again, nullptr);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(Substantive(recorder.Take()).empty());
    QHVIndexFileClose(again);
}

// Events lost to a full queue: the folders are compared with the disk and only the net
// difference is reported.
TEST_P(Listen, OverflowEndsInTheNetDifference) {
    tree.WriteFile("c", "c");
    tree.WriteFile("e", "e");
    tree.WriteFile("g/inside", "g");
    Library lib(tree.path());
    void* index = Open();
    ASSERT_NE(index, nullptr);
    qhv::Listener* listener = static_cast<qhv::Index*>(index)->listener();
    ASSERT_NE(listener, nullptr);

    LogCapture log;
    listener->Hold(true);
    const std::string t = tree.path();
    tree.WriteFile("a", "a");
    tree.WriteFile("b", "b");
    unlink((t + "/b").c_str());
    rename((t + "/c").c_str(), (t + "/d").c_str());
    tree.WriteFile("e", "longer");
    tree.WriteFile("f/1", "1");
    tree.WriteFile("f/2", "2");
    testing_support::RemoveTree(t + "/g");
    listener->InjectOverflow();
    listener->Hold(false);

    const Expected expected = {
        {QHV_CREATED, t + "/a", ""},        {QHV_RENAMED, t + "/d", t + "/c"}, {QHV_MODIFIED, t + "/e", ""},
        {QHV_CREATED, t + "/f", ""},        {QHV_CREATED, t + "/f/1", ""},     {QHV_CREATED, t + "/f/2", ""},
        {QHV_DELETED, t + "/g/inside", ""}, {QHV_DELETED, t + "/g", ""},
    };
    ASSERT_TRUE(recorder.Await([&](const std::vector<Got>& got) { return Contains(got, expected); }, 300ms))
        << Describe(recorder.Take());
    const std::vector<Got> got = recorder.Take();
    EXPECT_TRUE(Matches(got, expected)) << Describe(got);
    EXPECT_GT(log.Count("events were lost"), 0);
    QHVIndexFileClose(index);
}

// No report arrives once the stop has returned, however busy the volume.
TEST_P(Listen, NothingArrivesAfterStop) {
    for (int i = 0; i < 20; ++i) tree.WriteFile("d" + std::to_string(i % 4) + "/f" + std::to_string(i), "x");
    Library lib(tree.path());
    std::atomic<bool> done{false};
    std::thread churn([&] {
        for (unsigned i = 0; !done; ++i) {
            const std::string a = tree / ("d" + std::to_string(i % 4) + "/churn" + std::to_string(i % 50));
            const std::string b = a + ".moved";
            if (FILE* f = fopen(a.c_str(), "w")) fclose(f);
            rename(a.c_str(), b.c_str());
            unlink(b.c_str());
        }
    });
    for (int round = 0; round < 12; ++round) {
        recorder.closed = false;
        const int before = recorder.total;
        void* index = Open(round % 2 == 0);
        ASSERT_NE(index, nullptr);
        for (int wait = 0; wait < 500 && recorder.total == before; ++wait) std::this_thread::sleep_for(1ms);
        QHVIndexFileStopListener(index);
        recorder.closed = true;
        std::this_thread::sleep_for(30ms);
        QHVIndexFileClose(index);
    }
    done = true;
    churn.join();
    EXPECT_EQ(recorder.late, 0);
    EXPECT_GT(recorder.total, 0);
}

TEST_P(Listen, CloseJoinsEveryListener) {
    TempDir second("qhvsecond", fs.parent());
    tree.WriteFile("one", "1");
    second.WriteFile("two", "2");
    const int before = qhv::Listener::ThreadCount();
    void* indexes[2] = {};
    {
        Library lib(tree.path() + ":" + second.path());
        for (unsigned v = 0; v < 2; ++v) {
            const std::string path = cache / ("v" + std::to_string(v) + ".idx");
            indexes[v] = QHCreateIndexFileEx(QHVGetVolume(v), platform::PathToWide(path).c_str(), true,
                                             &Recorder::Callback, &recorder);
            ASSERT_NE(indexes[v], nullptr);
        }
        EXPECT_EQ(qhv::Listener::ThreadCount(), before + 2);
        tree.WriteFile("busy", "b");
        QHVClose(); // with both listening
        recorder.closed = true;
        EXPECT_EQ(qhv::Listener::ThreadCount(), before);
        second.WriteFile("after", "a");
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(recorder.late, 0);
    }
    for (void* index : indexes) QHVIndexFileClose(index);
}

// Unmounting is not blocked by the listener, which then stops and keeps the index.
TEST_P(Listen, UnmountStopsTheListenerAndKeepsTheIndex) {
    tree.MakeDir("mnt");
    if (mount("tmpfs", (tree / "mnt").c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "cannot mount here";
    tree.WriteFile("mnt/file", "f");
    tree.WriteFile("mnt/folder/inner", "i");
    const RecordMap expected = ExpectedRecords(tree / "mnt");
    if (GetParam().kind == qhv::WatchTuning::Kind::Fanotify) {
        qhv::Volume probe;
        probe.mountPath = tree / "mnt";
        if (!qhv::MakeFanotifyWatcher(probe)) {
            umount2((tree / "mnt").c_str(), MNT_DETACH);
            GTEST_SKIP() << "no file handles here";
        }
    }
    Library lib(tree / "mnt");
    void* index = Open();
    ASSERT_NE(index, nullptr);
    tree.WriteFile("mnt/late", "l");
    ASSERT_TRUE(recorder.Await([&](const std::vector<Got>& got) {
        return Contains(got, {{QHV_CREATED, tree / "mnt/late", ""}});
    }));

    ASSERT_EQ(umount((tree / "mnt").c_str()), 0) << "the listener holds the volume";
    qhv::Listener* listener = static_cast<qhv::Index*>(index)->listener();
    for (int i = 0; i < 500 && !listener->ended(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(listener->ended());
    QHVIndexFileStopListener(index);
    Collector kept;
    ASSERT_EQ(QHVSearchIndexFile(index, &Collector::Callback, &kept), 0);
    EXPECT_EQ(kept.records.size(), expected.size() + 1);
    EXPECT_EQ(kept.records.count(tree / "mnt/late"), 1u);
    QHVIndexFileClose(index);
}

INSTANTIATE_TEST_SUITE_P(Backends, Listen,
                         testing::Values(Backend{qhv::WatchTuning::Kind::Inotify, true, "Inotify"},
                                         Backend{qhv::WatchTuning::Kind::Fanotify, true, "Fanotify"},
                                         Backend{qhv::WatchTuning::Kind::Fanotify, false, "FanotifyHalves"}),
                         Name);

// Out of inotify watches, or without events at all: the folders no watch covers are looked
// at again now and then, and the log says so once.
TEST(ListenWithoutWatches, UnwatchedFoldersAreRescanned) {
    struct Case {
        const char* what;
        qhv::WatchTuning::Kind kind;
        size_t watchLimit;
        const char* logged;
    };
    const Case cases[] = {
        {"out of watches", qhv::WatchTuning::Kind::Inotify, 2, "partly watched"},
        {"no events", qhv::WatchTuning::Kind::Rescan, 0, "no change events"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tree("qhvpartly"), cache("qhvcache");
        tree.WriteFile("a/1", "1");
        tree.WriteFile("b/2", "2");
        tree.WriteFile("c/3", "3");
        qhv::Tuning() = qhv::WatchTuning();
        qhv::Tuning().kind = c.kind;
        qhv::Tuning().watchLimit = c.watchLimit;
        qhv::Tuning().rescanMilliseconds = 200;
        LogCapture log;
        Recorder recorder;
        {
            Library lib(tree.path());
            void* index =
                QHCreateIndexFileEx(QHVGetVolume(0), platform::PathToWide(cache / "vol.idx").c_str(), true,
                                    &Recorder::Callback, &recorder);
            ASSERT_NE(index, nullptr);
            for (const char* folder : {"a", "b", "c"}) tree.WriteFile(std::string(folder) + "/new", "n");
            const Expected expected = {{QHV_CREATED, tree / "a/new", ""},
                                       {QHV_CREATED, tree / "b/new", ""},
                                       {QHV_CREATED, tree / "c/new", ""}};
            EXPECT_TRUE(
                recorder.Await([&](const std::vector<Got>& got) { return Contains(got, expected); }, 500ms))
                << Describe(recorder.Take());
            EXPECT_TRUE(Matches(recorder.Take(), expected));
            QHVIndexFileClose(index);
        }
        qhv::Tuning() = qhv::WatchTuning();
        EXPECT_EQ(log.Count(c.logged), 1);
    }
}

namespace {

// Watches held by the inotify instances of this process, as the kernel lists them.
size_t InotifyWatchesHeld() {
    size_t held = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return 0;
    while (dirent* e = readdir(fds)) {
        if (e->d_name[0] == '.') continue;
        char target[64] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) <= 0 ||
            std::string(target) != "anon_inode:inotify")
            continue;
        std::ifstream info(std::string("/proc/self/fdinfo/") + e->d_name);
        for (std::string line; std::getline(info, line);) held += line.rfind("inotify wd:", 0) == 0;
    }
    closedir(fds);
    return held;
}

} // namespace

// The user's inotify watches are shared by all the user's programs: a quarter of them is left
// to the others, counted over every index of the process, and given back when the kernel
// runs out first (other programs took more). Folders beyond are looked at now and then.
TEST(ListenWithoutWatches, InotifyLeavesAQuarterOfTheUsersWatches) {
    struct Case {
        const char* what;
        int volumes;
        int foldersEach; // besides the root
        size_t userWatches, kernelRunsOutAt, held;
    };
    const Case cases[] = {
        {"a quarter left", 1, 11, 8, 0, 6},
        {"shared by the indexes of the process", 2, 5, 8, 0, 6},
        {"the kernel ran out first: a quarter given back", 1, 11, 8, 5, 3},
        {"enough for all", 1, 11, 100, 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<TempDir>> trees;
        std::string list;
        for (int v = 0; v < c.volumes; ++v) {
            trees.push_back(std::make_unique<TempDir>("qhvreserve"));
            for (int f = 0; f < c.foldersEach; ++f)
                trees.back()->WriteFile("d" + std::to_string(f) + "/x", "x");
            list += (list.empty() ? "" : ":") + trees.back()->path();
        }
        TempDir cache("qhvcache");
        qhv::Tuning() = qhv::WatchTuning();
        qhv::Tuning().kind = qhv::WatchTuning::Kind::Inotify;
        qhv::Tuning().userWatches = c.userWatches;
        qhv::Tuning().watchLimit = c.kernelRunsOutAt;
        qhv::Tuning().rescanMilliseconds = 200;
        LogCapture log;
        Recorder recorder;
        {
            Library lib(list);
            std::vector<void*> indexes;
            for (int v = 0; v < c.volumes; ++v) {
                indexes.push_back(QHCreateIndexFileEx(
                    QHVGetVolume(v),
                    platform::PathToWide(cache / ("vol" + std::to_string(v) + ".idx")).c_str(), true,
                    &Recorder::Callback, &recorder));
                ASSERT_NE(indexes.back(), nullptr);
            }
            EXPECT_EQ(InotifyWatchesHeld(), c.held);
            Expected expected;
            for (const auto& tree : trees)
                for (int f = 0; f < c.foldersEach; ++f) {
                    const std::string name = "d" + std::to_string(f) + "/new";
                    tree->WriteFile(name, "n");
                    expected.emplace_back(QHV_CREATED, *tree / name, "");
                }
            EXPECT_TRUE(
                recorder.Await([&](const std::vector<Got>& got) { return Contains(got, expected); }, 500ms))
                << Describe(recorder.Take());
            EXPECT_TRUE(Matches(recorder.Take(), expected));
            EXPECT_EQ(InotifyWatchesHeld(), c.held);
            for (void* index : indexes) QHVIndexFileClose(index);
            EXPECT_EQ(InotifyWatchesHeld(), 0u);
        }
        qhv::Tuning() = qhv::WatchTuning();
        EXPECT_EQ(log.Count("partly watched"), c.held < size_t(c.volumes * (c.foldersEach + 1)) ? 1 : 0);
    }
}

// A folder is known from the handle fanotify gives where the handle's kind carries its inode;
// other kinds are left to be opened.
TEST(FanotifyHandles, InodeReadFromGenericKinds) {
    struct Case {
        int type;
        std::vector<unsigned char> bytes;
        uint64_t inode;
    };
    const Case cases[] = {
        {1, {0x2a, 0x01, 0, 0, 7, 0, 0, 0}, 0x12a},
        {2, {0x2a, 0x01, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0}, 0x12a},
        {0x81, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}, 0x0807060504030201},
        {0x82, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}, 0x0807060504030201},
        {1, {0x2a, 0x01, 0}, 0},                // too short
        {0x81, {1, 2, 3, 4, 5, 6, 7, 8}, 0},    // too short
        {0x4d, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0}, // a kind of one file system
        {0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(qhv::InodeInHandle(c.type, c.bytes.data(), static_cast<unsigned>(c.bytes.size())), c.inode);
    }
    // What this machine's file system hands out for a folder, where it is one that lays
    // out its handles so.
    TempDir folder("qhvhandle");
    struct statfs fs {};
    ASSERT_EQ(statfs(folder.path().c_str(), &fs), 0);
    if (fs.f_type != 0xEF53 && fs.f_type != 0x58465342) GTEST_SKIP() << "neither ext2/3/4 nor xfs here";
    alignas(file_handle) unsigned char buffer[sizeof(file_handle) + MAX_HANDLE_SZ];
    auto* handle = reinterpret_cast<file_handle*>(buffer);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    struct stat st {};
    ASSERT_EQ(stat(folder.path().c_str(), &st), 0);
    if (name_to_handle_at(AT_FDCWD, folder.path().c_str(), handle, &mountId, 0) != 0)
        GTEST_SKIP() << "no file handles here";
    EXPECT_EQ(qhv::InodeInHandle(handle->handle_type, handle->f_handle, handle->handle_bytes), st.st_ino);
}
