/*
 * Drives QhvEngine against a stub library whose one shared StubState the test fills before an
 * engine opens it and reads afterwards for call counts and captured arguments. Each test resets
 * the stub, opens an engine on the stub's path, searches with a Found collector, and compares the
 * events, records and stub tallies. Change delivery is tested by calling the indexCallback and
 * indexContext the stub captured, as the library would. The static helpers MakePattern,
 * OnEngineCallback and GetIndexFilePath are tested directly.
 */
#include "engine/QhvEngine.h"
#include "tests/engine/stub/StubControl.h"
#include "tests/support/Waits.h"

#include "platform/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <thread>

namespace {

// The stub stays loaded by the test itself, so its state can be set before an engine
// loads it and read afterwards.
StubState& Stub() {
    // Opened once and never closed. Because dlopen does not load the same path twice, an engine
    // that opens HOP_STUB_LIBRARY later gets this very object and so shares its state.
    static void* handle = dlopen(HOP_STUB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    static auto control = reinterpret_cast<StubState* (*)()>(dlsym(handle, "StubControl"));
    return *control();
}

// Assigning a default StubState clears every counter and hook a previous test left. The three
// volumes are given as path, label, file-system value and null-handle flag.
void ResetStub() {
    Stub() = StubState();
    StubState& s = Stub();
    s.volumeCount = 3;
    s.volumes[0] = {u"/", u"", 1, false};
    s.volumes[1] = {u"/home", u"/home", 1, false};
    s.volumes[2] = {u"/media/d", u"Data", 2, false};
}

// Events are kept as ints in arrival order. Records are copied only for events that come with a
// record, so a test can check both the order and the content.
struct Found {
    std::vector<int> events;
    std::vector<QhvFileInfo> records;
    SearchCallback Callback() {
        return [this](SearchEvent e, const QhvFileInfo* info, QH_ERROR_CODE) {
            events.push_back(static_cast<int>(e));
            if (info) records.push_back(*info);
        };
    }
};

} // namespace

// For both a missing file and a library that lacks an export, Open fails and leaves nothing
// behind. Search then returns false without calling the callback even once.
TEST(EngineLoading, MissingLibraryOrExport) {
    for (const char* path : {"/nonexistent/libQHVLib.so", HOP_INCOMPLETE_LIBRARY}) {
        QhvEngine engine(path);
        EXPECT_FALSE(engine.Open());
        EXPECT_FALSE(engine.IsOpen());
        EXPECT_TRUE(engine.volumes().empty());
        Found f;
        EXPECT_FALSE(engine.Search(u"", -1, f.Callback()));
        EXPECT_TRUE(f.events.empty());
    }
}

// Of five stub volumes, one without a path and one with a null handle are dropped. The display
// name is the path, then two spaces, then the label, but a label equal to the path is not
// repeated. libraryIndex keeps the stub's position, 2, even where dropped entries could shift it.
TEST(EngineVolumes, ListRules) {
    ResetStub();
    StubState& s = Stub();
    s.volumeCount = 5;
    s.volumes[3] = {u"", u"x", 1, false};        // no path: dropped
    s.volumes[4] = {u"/nohandle", u"", 1, true}; // null handle: skipped
    QhvEngine engine(HOP_STUB_LIBRARY);
    ASSERT_TRUE(engine.Open());
    const auto& v = engine.volumes();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].displayName, u"/");
    EXPECT_EQ(v[1].displayName, u"/home");
    EXPECT_EQ(v[2].displayName, u"/media/d  Data");
    EXPECT_EQ(v[2].libraryIndex, 2);
    EXPECT_EQ(v[2].totalSize, 0u); // the stub has no size export
}

