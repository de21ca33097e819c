#include "tests/qhvlib/Tree.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TempDir.h"

#include "qhvlib/Format.h"
#include "qhvlib/Hash.h"
#include "qhvlib/Index.h"
#include "qhvlib/IndexImage.h"
#include "qhvlib/Record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

// A tree with the awkward cases: hard link, links to a folder and in a loop, a FIFO, and
// names that are not UTF-8 or hold a newline, a tab, a backslash or 255 bytes.
void MakeAwkwardTree(const TempDir& t) {
    t.WriteFile("a.txt", "hello");
    t.WriteFile("sub/deeper/b.bin", std::string(5000, 'x'));
    t.WriteFile("sub/c", "");
    t.MakeDir("empty");
    link((t / "a.txt").c_str(), (t / "sub/hard").c_str());
    symlink((t / "sub").c_str(), (t / "link-to-sub").c_str());
    symlink("loop", (t / "loop").c_str());
    mkfifo((t / "fifo").c_str(), 0600);
    t.WriteFile("bad\xff\xfe name", "?");
    t.WriteFile("new\nline\ttab\\slash", "1");
    t.WriteFile(std::string(255, 'n'), "long");
    t.WriteFile("caf\xc3\xa9.md", "utf8");
}

struct Opened {
    Opened(const std::string& volumes) {
        setenv("QHVLIB_VOLUMES", volumes.c_str(), 1);
        EXPECT_NE(QHVOpen(), nullptr);
    }
    ~Opened() {
        QHVClose();
        unsetenv("QHVLIB_VOLUMES");
    }
};

Collector Enumerate(void* index) {
    Collector c;
    EXPECT_EQ(QHVSearchIndexFile(index, &Collector::Callback, &c), 0);
    EXPECT_EQ(c.done, 1);
    EXPECT_FALSE(c.duplicate);
    EXPECT_FALSE(c.sharedAddress);
    return c;
}

std::u16string IndexPath(const TempDir& cache, const char* name = "vol.idx") {
    return platform::PathToWide(cache / name);
}

} // namespace

TEST(QhvLib, EnumerationEqualsTheTree) {
    TempDir t("qhvtree");
    MakeAwkwardTree(t);
    Opened lib(t.path());
    ASSERT_EQ(QHVGetVolumeCount(), 1u);
    void* volume = QHVGetVolume(0);
    EXPECT_EQ(std::u16string(QHVGetVolumePath(volume)), platform::PathToWide(t.path()));
    EXPECT_GE(QHVGetFileSystem(volume), 1);
    EXPECT_GT(QHVGetTotalSize(volume), 0u);
    EXPECT_EQ(QHVGetVolume(1), nullptr);

    Collector direct;
    ASSERT_EQ(QHVSearchVolume(volume, &Collector::Callback, &direct), 0);
    EXPECT_EQ(direct.done, 1);
    const RecordMap expected = ExpectedRecords(t.path());
    EXPECT_EQ(direct.records, expected);
    // The link to a folder is listed, never followed; the odd names come back as the same bytes.
    EXPECT_EQ(direct.records.count(t / "link-to-sub"), 1u);
    EXPECT_EQ(direct.records.count(t / "link-to-sub/c"), 0u);
    EXPECT_EQ(direct.records.count(t / "bad\xff\xfe name"), 1u);
    EXPECT_EQ(direct.records.count(t / "new\nline\ttab\\slash"), 1u);
    EXPECT_EQ(direct.records.count(t / std::string(255, 'n')), 1u);
    EXPECT_EQ(direct.records[t / "a.txt"].inode, direct.records[t / "sub/hard"].inode);

    TempDir cache("qhvcache");
    Collector build;
    void* index = QHCreateIndexFileEx(volume, IndexPath(cache).c_str(), true, &Collector::Callback, &build);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(build.done, 1);
    EXPECT_EQ(Enumerate(index).records, expected);
    QHVIndexFileStopListener(index);
    QHVIndexFileClose(index);
}

