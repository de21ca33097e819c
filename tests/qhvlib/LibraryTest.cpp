#include "tests/qhvlib/Tree.h"
#include "tests/support/TempDir.h"

#include "qhvlib/Format.h"
#include "qhvlib/Hash.h"
#include "qhvlib/Index.h"
#include "qhvlib/IndexImage.h"

#include <gtest/gtest.h>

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
#include <thread>
#include <unistd.h>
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

// A chain of folders below `top`, made and removed through descriptors, since its deepest
// paths are too long for path calls (and for the temporary folder's own clean-up).
class DeepChain {
public:
    DeepChain(const std::string& top, int levels, const std::string& level) : m_level(level) {
        m_fds.push_back(open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int i = 0; i < levels && m_fds.back() >= 0; ++i) {
            mkdirat(m_fds.back(), level.c_str(), 0755);
            m_fds.push_back(openat(m_fds.back(), level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            relative += (relative.empty() ? "" : "/") + level;
        }
        if (m_fds.back() >= 0)
            close(openat(m_fds.back(), "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    ~DeepChain() {
        if (m_fds.back() >= 0) unlinkat(m_fds.back(), "bottom.txt", 0);
        for (size_t i = m_fds.size() - 1; i > 0; --i) {
            if (m_fds[i] >= 0) close(m_fds[i]);
            if (m_fds[i - 1] >= 0) unlinkat(m_fds[i - 1], m_level.c_str(), AT_REMOVEDIR);
        }
        if (m_fds[0] >= 0) close(m_fds[0]);
    }
    bool ok() const { return m_fds.back() >= 0; }
    std::string relative;

private:
    std::string m_level;
    std::vector<int> m_fds;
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

// Resident kilobytes of this process's mappings of a file; -1 when it is not mapped.
long MappedKb(const std::string& path) {
    std::ifstream smaps("/proc/self/smaps");
    long total = -1;
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        if (line.find('-') < line.find(' ') && line.find(' ') != std::string::npos) {
            inside =
                line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0;
            if (inside && total < 0) total = 0;
        } else if (inside && line.rfind("Rss:", 0) == 0) {
            total += std::atol(line.c_str() + 4);
        }
    }
    return total;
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
    EXPECT_GT(MappedKb(file), 0);
    const RecordMap records = Enumerate(index).records;
    EXPECT_EQ(MappedKb(file), 0);
    EXPECT_EQ(records, ExpectedRecords(t.path()));
    EXPECT_EQ(Enumerate(index).records, records);
    QHVIndexFileClose(index);
    EXPECT_EQ(MappedKb(file), -1);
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
    std::string flipped = bytes, magic = bytes, late = bytes;
    flipped[bytes.size() / 2] ^= 0x40;
    magic[0] = 'X';
    late[bytes.size() - 3] ^= 1;
    const Damage cases[] = {
        {"truncated", bytes.substr(0, bytes.size() - 8)},
        {"header only", bytes.substr(0, sizeof(qhv::FileHeader))},
        {"empty", ""},
        {"flipped byte", flipped},
        {"flipped name byte", late},
        {"wrong magic", magic},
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

// Files with every checksum right but a record or folder that points wrong, as an edited
// file would have: each is refused before anything reads it.
TEST(QhvLib, ConsistentChecksumsDoNotHideBadOffsets) {
    TempDir t("qhvcraft");
    t.WriteFile("one/two", "x");
    Opened lib(t.path());
    TempDir cache("qhvcache");
    Collector b;
    void* index =
        QHCreateIndexFileEx(QHVGetVolume(0), IndexPath(cache).c_str(), true, &Collector::Callback, &b);
    ASSERT_NE(index, nullptr);
    QHVIndexFileClose(index);
    const std::string bytes = ReadFile(cache / "vol.idx");
    qhv::FileHeader header;
    ASSERT_GT(bytes.size(), sizeof header);
    std::memcpy(&header, bytes.data(), sizeof header);
    ASSERT_EQ(header.dirCount, 2u);
    // Folder 0 is the root with the record of "one"; folder 1 holds "two".
    const size_t dirs = header.dirOffset, blocks = header.blockOffset;
    const size_t one = bytes.find("one"), two = bytes.find("two");
    ASSERT_NE(one, std::string::npos);
    ASSERT_NE(two, std::string::npos);
    const size_t record = blocks + sizeof(qhv::BlockHeader); // the record of "one"

    struct Craft {
        const char* what;
        std::function<void(std::string&)> change;
    };
    auto dir = [&](std::string& f, size_t i) { return reinterpret_cast<qhv::DirRecord*>(&f[dirs]) + i; };
    const Craft cases[] = {
        {"unchanged", [](std::string&) {}},
        {"back reference", [&](std::string& f) { f[record + 1] += 1; }},
        {"unknown flag", [&](std::string& f) { f[record] |= 0x40; }},
        {"name longer than its block", [&](std::string& f) { f[one - 1] = 0x7F; }},
        {"empty name", [&](std::string& f) { f[two - 1] = 0; }},
        {"slash in a name", [&](std::string& f) { f[two + 1] = '/'; }},
        {"NUL in a name", [&](std::string& f) { f[one + 2] = 0; }},
        {"block moved", [&](std::string& f) { dir(f, 1)->blockOffset += 1; }},
        {"parent after its child", [&](std::string& f) { dir(f, 1)->parent = 5; }},
        {"folder named off a record", [&](std::string& f) { dir(f, 1)->nameRecord += 1; }},
        {"more entries than records", [&](std::string& f) { dir(f, 0)->entryCount += 1; }},
        {"folder of another inode", [&](std::string& f) { f[blocks + dir(f, 1)->blockOffset] ^= 1; }},
        {"root of another inode", [&](std::string& f) { f[blocks] ^= 1; }},
    };
    for (const Craft& c : cases) {
        SCOPED_TRACE(c.what);
        std::string changed = bytes;
        c.change(changed);
        std::vector<uint64_t> image((changed.size() + 7) / 8);
        std::memcpy(image.data(), changed.data(), changed.size());
        auto* h = reinterpret_cast<qhv::FileHeader*>(image.data());
        h->bodyHash =
            qhv::Hash64::Of(reinterpret_cast<char*>(image.data()) + sizeof *h, changed.size() - sizeof *h);
        h->headerHash = qhv::Hash64::Of(h, offsetof(qhv::FileHeader, headerHash));
        qhv::IndexImage view;
        EXPECT_EQ(view.Open(image.data(), changed.size(), nullptr), std::string(c.what) == "unchanged");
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