// Volume 5 is out of range and acts as "every volume". The volume with file-system value 0 is
// skipped, so only library volumes 0 and 2 are walked, with no index enumeration, and the events
// are just 0 then 1.
TEST(EngineSearch, RangeFallbackAndEvents) {
    ResetStub();
    StubState& s = Stub();
    s.volumes[1].fileSystem = 0; // never searched
    s.failIndex = true;          // every volume falls back to the direct search
    QhvEngine engine(HOP_STUB_LIBRARY);
    ASSERT_TRUE(engine.Open());
    Found f;
    ASSERT_TRUE(engine.Search(u"", 5, f.Callback()));
    EXPECT_EQ(f.events, (std::vector<int>{0, 1}));
    EXPECT_EQ(s.searchedCount, 2);
    EXPECT_EQ(s.searchedVolumes[0], 0);
    EXPECT_EQ(s.searchedVolumes[1], 2);
    EXPECT_EQ(s.searchVolumeCalls, 2);
    EXPECT_EQ(s.searchIndexCalls, 0);
    EXPECT_EQ(engine.currentSearchVolume(), -1);

    // Once index creation succeeds, a search of one volume enumerates its index once and keeps
    // that index open.
    s.failIndex = false;
    Found one;
    ASSERT_TRUE(engine.Search(u"", 2, one.Callback()));
    EXPECT_EQ(s.searchIndexCalls, 1);
    EXPECT_TRUE(engine.HasIndex(2));
}

// An index whose enumeration fails (its file changed under the library) is searched by a
// walk of the volume instead and closed; the next search creates it again.
TEST(EngineSearch, FailedIndexIsCreatedAgain) {
    ResetStub();
    StubState& s = Stub();
    s.failIndexSearch = true;
    QhvEngine engine(HOP_STUB_LIBRARY);
    ASSERT_TRUE(engine.Open());
    Found failed;
    // The first search makes one index enumeration, which fails, then one walk and one close. The
    // second search creates the index again (the second create call) and enumerates it without
    // walking.
    ASSERT_TRUE(engine.Search(u"", 0, failed.Callback()));
    EXPECT_EQ(failed.events, (std::vector<int>{0, 1}));
    EXPECT_EQ(s.searchIndexCalls, 1);
    EXPECT_EQ(s.searchVolumeCalls, 1);
    EXPECT_EQ(s.indexCloseCalls, 1);
    EXPECT_FALSE(engine.HasIndex(0));

    s.failIndexSearch = false;
    Found again;
    ASSERT_TRUE(engine.Search(u"", 0, again.Callback()));
    EXPECT_EQ(s.createCalls, 2);
    EXPECT_EQ(s.searchIndexCalls, 2);
    EXPECT_EQ(s.searchVolumeCalls, 1);
    EXPECT_TRUE(engine.HasIndex(0));
}

// A load asks how many entries the indexes hold from inside an enumeration, which holds the
// index's lock; stopping an index's listener waits for that lock while the engine holds its
// own. So the count never waits for the engine's lock.
TEST(EngineSearch, EntryCountAnswersWhileAnIndexIsClosed) {
    ResetStub();
    StubState& s = Stub();
    s.volumeCount = 2;
    s.entryCount = 42;
    QhvEngine engine(HOP_STUB_LIBRARY);
    ASSERT_TRUE(engine.Open());
    // The count over all volumes (-1) is the sum of each volume's open index. It is 0 before any
    // search, and 0 for volume 0, which was never searched.
    EXPECT_EQ(engine.IndexEntryCount(-1), 0u);
    Found f;
    ASSERT_TRUE(engine.Search(u"", 1, f.Callback()));
    EXPECT_EQ(engine.IndexEntryCount(0), 0u);
    EXPECT_EQ(engine.IndexEntryCount(1), 42u);
    EXPECT_EQ(engine.IndexEntryCount(-1), 42u);

    struct Asking {
        QhvEngine* engine = nullptr;
        std::thread thread;
        std::mutex mutex;
        std::condition_variable condition;
        bool answered = false;
        bool inTime = false;
    } asking;
    asking.engine = &engine;
    // The stub runs this hook while Close stops an index's listener. It starts a thread that asks
    // for the count and waits up to kStateWait for an answer. inTime is true only if the count did
    // not block behind the lock Close holds.
    s.duringStopListenerArgument = &asking;
    s.duringStopListener = [](void* argument) {
        auto* a = static_cast<Asking*>(argument);
        // The hook may be called once for each index, but only the first call starts the asking
        // thread.
        if (a->thread.joinable()) return;
        a->thread = std::thread([a] {
            a->engine->IndexEntryCount(-1);
            std::lock_guard lock(a->mutex);
            a->answered = true;
            a->condition.notify_all();
        });
        std::unique_lock lock(a->mutex);
        a->inTime = a->condition.wait_for(lock, testing_support::kStateWait, [a] { return a->answered; });
    };
    engine.Close();
    s.duringStopListener = nullptr;
    ASSERT_TRUE(asking.thread.joinable());
    asking.thread.join();
    EXPECT_TRUE(asking.inTime);
    // After Close no index is open, so the total falls back to 0.
    EXPECT_EQ(engine.IndexEntryCount(-1), 0u);
}