TEST(QhvLib, RecordAttributes) {
    TempDir t("qhvattr");
    t.WriteFile(".hidden", "");
    t.WriteFile("ro", "");
    chmod((t / "ro").c_str(), 0444);
    t.WriteFile("plain", "");
    t.MakeDir("dir");
    symlink("plain", (t / "ln").c_str());
    Opened lib(t.path());
    struct Attr {
        std::map<std::u16string, uint32_t> seen;
        static int Callback(int type, void* data, void* ctx) {
            if (type == QHV_FOUND) {
                auto* f = static_cast<QHVFoundRecord*>(data);
                static_cast<Attr*>(ctx)->seen[QHVFileName(f->record)] = QHVFileAttributes(f->record);
            }
            return type == QHV_CANCEL_QUERY ? 0 : 1;
        }
    } a;
    ASSERT_EQ(QHVSearchVolume(QHVGetVolume(0), &Attr::Callback, &a), 0);
    EXPECT_EQ(a.seen[u".hidden"], qhv::kAttrHidden);
    EXPECT_EQ(a.seen[u"ro"], qhv::kAttrReadOnly);
    EXPECT_EQ(a.seen[u"plain"], qhv::kAttrNormal);
    EXPECT_EQ(a.seen[u"dir"], qhv::kAttrDirectory);
    EXPECT_EQ(a.seen[u"ln"] & qhv::kAttrSymlink, qhv::kAttrSymlink);
}

TEST(QhvLib, UnreadableFolderIsSkipped) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    TempDir t("qhvperm");
    t.WriteFile("closed/secret", "");
    t.WriteFile("open/file", "");
    chmod((t / "closed").c_str(), 0);
    Opened lib(t.path());
    Collector c;
    ASSERT_EQ(QHVSearchVolume(QHVGetVolume(0), &Collector::Callback, &c), 0);
    EXPECT_EQ(c.records.count(t / "closed"), 1u);
    EXPECT_EQ(c.records.count(t / "closed/secret"), 0u);
    EXPECT_EQ(c.records.count(t / "open/file"), 1u);
}

