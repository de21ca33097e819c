// The engine over the real search library, with temporary trees as volumes.
#include "engine/QhvEngine.h"
#include "tests/support/TempDir.h"

#include "platform/PathCodec.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>

using testing_support::TempDir;

namespace {

struct Volumes {
    Volumes(const std::string& list) { setenv("QHVLIB_VOLUMES", list.c_str(), 1); }
    ~Volumes() { unsetenv("QHVLIB_VOLUMES"); }
};

std::map<std::string, QhvFileInfo> SearchAll(QhvEngine& engine, int volume) {
    std::map<std::string, QhvFileInfo> out;
    EXPECT_TRUE(engine.Search(u"", volume, [&](SearchEvent e, const QhvFileInfo* info, QH_ERROR_CODE) {
        if (e == SearchEvent::Found) out[platform::WideToPath(info->path)] = *info;
    }));
    return out;
}

} // namespace

TEST(EngineLibrary, SearchesTreesThroughTheirIndexes) {
    TempDir a("enga"), b("engb");
    a.WriteFile("x/one.txt", "1");
    a.WriteFile("bad\xff", "22");
    b.WriteFile("two.md", "");
    Volumes v(a.path() + ":" + b.path());
    QhvEngine engine;
    ASSERT_TRUE(engine.Open());
    ASSERT_EQ(engine.volumes().size(), 2u);

    auto all = SearchAll(engine, -1);
    ASSERT_EQ(all.size(), 4u);
    const QhvFileInfo& one = all.at(a / "x/one.txt");
    struct stat st {};
    lstat((a / "x/one.txt").c_str(), &st);
    EXPECT_EQ(one.name, u"one.txt");
    EXPECT_EQ(one.size, 1u);
    EXPECT_EQ(one.fileReference, st.st_ino);
    EXPECT_EQ(one.volumeIndex, 0);
    EXPECT_TRUE(all.at(a / "x").isDirectory);
    EXPECT_EQ(all.at(a / "bad\xff").size, 2u); // the odd byte comes back unchanged
    EXPECT_EQ(all.at(b / "two.md").volumeIndex, 1);
    EXPECT_TRUE(engine.HasIndex(0));
    EXPECT_EQ(SearchAll(engine, 1).size(), 1u);

    // A second engine, while the first holds the index files, searches the volumes directly.
    QhvEngine second;
    ASSERT_TRUE(second.Open());
    EXPECT_EQ(SearchAll(second, -1).size(), 4u);
    EXPECT_FALSE(second.HasIndex(0));
}

// An index file changed by another process while a search reads it: the volume is walked
// instead, and what its index gave first is void (SearchEvent::VolumeRestarted), so a
// receiver that drops it lists each file once.
TEST(EngineLibrary, AnIndexFileChangedDuringASearchListsEachFileOnce) {
    TempDir a("engtouched"), b("engother");
    for (int i = 0; i < 20; ++i) a.WriteFile("d" + std::to_string(i % 3) + "/f" + std::to_string(i), "x");
    b.WriteFile("two.md", "");
    Volumes v(a.path() + ":" + b.path());
    QhvEngine engine;
    ASSERT_TRUE(engine.Open());
    const size_t onDisk = SearchAll(engine, -1).size(); // builds both indexes
    ASSERT_EQ(onDisk, 24u);
    ASSERT_TRUE(engine.HasIndex(0));
    const std::string file = platform::WideToPath(engine.GetIndexFilePath(engine.volumes()[0], 0));

    std::map<std::string, int> listed;
    std::map<std::string, int> volumeOf;
    bool touched = false;
    int restarts = 0;
    ASSERT_TRUE(engine.Search(u"", -1, [&](SearchEvent e, const QhvFileInfo* info, QH_ERROR_CODE) {
        if (e == SearchEvent::VolumeRestarted) {
            ++restarts;
            std::erase_if(listed,
                          [&](const auto& entry) { return volumeOf[entry.first] == info->volumeIndex; });
        }
        if (e != SearchEvent::Found) return;
        if (!touched) {
            // Written to as another process would: its time is not the one it was read with.
            const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
            EXPECT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
            touched = true;
        }
        const std::string path = platform::WideToPath(info->path);
        ++listed[path];
        volumeOf[path] = info->volumeIndex;
    }));
    EXPECT_TRUE(touched);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(listed.size(), onDisk);
    for (const auto& [path, times] : listed) EXPECT_EQ(times, 1) << path;
    EXPECT_FALSE(engine.HasIndex(0));
    // The next search opens the file again.
    EXPECT_EQ(SearchAll(engine, -1).size(), onDisk);
    EXPECT_TRUE(engine.HasIndex(0));
}

// A rename and a delete on disk reach the file-change callback with both paths and the name.
TEST(EngineLibrary, ChangesReachTheCallback) {
    TempDir a("engchg");
    a.WriteFile("old.txt", "1");
    struct stat st {};
    lstat((a / "old.txt").c_str(), &st);
    Volumes v(a.path());
    QhvEngine engine;
    ASSERT_TRUE(engine.Open());
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<FileChangeInfo> got;
    engine.SetFileChangeCallback([&](const FileChangeInfo& c) {
        std::lock_guard lock(mutex);
        if (!c.isDirectory) got.push_back(c);
        arrived.notify_all();
    });
    SearchAll(engine, 0); // builds the index, which then listens
    auto await = [&](int reason) {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(arrived.wait_for(lock, testing_support::kStateWait,
                                     [&] { return !got.empty() && got.back().reason == reason; }));
        return got.empty() ? FileChangeInfo() : got.back();
    };

    rename((a / "old.txt").c_str(), (a / "new.txt").c_str());
    const FileChangeInfo renamed = await(3);
    EXPECT_EQ(renamed.volumeIndex, 0);
    EXPECT_EQ(renamed.name, u"new.txt");
    EXPECT_EQ(renamed.path, platform::PathToWide(a / "new.txt"));
    EXPECT_EQ(renamed.oldPath, platform::PathToWide(a / "old.txt"));
    EXPECT_EQ(renamed.fileReference, st.st_ino);

    unlink((a / "new.txt").c_str());
    const FileChangeInfo deleted = await(1);
    EXPECT_EQ(deleted.name, u"new.txt");
    EXPECT_EQ(deleted.path, platform::PathToWide(a / "new.txt"));
    EXPECT_EQ(deleted.size, 1u);
    engine.SetFileChangeCallback({});
}