TEST(EngineSearch, RecordsAndPaths) {
    ResetStub();
    StubState& s = Stub();
    s.volumeCount = 1;
    s.volumes[0] = {u"/home", u"", 1, false};
    // One folder string shared by the records of a folder, as the library sends it.
    static const char16_t kHome[] = u"/home/u";
    static const char16_t kDir[] = u"Dir"; // relative: the mount point goes in front
    // StubRecord fields run: reference, parent reference, size, last write time, creation time,
    // attributes, name. The path column shows the joining rules. An absolute folder gets "/" and
    // the name, an empty name gives the folder itself, and a relative folder is put after the
    // mount point. A null folder leaves the mount point alone, and a root folder gives "/etc"
    // rather than "//etc".
    struct Case {
        StubRecord record;
        const char16_t* folder;
        const char16_t* path;
    } const cases[] = {
        {{7, 2, 5, 100, 50, 0x20, u"a.txt"}, kHome, u"/home/u/a.txt"},
        {{13, 2, 0, 0, 0, 0x80, u""}, kHome, u"/home/u"},
        {{14, 2, 0, 0, 0, 0x80, u"d"}, kHome, u"/home/u/d"},
        {{8, 2, 0, 0, 0, 0x10, u"a.txt"}, kDir, u"/home/Dir/a.txt"},
        {{11, 2, 0, 0, 0, 0x80, u"long-name.txt"}, kDir, u"/home/Dir/long-name.txt"},
        {{12, 2, 0, 0, 0, 0x80, u"c"}, kDir, u"/home/Dir/c"},
        {{9, 2, 0, 0, 0, 0x80, u"b.txt"}, nullptr, u"/home/b.txt"},
        {{10, 2, 0, 0, 0, 0x80, u"etc"}, u"/", u"/etc"},
    };
    for (const Case& c : cases) {
        s.records[s.recordCount] = c.record;
        s.folders[s.recordCount++] = c.folder;
    }
    QhvEngine engine(HOP_STUB_LIBRARY);
    ASSERT_TRUE(engine.Open());
    Found f;
    ASSERT_TRUE(engine.Search(u"", -1, f.Callback()));
    ASSERT_EQ(f.records.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(f.records[i].path, cases[i].path) << i;
        EXPECT_EQ(f.records[i].name, cases[i].record.name) << i;
        EXPECT_EQ(f.records[i].fileReference, cases[i].record.reference) << i;
    }
    EXPECT_EQ(f.records[0].size, 5u);
    EXPECT_EQ(f.records[0].lastWriteTime, 100u);
    EXPECT_EQ(f.records[0].creationTime, 50u);
    EXPECT_EQ(f.records[0].volumeIndex, 0);
    EXPECT_FALSE(f.records[0].isDirectory);
    // The 0x10 attribute marks a directory, while 0x20 and 0x80 do not.
    EXPECT_TRUE(f.records[3].isDirectory);
    EXPECT_FALSE(s.patternGiven); // an empty query sends no pattern

    // Without volume data the built record has volume index -1 and an empty path, whatever path is
    // passed.
    const QhvFileInfo none = engine.MakeFileInfo(nullptr, u"/x", 0);
    EXPECT_EQ(none.volumeIndex, -1);
    EXPECT_TRUE(none.path.empty());
}