// A chain of folders below `top` with a file at its bottom, made and removed through one
// descriptor at a time, since its deepest paths are too long for path calls (and for the
// temporary folder's own clean-up).
class DeepChain {
public:
    DeepChain(const std::string& top, int levels, const std::string& level) : m_level(level) {
        m_fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < levels && m_fd >= 0; ++i) {
            if (mkdirat(m_fd, level.c_str(), 0755) != 0) return;
            m_below = true;
            const int next = openat(m_fd, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (next < 0) return;
            close(m_fd);
            m_fd = next;
            m_below = false;
            ++m_depth;
            relative += (relative.empty() ? "" : "/") + level;
        }
        if (m_fd >= 0) m_ok = close(openat(m_fd, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644)) == 0;
    }
    ~DeepChain() {
        if (m_fd < 0) return;
        unlinkat(m_fd, "bottom.txt", 0);
        if (m_below) unlinkat(m_fd, m_level.c_str(), AT_REMOVEDIR);
        for (; m_depth > 0; --m_depth) {
            const int up = openat(m_fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(m_fd);
            m_fd = up;
            if (m_fd < 0) return;
            unlinkat(m_fd, m_level.c_str(), AT_REMOVEDIR);
        }
        close(m_fd);
    }
    bool ok() const { return m_ok; }
    std::string relative;

private:
    std::string m_level;
    int m_fd = -1;        // on the deepest folder opened
    int m_depth = 0;      // of that folder below the top
    bool m_below = false; // a folder was made below it that could not be opened
    bool m_ok = false;
};

TEST(QhvLib, FoldersDeeperThanPathMaxAreListed) {
    TempDir t("qhvdeep");
    // 24 levels of 200-byte names: the deepest folder's path is about 4,800 bytes.
    DeepChain chain(t.path(), 24, std::string(200, 'd'));
    ASSERT_TRUE(chain.ok());
    ASSERT_GT((t / chain.relative).size(), size_t{PATH_MAX});

    Opened lib(t.path());
    Collector c;
    ASSERT_EQ(QHVSearchVolume(QHVGetVolume(0), &Collector::Callback, &c), 0);
    EXPECT_EQ(c.records.count(t / chain.relative), 1u);
    EXPECT_EQ(c.records.count(t / (chain.relative + "/bottom.txt")), 1u);
    EXPECT_FALSE(c.sharedAddress);
}

// Counts the records of an enumeration and the longest folder path, keeping nothing.
struct Depth {
    uint64_t records = 0;
    size_t longest = 0;
    static int Callback(int type, void* data, void* context) {
        auto* self = static_cast<Depth*>(context);
        if (type == QHV_CANCEL_QUERY) return 0;
        if (type != QHV_FOUND) return 1;
        ++self->records;
        const auto* found = static_cast<const QHVFoundRecord*>(data);
        self->longest = std::max(self->longest, std::char_traits<char16_t>::length(found->folder));
        return 1;
    }
};

// An enumeration holds the path of the folder it is in, not every folder's path: a chain
// of folders whose paths together take 200 MB enumerates in a few, from the index file and
// from the index held in memory after a change alike.
TEST(QhvLib, DeepFoldersEnumerateInLittleMemory) {
    TempDir t("qhvdeepmemory");
    constexpr int kLevels = 1000;
    DeepChain chain(t.path(), kLevels, std::string(200, 'd'));
    ASSERT_TRUE(chain.ok());
    Opened lib(t.path());
    TempDir cache("qhvcache");
    Collector b;
    void* index =
        QHCreateIndexFileEx(QHVGetVolume(0), IndexPath(cache).c_str(), true, &Collector::Callback, &b);
    ASSERT_NE(index, nullptr);
    auto enumerate = [&](uint64_t records) {
        Depth d;
        const long kb = testing_support::PeakRiseKb(
            [&] { EXPECT_EQ(QHVSearchIndexFile(index, &Depth::Callback, &d), 0); });
        EXPECT_EQ(d.records, records);
        EXPECT_EQ(d.longest, t.path().size() + 201 * kLevels);
        EXPECT_LT(kb, 24 * 1024);
    };
    {
        SCOPED_TRACE("the index file");
        enumerate(kLevels + 1);
    }
    // A file more: the listener changes the index held in memory, which is read from then on.
    t.WriteFile("more", "");
    Depth d;
    for (int i = 0; i < 500 && d.records != kLevels + 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        d = Depth();
        QHVSearchIndexFile(index, &Depth::Callback, &d);
    }
    {
        SCOPED_TRACE("the index in memory");
        enumerate(kLevels + 2);
    }
    QHVIndexFileClose(index);
}

TEST(QhvLib, MountsInsideAreNotEntered) {
    TempDir t("qhvmount");
    t.WriteFile("inner/other/x", "");
    t.WriteFile("bound/y", "");
    t.MakeDir("tmpfs");
    if (mount("tmpfs", (t / "tmpfs").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount here";
    t.WriteFile("tmpfs/on-tmpfs", "");
    // A bind mount of the same file system: same device, so only the mount-root mark tells.
    const bool bound = mount((t / "inner").c_str(), (t / "bound").c_str(), nullptr, MS_BIND, nullptr) == 0;
    Opened lib(t.path());
    Collector c;
    ASSERT_EQ(QHVSearchVolume(QHVGetVolume(0), &Collector::Callback, &c), 0);
    EXPECT_EQ(c.records.count(t / "tmpfs"), 1u);
    EXPECT_EQ(c.records.count(t / "tmpfs/on-tmpfs"), 0u);
    EXPECT_EQ(c.records.count(t / "inner/other/x"), 1u);
    if (bound) {
        EXPECT_EQ(c.records.count(t / "bound/other"), 0u);
        umount2((t / "bound").c_str(), MNT_DETACH);
    }
    umount2((t / "tmpfs").c_str(), MNT_DETACH);
}

TEST(QhvLib, IndexIsReusedAndBroughtUpToDate) {
    TempDir t("qhvreuse");
    MakeAwkwardTree(t);
    TempDir cache("qhvcache");
    Opened lib(t.path());
    void* volume = QHVGetVolume(0);
    Collector b1;
    void* first = QHCreateIndexFileEx(volume, IndexPath(cache).c_str(), true, &Collector::Callback, &b1);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(static_cast<qhv::Index*>(first)->persisted());
    const RecordMap before = Enumerate(first).records;

    // A second holder of the same file gets nothing while the first keeps it.
    Collector b2;
    EXPECT_EQ(QHCreateIndexFileEx(volume, IndexPath(cache).c_str(), true, &Collector::Callback, &b2),
              nullptr);
    QHVIndexFileClose(first);

    Collector b3;
    void* again = QHCreateIndexFileEx(volume, IndexPath(cache).c_str(), true, &Collector::Callback, &b3);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(static_cast<qhv::Index*>(again)->reused());
    EXPECT_EQ(Enumerate(again).records, before);
    QHVIndexFileClose(again);

    // A file that appeared meanwhile is found by comparing the kept index with the disk.
    t.WriteFile("sub/deeper/new-file", "n");
    Collector b4;
    void* reopened = QHCreateIndexFileEx(volume, IndexPath(cache).c_str(), true, &Collector::Callback, &b4);
    ASSERT_NE(reopened, nullptr);
    EXPECT_TRUE(static_cast<qhv::Index*>(reopened)->reused());
    for (int i = 0; i < 500 && !Enumerate(reopened).records.count(t / "sub/deeper/new-file"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Enumerate(reopened).records, ExpectedRecords(t.path()));
    QHVIndexFileClose(reopened);

    // Without keeping, the volume is walked again.
    Collector b5;
    void* rebuilt = QHCreateIndexFileEx(volume, IndexPath(cache).c_str(), false, &Collector::Callback, &b5);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_FALSE(static_cast<qhv::Index*>(rebuilt)->reused());
    QHVIndexFileClose(rebuilt);
}

// Once the records are handed out, the mapped index file leaves the process's resident
// memory; its records are read again from the page cache when asked for.
TEST(QhvLib, EnumerationLetsGoOfTheIndexPages) {
    TempDir t("qhvpages");
    for (int i = 0; i < 3000; ++i)
        t.WriteFile("d" + std::to_string(i % 30) + "/file-" + std::to_string(i), "");
    TempDir cache("qhvcache");
    Opened lib(t.path());
    Collector b;
    void* index =
        QHCreateIndexFileEx(QHVGetVolume(0), IndexPath(cache).c_str(), true, &Collector::Callback, &b);
    ASSERT_NE(index, nullptr);
    QHVIndexFileStopListener(index);
    const std::string file = cache / "vol.idx";
    EXPECT_GT(testing_support::MappedKb(file), 0);
    const RecordMap records = Enumerate(index).records;
    EXPECT_EQ(testing_support::MappedKb(file), 0);
    EXPECT_EQ(records, ExpectedRecords(t.path()));
    EXPECT_EQ(Enumerate(index).records, records);
    QHVIndexFileClose(index);
    EXPECT_EQ(testing_support::MappedKb(file), -1);
}

// An enumeration the caller stops (asked every 4,096 records) ends there and says it was
// abandoned; the index enumerates whole again afterwards.
TEST(QhvLib, StoppedEnumerationEnds) {
    TempDir t("qhvstop");
    for (int i = 0; i < 5000; ++i) t.WriteFile("d" + std::to_string(i % 50) + "/f" + std::to_string(i), "");
    Opened lib(t.path());
    TempDir cache("qhvcache");
    Collector b;
    void* index =
        QHCreateIndexFileEx(QHVGetVolume(0), IndexPath(cache).c_str(), true, &Collector::Callback, &b);
    ASSERT_NE(index, nullptr);
    Collector stopped;
    stopped.cancelReply = 1;
    EXPECT_EQ(QHVSearchIndexFile(index, &Collector::Callback, &stopped), 0);
    EXPECT_EQ(stopped.abandoned, 1);
    EXPECT_EQ(stopped.done, 0);
    EXPECT_EQ(stopped.records.size(), 4095u);
    EXPECT_EQ(Enumerate(index).records, ExpectedRecords(t.path()));
    QHVIndexFileClose(index);
}

// Another process of the user writing to the kept index file after it was opened, before an
// enumeration or while one reports: the enumeration fails (type 2, then -1) with nothing
// read of the file after the change, every later one fails at once, and nothing is written
// back over the file. The index created again reuses a valid file and rebuilds any other.
// A file cut shorter while the readers read it must not end the process (its pages past
// the new end fault): the tree holds more records than the readers may read ahead of the
// first one reported, so they read on after the cut.
TEST(QhvLib, IndexFileChangedUnderTheReaderFailsCleanly) {
    TempDir t("qhvrewrite");
    MakeAwkwardTree(t);
    for (int i = 0; i < 24000; ++i)
        t.WriteFile("many/d" + std::to_string(i % 40) + "/f" + std::to_string(i), "");
    TempDir cache("qhvcache");
    Opened lib(t.path());
    void* volume = QHVGetVolume(0);
    const std::string file = cache / "vol.idx";
    const RecordMap expected = ExpectedRecords(t.path());

    struct Change {
        const char* what;
        bool whileReporting; // else before the enumeration
        std::function<void(int fd, const std::string& bytes)> write;
        bool reused;
    };
    auto same = [](int fd, const std::string& b) {
        ASSERT_EQ(pwrite(fd, b.data(), b.size(), 0), ssize_t(b.size()));
    };
    auto fill = [](char c) {
        return [c](int fd, const std::string& b) {
            const std::string garbage(b.size() - sizeof(qhv::FileHeader), c);
            ASSERT_EQ(pwrite(fd, garbage.data(), garbage.size(), sizeof(qhv::FileHeader)),
                      ssize_t(garbage.size()));
        };
    };
    auto cut = [](size_t keep) {
        return [keep](int fd, const std::string& b) {
            ASSERT_EQ(ftruncate(fd, off_t(std::min(keep, b.size()))), 0);
        };
    };
    auto half = [](int fd, const std::string& b) { ASSERT_EQ(ftruncate(fd, off_t(b.size() / 2)), 0); };
    const Change cases[] = {
        {"the same bytes written again", false, same, true},
        {"garbage after the header", false, fill('\xff'), false},
        {"zeros after the header", false, fill(0), false},
        {"cut to half", false, half, false},
        {"cut to the header", false, cut(sizeof(qhv::FileHeader)), false},
        {"cut to nothing", false, cut(0), false},
        {"garbage while reporting", true, fill('\xff'), false},
        {"zeros while reporting", true, fill(0), false},
        {"cut to half while reporting", true, half, false},
        {"cut to the header while reporting", true, cut(sizeof(qhv::FileHeader)), false},
        {"cut to nothing while reporting", true, cut(0), false},
    };
    for (const Change& c : cases) {
        SCOPED_TRACE(c.what);
        Collector b;
        void* index = QHCreateIndexFileEx(volume, IndexPath(cache).c_str(), true, &Collector::Callback, &b);
        ASSERT_NE(index, nullptr);
        // The listener reads the file too: it stops before the file changes.
        QHVIndexFileStopListener(index);
        const std::string bytes = ReadFile(file);
        struct stat mapped {};
        ASSERT_EQ(stat(file.c_str(), &mapped), 0);
        auto change = [&] {
            const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            c.write(fd, bytes);
            // Written later than the file was mapped, however coarse the clock.
            const timespec times[2] = {{0, UTIME_OMIT}, {mapped.st_mtim.tv_sec + 1, mapped.st_mtim.tv_nsec}};
            EXPECT_EQ(futimens(fd, times), 0);
            close(fd);
        };
        struct Reporting {
            Collector collected;
            std::function<void()> onFirst;
            static int Callback(int type, void* data, void* context) {
                auto* r = static_cast<Reporting*>(context);
                if (type == QHV_FOUND && r->onFirst) std::exchange(r->onFirst, nullptr)();
                return Collector::Callback(type, data, &r->collected);
            }
        };
        Reporting failed;
        if (c.whileReporting)
            failed.onFirst = change;
        else
            change();
        EXPECT_EQ(QHVSearchIndexFile(index, &Reporting::Callback, &failed), -1);
        EXPECT_EQ(failed.collected.abandoned, 1);
        EXPECT_EQ(failed.collected.done, 0);
        if (c.whileReporting)
            EXPECT_FALSE(failed.collected.records.empty());
        else
            EXPECT_TRUE(failed.collected.records.empty());
        Collector again;
        EXPECT_EQ(QHVSearchIndexFile(index, &Collector::Callback, &again), -1);
        EXPECT_TRUE(again.records.empty());
        const std::string changed = ReadFile(file);
        QHVIndexFileClose(index);
        EXPECT_EQ(ReadFile(file), changed);

        Collector b2;
        void* reopened =
            QHCreateIndexFileEx(volume, IndexPath(cache).c_str(), true, &Collector::Callback, &b2);
        ASSERT_NE(reopened, nullptr);
        EXPECT_EQ(static_cast<qhv::Index*>(reopened)->reused(), c.reused);
        EXPECT_EQ(Enumerate(reopened).records, expected);
        QHVIndexFileClose(reopened);
    }
}

TEST(QhvLib, DamagedIndexFilesAreRebuilt) {
    TempDir t("qhvdamage");
    MakeAwkwardTree(t);
    TempDir cache("qhvcache");
    Opened lib(t.path());
    void* volume = QHVGetVolume(0);
    Collector b;
    void* index = QHCreateIndexFileEx(volume, IndexPath(cache).c_str(), true, &Collector::Callback, &b);
    ASSERT_NE(index, nullptr);
    const RecordMap good = Enumerate(index).records;
    QHVIndexFileClose(index);
    const std::string bytes = ReadFile(cache / "vol.idx");
    ASSERT_GT(bytes.size(), sizeof(qhv::FileHeader));

    struct Damage {
        const char* what;
        std::string content;
    };
    std::string flipped = bytes, magic = bytes, late = bytes, older = bytes;
    flipped[bytes.size() / 2] ^= 0x40;
    magic[0] = 'X';
    late[bytes.size() - 3] ^= 1;
    // A file of the format before, its own checksums right.
    auto* olderHeader = reinterpret_cast<qhv::FileHeader*>(older.data());
    olderHeader->version = qhv::kIndexVersion - 1;
    olderHeader->headerHash = qhv::Hash64::Of(olderHeader, offsetof(qhv::FileHeader, headerHash));
    const Damage cases[] = {
        {"truncated", bytes.substr(0, bytes.size() - 8)},
        {"header only", bytes.substr(0, sizeof(qhv::FileHeader))},
        {"empty", ""},
        {"flipped byte", flipped},
        {"flipped name byte", late},
        {"wrong magic", magic},
        {"older format", older},
        {"foreign file", std::string(4096, 'z')},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        std::ofstream(cache / "vol.idx", std::ios::binary | std::ios::trunc) << d.content;
        Collector c;
        void* rebuilt = QHCreateIndexFileEx(volume, IndexPath(cache).c_str(), true, &Collector::Callback, &c);
        ASSERT_NE(rebuilt, nullptr);
        EXPECT_FALSE(static_cast<qhv::Index*>(rebuilt)->reused());
        EXPECT_EQ(Enumerate(rebuilt).records, good);
        QHVIndexFileClose(rebuilt);
    }
}

// Files with every checksum right but a record, name or folder that points wrong, or a
// folder holding one name twice, as an edited file would have: each is refused before
// anything reads it.
TEST(QhvLib, ConsistentChecksumsDoNotHideBadOffsets) {
    TempDir t("qhvcraft");
    t.WriteFile("one/two", "x");
    // Used in two folders: kept once, in the name table.
    t.WriteFile("shared-name.txt", "");
    t.WriteFile("one/shared-name.txt", "");
    // Used once: each in its record; a byte changed gives the name beside it.
    t.WriteFile("one/tw0", "");
    t.WriteFile("shared-name.tx1", "");
    t.WriteFile("one/\xe4\xb8\xad\xe6\x96\x87", ""); // two units of two bytes
    Opened lib(t.path());
    TempDir cache("qhvcache");
    Collector b;
    void* index =
        QHCreateIndexFileEx(QHVGetVolume(0), IndexPath(cache).c_str(), true, &Collector::Callback, &b);
    ASSERT_NE(index, nullptr);
    QHVIndexFileClose(index);
    const std::string bytes = ReadFile(cache / "vol.idx");
    std::vector<uint64_t> good((bytes.size() + 7) / 8);
    std::memcpy(good.data(), bytes.data(), bytes.size());
    qhv::IndexImage image;
    ASSERT_TRUE(image.Open(good.data(), bytes.size(), nullptr));
    const qhv::FileHeader header = *image.header();
    ASSERT_EQ(header.dirCount, 2u);
    ASSERT_EQ(header.nameCount, 2u);
    // Folder 0 is the root with the records of "one" and of the shared name, both named
    // from the name table; folder 1 holds "two", named in its record.
    const auto* base = reinterpret_cast<const uint8_t*>(good.data());
    size_t one = 0, shared = 0;
    for (qhv::FolderRecords r(image, 0); r.Next();) {
        if (r.name() == u"one") one = static_cast<size_t>(r.record() - base);
        if (r.name() == u"shared-name.txt") shared = static_cast<size_t>(r.record() - base);
    }
    ASSERT_NE(one, 0u);
    ASSERT_NE(shared, 0u);
    const size_t oneName = bytes.find("one"), twoName = bytes.find("two");
    const size_t tableName = bytes.find("shared-name.txt");
    ASSERT_LT(tableName, header.blockOffset);
    const size_t tw0 = bytes.find("tw0"), tx1 = bytes.find("shared-name.tx1");
    const size_t wide = bytes.find("\x2d\x4e\x87\x65");
    ASSERT_GT(tw0, header.blockOffset);
    ASSERT_GT(tx1, header.blockOffset);
    ASSERT_GT(wide, header.blockOffset);
    ASSERT_NE(wide, std::string::npos);
    const size_t dirs = sizeof header, rootBlock = header.blockOffset;

    struct Craft {
        const char* what;
        std::function<void(std::string&)> change;
    };
    auto dir = [&](std::string& f, size_t i) { return reinterpret_cast<qhv::DirRecord*>(&f[dirs]) + i; };
    auto head = [](std::string& f) { return reinterpret_cast<qhv::FileHeader*>(f.data()); };
    const Craft cases[] = {
        {"unchanged", [](std::string&) {}},
        {"folder named by a file's record", [&](std::string& f) { f[one] &= ~qhv::kRecordDirectory; }},
        {"name longer than the table", [&](std::string& f) { f[oneName - 1] = 0x7E; }},
        {"name longer than its block", [&](std::string& f) { f[twoName - 1] = 0x7E; }},
        {"empty name", [&](std::string& f) { f[twoName - 1] = 0; }},
        {"slash in a name", [&](std::string& f) { f[twoName + 1] = '/'; }},
        {"NUL in a name", [&](std::string& f) { f[oneName + 2] = 0; }},
        {"named inside a name of the table", [&](std::string& f) { f[shared + 1] = 1; }},
        {"named past the name table", [&](std::string& f) { f[shared + 1] = 0x7F; }},
        {"slash in a name of the table", [&](std::string& f) { f[tableName + 2] = '/'; }},
        {"name of the table without units", [&](std::string& f) { f[header.nameOffset] = 1; }},
        {"fewer names than the table holds", [&](std::string& f) { head(f)->nameCount = 0; }},
        {"block moved", [&](std::string& f) { dir(f, 1)->blockOffset += 1; }},
        {"parent after its child", [&](std::string& f) { dir(f, 1)->parent = 5; }},
        {"folder named off a record", [&](std::string& f) { dir(f, 1)->nameRecord += 1; }},
        {"folder of another inode", [&](std::string& f) { dir(f, 1)->inode ^= 1; }},
        {"folder of another name", [&](std::string& f) { dir(f, 1)->name = 0; }},
        {"folder table's spare field", [&](std::string& f) { dir(f, 1)->reserved = 1; }},
        {"more entries than records", [&](std::string& f) { f[rootBlock] += 1; }},
        {"more entries than the blocks hold", [&](std::string& f) { head(f)->entryCount += 1; }},
        // The live tree keeps one entry per name of a folder: the other one (and what lies
        // below it) would be lost at the folder's first change.
        {"one name twice in a record", [&](std::string& f) { f[tw0 + 2] = 'o'; }},
        {"one name of the table twice", [&](std::string& f) { f[shared + 1] = char(dir(f, 1)->name); }},
        {"a name of the table in a record too", [&](std::string& f) { f[tx1 + 14] = 't'; }},
        // Equal names must be equal bytes.
        {"two bytes a unit where one does", [&](std::string& f) { f[wide + 1] = f[wide + 3] = 0; }},
    };
    for (const Craft& c : cases) {
        SCOPED_TRACE(c.what);
        std::string changed = bytes;
        c.change(changed);
        std::vector<uint64_t> copy((changed.size() + 7) / 8);
        std::memcpy(copy.data(), changed.data(), changed.size());
        auto* h = reinterpret_cast<qhv::FileHeader*>(copy.data());
        h->bodyHash = qhv::IndexImage::BodyHashOf(*h);
        h->headerHash = qhv::Hash64::Of(h, offsetof(qhv::FileHeader, headerHash));
        qhv::IndexImage view;
        EXPECT_EQ(view.Open(copy.data(), changed.size(), nullptr), std::string(c.what) == "unchanged");
    }
}

TEST(QhvLib, CancelledBuildWritesNothing) {
    TempDir t("qhvcancel");
    for (int i = 0; i < 50; ++i) t.WriteFile("d" + std::to_string(i) + "/f", "");
    Opened lib(t.path());
    TempDir cache("qhvcache");
    Collector c;
    c.cancelReply = 1;
    EXPECT_EQ(QHCreateIndexFileEx(QHVGetVolume(0), IndexPath(cache).c_str(), true, &Collector::Callback, &c),
              nullptr);
    EXPECT_EQ(c.abandoned, 1);
    EXPECT_EQ(ReadFile(cache / "vol.idx"), "");
    EXPECT_EQ(access((cache / "vol.idx.tmp").c_str(), F_OK), -1);
}

TEST(QhvLib, FullDiskKeepsTheIndexInMemory) {
    TempDir t("qhvfull");
    MakeAwkwardTree(t);
    Opened lib(t.path());
    TempDir cache("qhvcache");
    // A file-size limit fails the write the way a full disk does.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit tiny = old;
    tiny.rlim_cur = 256;
    setrlimit(RLIMIT_FSIZE, &tiny);
    Collector c;
    void* index =
        QHCreateIndexFileEx(QHVGetVolume(0), IndexPath(cache).c_str(), true, &Collector::Callback, &c);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    ASSERT_NE(index, nullptr);
    EXPECT_FALSE(static_cast<qhv::Index*>(index)->persisted());
    EXPECT_EQ(Enumerate(index).records, ExpectedRecords(t.path()));
    EXPECT_EQ(access((cache / "vol.idx.tmp").c_str(), F_OK), -1);
    QHVIndexFileClose(index);
}

TEST(QhvLib, FolderDeletedDuringTheWalk) {
    TempDir t("qhvrace");
    for (int i = 0; i < 200; ++i) t.WriteFile("d" + std::to_string(i) + "/e/f", "");
    Opened lib(t.path());
    std::atomic<bool> stop{false};
    std::thread remover([&] {
        for (int i = 199; i >= 0 && !stop; --i) testing_support::RemoveTree(t / ("d" + std::to_string(i)));
    });
    Collector c;
    EXPECT_EQ(QHVSearchVolume(QHVGetVolume(0), &Collector::Callback, &c), 0);
    stop = true;
    remover.join();
    // Whatever was seen lies where it was seen.
    for (const auto& [path, r] : c.records)
        EXPECT_EQ(platform::WideToPath(r.name), path.substr(path.find_last_of('/') + 1));
}

TEST(QhvLib, NullHandlesAreHarmless) {
    EXPECT_EQ(QHVFileName(nullptr), nullptr);
    EXPECT_EQ(QHVFileSize(nullptr), 0u);
    EXPECT_EQ(QHVLastWriteTime(nullptr), nullptr);
    EXPECT_EQ(QHVSearchIndexFile(nullptr, &Collector::Callback, nullptr), -1);
    EXPECT_EQ(QHCreateIndexFileEx(nullptr, u"/x", true, &Collector::Callback, nullptr), nullptr);
    QHVIndexFileClose(nullptr);
}