// Records of one folder carry one tag, and the next folder's records another, so a
// receiver can tell a folder's run without comparing paths; a record built the slow way
// carries none.
TEST(EngineSearch, FolderTagsFollowTheFolderString) {
    ResetStub();
    StubState& s = Stub();
    s.volumeCount = 1;
    s.volumes[0] = {u"/home", u"", 1, false};
    static const char16_t kHome[] = u"/home/u";
    static const char16_t kDir[] = u"Dir";
    const StubRecord file{7, 2, 0, 0, 0, 0x80, u"f"};
    const StubRecord unnamed{8, 2, 0, 0, 0, 0x80, u""};
    const std::pair<StubRecord, const char16_t*> records[] = {{file, kHome}, {file, kHome},   {file, kDir},
                                                              {file, kDir},  {unnamed, kDir}, {file, nullptr},
                                                              {file, kHome}};
    for (const auto& [record, folder] : records) {
        s.records[s.recordCount] = record;
        s.folders[s.recordCount++] = folder;
    }
    QhvEngine engine(HOP_STUB_LIBRARY);
    ASSERT_TRUE(engine.Open());
    Found f;
    ASSERT_TRUE(engine.Search(u"", -1, f.Callback()));
    ASSERT_EQ(f.records.size(), std::size(records));
    // Records 0–1 share one tag and records 2–3 another. The unnamed record 4 and the folderless
    // record 5 get null. Record 6 goes back to kHome and again gets a non-null tag and the joined
    // path.
    EXPECT_NE(f.records[0].folderTag, nullptr);
    EXPECT_EQ(f.records[1].folderTag, f.records[0].folderTag);
    EXPECT_NE(f.records[2].folderTag, nullptr);
    EXPECT_NE(f.records[2].folderTag, f.records[1].folderTag);
    EXPECT_EQ(f.records[3].folderTag, f.records[2].folderTag);
    EXPECT_EQ(f.records[4].folderTag, nullptr);
    EXPECT_EQ(f.records[5].folderTag, nullptr);
    EXPECT_NE(f.records[6].folderTag, nullptr);
    EXPECT_EQ(f.records[6].path, u"/home/u/f");
}

TEST(EngineSearch, PatternsAndQueryFilter) {
    struct Case {
        std::u16string query, pattern;
    };
    // A query that has a '*' is passed as it is ("*.TXT"), plain text is wrapped in '*' on both
    // sides ("ab" to "*ab*"), "*." becomes "**.*", and an empty query stays empty.
    const Case cases[] = {{u"*.TXT", u"*.TXT"}, {u"ab", u"*ab*"}, {u"*.", u"**.*"}, {u"", u""}};
    for (const Case& c : cases) EXPECT_EQ(QhvEngine::MakePattern(c.query), c.pattern);

    ResetStub();
    StubState& s = Stub();
    s.volumeCount = 1;
    const char16_t* names[] = {u"a.txt", u"a.txt.bak", u"MyABc", u"other"};
    for (int i = 0; i < 4; ++i) {
        s.records[i] = {uint64_t(i), 0, 0, 0, 0, 0x80, names[i]};
        s.folders[i] = u"/";
    }
    s.recordCount = 4;
    QhvEngine engine(HOP_STUB_LIBRARY);
    ASSERT_TRUE(engine.Open());
    auto names_of = [&](const std::u16string& q) {
        Found f;
        engine.Search(q, 0, f.Callback());
        std::vector<std::u16string> n;
        for (auto& r : f.records) n.push_back(r.name);
        return n;
    };
    // Results are matched against the whole name without regard to case: "*.TXT" keeps "a.txt" but
    // not "a.txt.bak", and "ab" keeps "MyABc".
    EXPECT_EQ(names_of(u"*.TXT"), (std::vector<std::u16string>{u"a.txt"}));
    EXPECT_EQ(names_of(u"ab"), (std::vector<std::u16string>{u"MyABc"}));
    ASSERT_TRUE(s.patternGiven);
    EXPECT_EQ(std::u16string(s.pattern), u"*ab*");
}

TEST(EngineCallback, SlotsAndNullContext) {
    // A null context gives 0. With a context, code 5 writes 0 and code 6 writes all ones into a
    // 64-bit slot, code 8 writes a zero byte, and codes 4 and 77 just return 1.
    EXPECT_EQ(QhvEngine::OnEngineCallback(1, nullptr, nullptr), 0);
    EngineCallbackContext ctx;
    uint64_t slot = 5;
    EXPECT_EQ(QhvEngine::OnEngineCallback(5, &slot, &ctx), 1);
    EXPECT_EQ(slot, 0u);
    EXPECT_EQ(QhvEngine::OnEngineCallback(6, &slot, &ctx), 1);
    EXPECT_EQ(slot, ~uint64_t(0));
    uint8_t byte = 9;
    EXPECT_EQ(QhvEngine::OnEngineCallback(8, &byte, &ctx), 1);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(QhvEngine::OnEngineCallback(4, nullptr, &ctx), 1);
    EXPECT_EQ(QhvEngine::OnEngineCallback(77, nullptr, &ctx), 1);
    std::atomic<bool> stop{true};
    ctx.stopFlag = &stop;
    // Code 3 gives 1 when the stop flag is set and no build is running, and 0 during a build.
    EXPECT_EQ(QhvEngine::OnEngineCallback(3, nullptr, &ctx), 1);
    ctx.building = true; // a build is not stopped by an ordinary stop
    EXPECT_EQ(QhvEngine::OnEngineCallback(3, nullptr, &ctx), 0);
}

TEST(EngineChanges, DroppedWhileBuildingThenDelivered) {
    ResetStub();
    StubState& s = Stub();
    s.volumeCount = 1;
    s.changeDuringBuild = true;
    s.records[0] = {42, 2, 9, 77, 0, 0x80, u"n.txt"};
    QhvEngine engine(HOP_STUB_LIBRARY);
    ASSERT_TRUE(engine.Open());
    std::vector<FileChangeInfo> changes;
    engine.SetFileChangeCallback([&](const FileChangeInfo& c) { changes.push_back(c); });
    std::vector<std::string> log;
    // SetLogSink returns the sink it replaces. That sink is put back before the assertions, so a
    // failure does not leave this lambda capturing a dead vector.
    auto previous = platform::SetLogSink([&](std::string_view line) { log.emplace_back(line); });
    Found f;
    ASSERT_TRUE(engine.Search(u"", -1, f.Callback()));
    EXPECT_TRUE(changes.empty());
    // A change the stub raises during the build never reaches the callback, and the build is never
    // asked to cancel.
    EXPECT_EQ(s.cancelReplyDuringBuild, 0);

    QHVChangeRecord rename{QHV_RENAMED, &s.records[0], u"/a/n.txt", u"/a/old.txt"};
    // A rename delivered after the build arrives as reason 3, with fields taken from the record
    // and both paths, and produces exactly one log line in the format checked below.
    EXPECT_EQ(s.indexCallback(QHV_CHANGE, &rename, s.indexContext), 1);
    platform::SetLogSink(std::move(previous));
    ASSERT_EQ(changes.size(), 1u);
    const FileChangeInfo& c = changes[0];
    EXPECT_EQ(c.reason, 3);
    EXPECT_EQ(c.volumeIndex, 0);
    EXPECT_EQ(c.fileReference, 42u);
    EXPECT_EQ(c.parentReference, 2u);
    EXPECT_EQ(c.name, u"n.txt");
    EXPECT_EQ(c.path, u"/a/n.txt");
    EXPECT_EQ(c.oldPath, u"/a/old.txt");
    EXPECT_EQ(c.size, 9u);
    EXPECT_EQ(c.lastWriteTime, 77u);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "[QHV][FileChange] volIdx=0 reason=3 path=/a/n.txt\n");
}

// A library that numbers its change batches: each enumeration's number reaches the search with
// its volume, and each change carries the number of the batch reported before it. Without
// numbers a change carries 0.
TEST(EngineChanges, BatchNumbersReachTheSearchAndTheChanges) {
    ResetStub();
    StubState& s = Stub();
    s.volumeCount = 2;
    s.recordCount = 1;
    s.records[0] = {42, 2, 9, 77, 0, 0x80, u"n.txt"};
    s.folders[0] = u"/a";
    s.reportsHeld = true;
    s.changesHeld[0] = 7;
    s.changesHeld[1] = 12;
    QhvEngine engine(HOP_STUB_LIBRARY);
    ASSERT_TRUE(engine.Open());
    std::vector<std::pair<int, uint64_t>> held;
    std::vector<int> events;
    ASSERT_TRUE(engine.Search(u"", -1, [&](SearchEvent e, const QhvFileInfo* info, QH_ERROR_CODE) {
        events.push_back(static_cast<int>(e));
        if (e == SearchEvent::ChangesHeld) held.emplace_back(info->volumeIndex, info->changesHeld);
    }));
    // Each volume reports its batch number (event 5) and then event 3 before the search ends with
    // 1. The numbers stay with their volumes: 7 for volume 0 and 12 for volume 1.
    EXPECT_EQ(events, (std::vector<int>{0, 5, 3, 5, 3, 1}));
    EXPECT_EQ(held, (std::vector<std::pair<int, uint64_t>>{{0, 7}, {1, 12}}));

    std::vector<uint64_t> batches;
    engine.SetFileChangeCallback([&](const FileChangeInfo& c) { batches.push_back(c.batch); });
    QHVChangeRecord change{QHV_MODIFIED, &s.records[0], u"/a/n.txt", nullptr};
    EXPECT_EQ(s.indexCallback(QHV_CHANGE, &change, s.indexContext), 1);
    uint64_t batch = 13;
    EXPECT_EQ(s.indexCallback(QHV_CHANGE_BATCH, &batch, s.indexContext), 1);
    EXPECT_EQ(s.indexCallback(QHV_CHANGE, &change, s.indexContext), 1);
    EXPECT_EQ(s.indexCallback(QHV_CHANGE, &change, s.indexContext), 1);
    engine.SetFileChangeCallback({});
    // The first change comes before any QHV_CHANGE_BATCH and carries 0. The two after batch 13
    // carry 13.
    EXPECT_EQ(batches, (std::vector<uint64_t>{0, 13, 13}));
}

// Once the setter returns with an empty callback, no call is running and none follows.
TEST(EngineChanges, ClearedCallbackIsNeverCalledAgain) {
    ResetStub();
    StubState& s = Stub();
    s.volumeCount = 1;
    s.records[0] = {1, 2, 0, 0, 0, 0x80, u"f"};
    QhvEngine engine(HOP_STUB_LIBRARY);
    ASSERT_TRUE(engine.Open());
    Found f;
    ASSERT_TRUE(engine.Search(u"", -1, f.Callback()));
    // Twenty rounds, because the race between clearing the callback and a listener call is
    // timing-dependent. In each round a thread fires changes without pause until at least five
    // have arrived, then the callback is cleared. The EXPECT in the lambda fails if a call begins
    // after the clear, and the count must not grow during the 1 ms sleep.
    for (int round = 0; round < 20; ++round) {
        auto alive = std::make_shared<std::atomic<bool>>(true);
        std::atomic<int> calls{0};
        engine.SetFileChangeCallback([alive, &calls](const FileChangeInfo&) {
            EXPECT_TRUE(alive->load());
            ++calls;
        });
        std::atomic<bool> stop{false};
        std::thread listener([&] {
            QHVChangeRecord change{QHV_MODIFIED, &s.records[0], u"/f", nullptr};
            while (!stop) s.indexCallback(QHV_CHANGE, &change, s.indexContext);
        });
        while (calls < 5) std::this_thread::yield();
        engine.SetFileChangeCallback({});
        alive->store(false);
        const int after = calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(calls, after);
        stop = true;
        listener.join();
    }
}

TEST(EngineShutdown, BuildIsAbandonedOnceShutdownBegins) {
    ResetStub();
    StubState& s = Stub();
    s.volumeCount = 1;
    s.failIndex = true;
    QhvEngine engine(HOP_STUB_LIBRARY);
    ASSERT_TRUE(engine.Open());
    // RequestStop does not cancel a build: with index creation failing, EnsureIndexFile returns
    // false and the cancel query is still answered with 0.
    engine.RequestStop(); // an ordinary stop does not cancel a build
    EXPECT_FALSE(engine.EnsureIndexFile(0));
    EXPECT_EQ(s.cancelReplyDuringBuild, 0);
    engine.BeginShutdown();
    EngineCallbackContext building;
    building.engine = &engine;
    building.building = true;
    // After BeginShutdown, the same code 3 from a building context returns 1, so the build is
    // abandoned. A new search is refused, and Close calls the library's close exactly once.
    EXPECT_EQ(QhvEngine::OnEngineCallback(3, nullptr, &building), 1);
    Found f;
    EXPECT_FALSE(engine.Search(u"", -1, f.Callback()));
    engine.Close();
    EXPECT_EQ(s.closeCalls, 1);
    EXPECT_FALSE(engine.IsOpen());
}

TEST(EngineIndexPath, InjectiveNamesInThePrivateCache) {
    QhvEngine engine;
    auto path = [&](std::u16string mount) {
        VolumeInfo v;
        v.path = std::move(mount);
        return engine.GetIndexFilePath(v, 3);
    };
    const std::string cache = std::getenv("XDG_CACHE_HOME");
    const std::u16string folder = std::u16string(cache.begin(), cache.end()) + u"/Zuvo Hopvane/";
    // The file name is "vol_" plus the mount path without its leading slash, with '/' turned into
    // '-'. The root becomes "-", and a literal '-' is escaped as "\x2d", so distinct mounts never
    // share a name. A 400-character mount still gives a name shorter than 255.
    EXPECT_EQ(path(u"/"), folder + u"vol_-.idx");
    EXPECT_EQ(path(u"/home/a"), folder + u"vol_home-a.idx");
    EXPECT_EQ(path(u"/mnt/a-b"), folder + u"vol_mnt-a\\x2db.idx");
    EXPECT_NE(path(u"/mnt/a-b"), path(u"/mnt/ab"));
    EXPECT_NE(path(u"/run/media/u/My Disk"), path(u"/run/media/u/MyDisk"));
    EXPECT_NE(path(u"/mnt/.x"), path(u"/mnt/\\x2ex"));
    EXPECT_LT(path(u"/" + std::u16string(400, u'q')).size() - folder.size(), 255u);

    // Without XDG_CACHE_HOME the cache is under HOME; with neither (and no runtime folder)
    // there is no index path at all rather than a shared /tmp one.
    const std::string home = std::getenv("HOME"), runtime = std::getenv("XDG_RUNTIME_DIR");
    // Variables are removed one at a time: first the cache falls back under HOME, then with HOME
    // and the runtime folder also gone the path is empty. All three are set again afterwards for
    // the tests that follow.
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(path(u"/"), std::u16string(home.begin(), home.end()) + u"/.cache/Zuvo Hopvane/vol_-.idx");
    unsetenv("HOME");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(path(u"/"), u"");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
}
