#include "qhvlib/Record.h"
#include "qhvlib/Hash.h"
#include "qhvlib/Index.h"
#include "qhvlib/IndexImage.h"
#include "qhvlib/LiveTree.h"
#include "qhvlib/Reconcile.h"
#include "qhvlib/RecordFeed.h"
#include "qhvlib/Rescan.h"
#include "qhvlib/Scanner.h"
#include "qhvlib/Volumes.h"
#include "qhvlib/qhvlib.h"
#include "tests/support/TempDir.h"

#include "platform/PathCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t kMax = ~uint64_t(0);

} // namespace

namespace {

// Lays the entries out as one block and reads them back, checked and unchecked.
std::vector<qhv::RecordFields>
RoundTrip(const std::vector<std::pair<qhv::EntryInfo, std::u16string>>& entries, uint64_t folder,
          qhv::BlockWriter& writer) {
    writer.Begin();
    for (const auto& [info, name] : entries) writer.Add(info, name);
    writer.Finish();
    const uint8_t* const start = writer.data();
    const uint8_t* const end = start + writer.size();
    qhv::BlockContext block;
    block.folderInode = folder;
    const uint8_t* p;
    EXPECT_TRUE(qhv::CheckBlockHeader(start, end, block.bases, p));
    EXPECT_EQ(block.bases.count, entries.size());
    std::vector<qhv::RecordFields> out;
    for (uint32_t i = 0; i < block.bases.count; ++i) {
        EXPECT_EQ(static_cast<size_t>(p - start), writer.offset(i));
        qhv::RecordFields checked, plain;
        EXPECT_TRUE(qhv::CheckRecord(p, end, block, checked));
        EXPECT_TRUE(qhv::ReadRecord(p, end, block, plain));
        EXPECT_EQ(checked.end, plain.end);
        EXPECT_EQ(qhv::SkipRecord(p, end), plain.end);
        // The record lies whole within its bounds, not a byte less, for the check and the
        // readers alike.
        for (const uint8_t* cut = p; cut < plain.end; ++cut) {
            qhv::RecordFields cutShort;
            EXPECT_FALSE(qhv::CheckRecord(p, cut, block, cutShort)) << cut - p;
            EXPECT_FALSE(qhv::ReadRecord(p, cut, block, cutShort)) << cut - p;
            EXPECT_EQ(qhv::SkipRecord(p, cut), nullptr) << cut - p;
        }
        out.push_back(plain);
        p = plain.end;
    }
    EXPECT_EQ(p, end);
    return out;
}

std::u16string NameOf(const qhv::RecordFields& f) {
    std::u16string name(f.nameUnits + 1, u'#');
    f.CopyName(name.data());
    EXPECT_EQ(name.back(), 0);
    name.pop_back();
    return name;
}

} // namespace

// Every field of a record comes back, whatever the distance of its numbers from the
// block's and whatever its name needs, alone in its block and among others.
TEST(Records, RoundTrip) {
    using qhv::EntryInfo;
    const uint64_t t = 133'000'000'000'000'000; // 2022, in ticks
    const std::u16string longest(255, u'n');
    const std::vector<std::pair<EntryInfo, std::u16string>> cases = {
        {{1001, EntryInfo::Pack(5, qhv::kAttrNormal), t, t - 5'000'000'000'000}, u"a.txt"},
        {{7, EntryInfo::Pack(0, qhv::kAttrDirectory | qhv::kAttrHidden), 1, 0}, u".config"},
        {{kMax, EntryInfo::Pack(EntryInfo::kSizeMask, qhv::kAttrReadOnly), kMax, 1}, longest},
        {{0, EntryInfo::Pack(1, qhv::kAttrSymlink | qhv::kAttrReadOnly), 0, kMax}, u"l"},
        {{6, EntryInfo::Pack(70000, qhv::kAttrNormal), t + 1, t + 1}, u"caf\u00e9 \u00ff"},
        {{6, EntryInfo::Pack(1, qhv::kAttrNormal), t + 9'999'999, t + 17}, u"\u6587\u4ef6 \u0101"},
        {{4, EntryInfo::Pack(2, qhv::kAttrNormal), t - 10'000'000 * 86400ull * 1800, t + 3},
         u"bad\xdcff\xdcfe"},
    };
    qhv::BlockWriter writer;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.second.begin(), c.second.begin() + std::min<size_t>(c.second.size(), 8)));
        const auto alone = RoundTrip({c}, 1000, writer);
        ASSERT_EQ(alone.size(), 1u);
        EXPECT_EQ(alone[0].info(), c.first);
        EXPECT_EQ(alone[0].folderInode, 1000u);
        EXPECT_EQ(NameOf(alone[0]), c.second);
    }
    const auto together = RoundTrip(cases, 5, writer);
    ASSERT_EQ(together.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(together[i].info(), cases[i].first) << i;
        EXPECT_EQ(NameOf(together[i]), cases[i].second) << i;
    }
}

// Names are widened in groups of units; every length comes back whole, one byte or two
// per unit, with nothing written past its terminator.
TEST(Records, NamesOfEveryLength) {
    qhv::BlockWriter writer;
    for (size_t length = 1; length <= 70; ++length) {
        for (const char16_t high : {u'\u00e9', u'\u4e2d'}) {
            std::u16string name;
            for (size_t i = 0; i < length; ++i) name.push_back(i % 5 == 4 ? high : char16_t(u'a' + i % 26));
            const auto fields = RoundTrip({{{2, 0, 3, 0}, name}}, 1, writer);
            ASSERT_EQ(fields.size(), 1u);
            std::u16string copy(length + 8, u'#');
            fields[0].CopyName(copy.data());
            EXPECT_EQ(copy.substr(0, length), name) << length;
            EXPECT_EQ(copy[length], 0) << length;
            EXPECT_EQ(copy.substr(length + 1), std::u16string(7, u'#')) << length;
        }
    }
}

// A name holding a NUL or a '/' is refused wherever it lies, at every length, one byte
// per unit or two.
TEST(Records, NamesWithNulOrSlashAreRefused) {
    qhv::BlockWriter writer;
    for (size_t length = 1; length <= 20; ++length) {
        for (size_t at = 0; at < length; ++at) {
            for (const char16_t bad : {u'/', u'\0'}) {
                for (const char16_t other : {u'a', u'\u4e2d'}) {
                    std::u16string name(length, other);
                    name[at] = bad;
                    writer.Begin();
                    writer.Add({2, 0, 3, 0}, name);
                    writer.Finish();
                    qhv::BlockContext block;
                    const uint8_t* p;
                    const uint8_t* end = writer.data() + writer.size();
                    ASSERT_TRUE(qhv::CheckBlockHeader(writer.data(), end, block.bases, p));
                    qhv::RecordFields f;
                    EXPECT_FALSE(qhv::CheckRecord(p, end, block, f))
                        << length << " units, " << int(bad) << " at " << at << ", wide " << (other != u'a');
                }
            }
        }
    }
}

namespace {

// An index of a walk of root alone, held in memory.
std::unique_ptr<qhv::Index> ScanOnly(const std::string& root) {
    setenv("QHVLIB_VOLUMES", root.c_str(), 1);
    const std::vector<qhv::Volume> volumes = qhv::DiscoverVolumes();
    unsetenv("QHVLIB_VOLUMES");
    EXPECT_EQ(volumes.size(), 1u);
    return volumes.size() == 1 ? qhv::Index::ScanOnly(volumes[0], {}) : nullptr;
}

// The image Index writes from a live tree (its folders exported in the order given), opened
// over memory of its own; null when a step fails.
struct WrittenImage {
    std::vector<uint32_t> exported;
    std::vector<uint64_t> memory;
    qhv::IndexImage image;
};
std::unique_ptr<WrittenImage> WriteImage(qhv::LiveTree& tree, const qhv::IndexImage& image,
                                         const std::u16string& root) {
    auto out = std::make_unique<WrittenImage>();
    const std::unique_ptr<qhv::ScanResult> scan = tree.Export(kMax / 2, &out->exported);
    if (!scan) return nullptr;
    const qhv::VolumeIdentity identity{image.header()->device, image.header()->rootInode,
                                       image.header()->mountHash};
    qhv::ImageLayout layout;
    if (!layout.Make(*scan, identity, kMax / 2)) return nullptr;
    out->memory = layout.Assemble();
    if (!out->image.Open(out->memory.data(), out->memory.size() * 8, nullptr, qhv::IndexImage::Check::Layout))
        return nullptr;
    out->image.SetRootPath(root);
    return out;
}

qhv::EntryInfo Info(uint64_t inode, bool folder, uint64_t size = 0) {
    qhv::EntryInfo i;
    i.inode = inode;
    i.sizeAndAttributes = qhv::EntryInfo::Pack(size, folder ? qhv::kAttrDirectory : qhv::kAttrNormal);
    i.lastWriteTime = (1700000000 + inode % 5000) * qhv::kTicksPerSecond;
    return i;
}

// A walk's result of more than the image's parallel threshold: 40 folders of 3 folders of
// 1,400 files each, then one folder of 3,000 files with names of 200 units (one folder
// spanning many batches, which its names fill before its records do). Every name differs,
// so every name lies in its record.
std::unique_ptr<qhv::ScanResult> LargeScan() {
    auto scan = std::make_unique<qhv::ScanResult>();
    scan->rootInode = 2;
    uint64_t inode = 100;
    qhv::BlockWriter w;
    // Gives folder `dir` its block: its subfolders, then its files.
    auto fill = [&](uint32_t dir, int folders, int files, size_t padding, const std::string& prefix) {
        std::vector<uint32_t> children;
        w.Begin();
        for (int k = 0; k < folders; ++k) {
            const uint32_t child = scan->AddDir();
            scan->dir(child).parent = dir;
            scan->dir(child).inode = ++inode;
            w.Add(Info(inode, true), platform::PathToWide(prefix + "d" + std::to_string(k)));
            children.push_back(child);
        }
        for (int k = 0; k < files; ++k) {
            const std::string name = prefix + "f" + std::to_string(k) + std::string(padding, 'x') + ".txt";
            w.Add(Info(++inode, false, k * 37), platform::PathToWide(name));
        }
        w.Finish();
        for (int k = 0; k < folders; ++k) scan->dir(children[k]).nameRecord = w.offset(k);
        scan->SetBlock(scan->dir(dir), w);
        return children;
    };
    const uint32_t root = scan->AddDir();
    scan->dir(root).inode = scan->rootInode;
    const std::vector<uint32_t> top = fill(root, 41, 5, 0, "r");
    for (size_t t = 0; t < 40; ++t) {
        const std::string name = "t" + std::to_string(t) + "-";
        for (uint32_t sub : fill(top[t], 3, 10, 0, name))
            fill(sub, 0, 1400, 0, name + std::to_string(sub) + "-");
    }
    fill(top[40], 0, 3000, 190, "long-");
    return scan;
}

struct Listed {
    std::u16string path;
    uint64_t inode;
    bool operator==(const Listed&) const = default;
};

int Collect(int type, void* data, void* context) {
    if (type == QHV_FOUND) {
        const auto* found = static_cast<const QHVFoundRecord*>(data);
        const auto* record = static_cast<const qhv::DecodedRecord*>(found->record);
        static_cast<std::vector<Listed>*>(context)->push_back(
            {std::u16string(found->folder) + u"/" + record->name, record->fields.inode});
    }
    return type == QHV_CANCEL_QUERY ? 0 : 1;
}

} // namespace

// An image large enough to be checked on several threads and read by several: it passes
// the check and lists what reading it folder by folder gives, in the same order; a name
// made bad anywhere in it, its checksums made right, is refused.
TEST(LargeImages, CheckedAndListedOnSeveralThreads) {
    auto scan = LargeScan();
    qhv::ImageLayout layout;
    ASSERT_TRUE(layout.Make(*scan, qhv::VolumeIdentity{1, 2, 3}, 1));
    const std::vector<uint64_t> memory = layout.Assemble();
    qhv::IndexImage image;
    ASSERT_TRUE(image.Open(memory.data(), memory.size() * 8, nullptr));
    ASSERT_GT(image.header()->blockBytes, uint64_t(4) << 20);
    image.SetRootPath(u"/v");

    std::vector<Listed> expected;
    EXPECT_TRUE(image.ForEachFolder([&](size_t dir, std::u16string_view path) {
        for (qhv::FolderRecords r(image, dir); r.Next();)
            expected.push_back({std::u16string(path) + u"/" + std::u16string(r.name()), r.fields().inode});
    }));
    ASSERT_EQ(expected.size(), image.entryCount());
    std::vector<Listed> listed;
    EXPECT_EQ(image.Enumerate(&Collect, &listed), qhv::Enumerated::Whole);
    EXPECT_TRUE(listed == expected);

    const std::string bytes(reinterpret_cast<const char*>(memory.data()), memory.size() * 8);
    for (const char* name : {"t0-d0", "t20-", "t39-", "long-f2999"}) {
        SCOPED_TRACE(name);
        const size_t at = bytes.rfind(name);
        ASSERT_NE(at, std::string::npos);
        std::vector<uint64_t> copy = memory;
        auto* raw = reinterpret_cast<char*>(copy.data());
        raw[at + 1] = '/';
        auto* h = reinterpret_cast<qhv::FileHeader*>(copy.data());
        h->bodyHash = qhv::IndexImage::BodyHashOf(*h);
        h->headerHash = qhv::Hash64::Of(h, offsetof(qhv::FileHeader, headerHash));
        qhv::IndexImage bad;
        EXPECT_FALSE(bad.Open(copy.data(), copy.size() * 8, nullptr));
    }
}

namespace {

// Writes bytes over the file at a place, or cuts the file there when no bytes are given,
// once an enumeration has reported a number of records, as another process writing to the
// mapped file would.
struct Rewriter {
    int fd = -1;
    uint64_t at = 0;
    std::string bytes;
    size_t after = 0;
    std::vector<Listed> listed;
    static int Callback(int type, void* data, void* context) {
        auto* r = static_cast<Rewriter*>(context);
        if (type == QHV_FOUND && r->listed.size() == r->after) {
            if (r->bytes.empty())
                EXPECT_EQ(ftruncate(r->fd, off_t(r->at)), 0);
            else
                EXPECT_EQ(pwrite(r->fd, r->bytes.data(), r->bytes.size(), off_t(r->at)),
                          ssize_t(r->bytes.size()));
        }
        return Collect(type, data, &r->listed);
    }
};

} // namespace

// The mapped file of a checked image rewritten while its records are read on several
// threads, in each of its parts, or cut shorter: the reading stops where the bytes no
// longer read as checked, reading nothing outside the blocks and the table, or where the
// pages went (they fault), and the image is marked damaged; so does a reading from the
// start afterwards.
TEST(LargeImages, RewrittenWhileEnumerated) {
    auto scan = LargeScan();
    qhv::ImageLayout layout;
    ASSERT_TRUE(layout.Make(*scan, qhv::VolumeIdentity{1, 2, 3}, 1));
    const std::vector<uint64_t> memory = layout.Assemble();
    const size_t size = memory.size() * 8;
    const std::string good(reinterpret_cast<const char*>(memory.data()), size);
    const auto* h = reinterpret_cast<const qhv::FileHeader*>(memory.data());
    std::vector<Listed> expected;
    {
        qhv::IndexImage image;
        ASSERT_TRUE(image.Open(memory.data(), size, nullptr));
        image.SetRootPath(u"/v");
        ASSERT_EQ(image.Enumerate(&Collect, &expected), qhv::Enumerated::Whole);
    }
    testing_support::TempDir dir("qhvrewritten");
    const std::string path = dir / "vol.idx";

    struct Part {
        const char* what;
        uint64_t from, to; // to == from: the file is cut at from
    };
    const Part parts[] = {
        {"folder table", sizeof(qhv::FileHeader), h->nameOffset},
        {"name table", h->nameOffset, h->blockOffset},
        {"blocks", h->blockOffset, h->fileSize},
        {"blocks from the middle", h->blockOffset + h->blockBytes / 2, h->fileSize},
        {"cut to half", h->fileSize / 2, h->fileSize / 2},
        {"cut to the header", sizeof(qhv::FileHeader), sizeof(qhv::FileHeader)},
        {"cut to nothing", 0, 0},
    };
    for (const Part& part : parts) {
        SCOPED_TRACE(part.what);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, good.data(), size, 0), ssize_t(size));
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        ASSERT_NE(map, MAP_FAILED);
        qhv::IndexImage image;
        ASSERT_TRUE(image.Open(map, size, nullptr));
        image.SetRootPath(u"/v");
        Rewriter r;
        r.fd = fd;
        r.at = part.from;
        r.bytes.assign(part.to - part.from, '\xff');
        r.after = 1000;
        EXPECT_EQ(image.Enumerate(&Rewriter::Callback, &r), qhv::Enumerated::Damaged);
        EXPECT_TRUE(image.damaged());
        ASSERT_GE(r.listed.size(), r.after);
        EXPECT_TRUE(std::equal(r.listed.begin(), r.listed.begin() + ptrdiff_t(r.after), expected.begin()));
        std::vector<Listed> again;
        EXPECT_EQ(image.Enumerate(&Collect, &again), qhv::Enumerated::Damaged);
        munmap(map, size);
        close(fd);
    }
}

namespace {

// The file an index maps, cut shorter by another process.
void CutFile(const std::string& path, off_t keep) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, keep), 0);
    close(fd);
}

// Where the file of size bytes is cut: to half, to the header, to nothing; whether the
// file's first page goes with it (else it reads as zeros past the new end).
const struct {
    const char* what;
    off_t (*keep)(off_t size);
    bool firstPage;
} kCuts[] = {
    {"cut to half", [](off_t size) { return size / 2; }, false},
    {"cut to the header", [](off_t) { return off_t(sizeof(qhv::FileHeader)); }, false},
    {"cut to nothing", [](off_t) { return off_t(0); }, true},
};

// Sets a hook of the index check for the scope.
struct CheckHook {
    explicit CheckHook(std::function<void(size_t)> hook) { qhv::IndexImage::onCheckRange = std::move(hook); }
    ~CheckHook() { qhv::IndexImage::onCheckRange = nullptr; }
};

} // namespace

// The mapped file of an image cut shorter while it is checked on several threads, once
// the header and the tables were read and the second range of folders is taken: the check
// fails as at damage (the file is then written anew) and the process lives.
TEST(LargeImages, CutWhileChecked) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "the check runs on one thread here";
    auto scan = LargeScan();
    qhv::ImageLayout layout;
    ASSERT_TRUE(layout.Make(*scan, qhv::VolumeIdentity{1, 2, 3}, 1));
    const std::vector<uint64_t> memory = layout.Assemble();
    const size_t size = memory.size() * 8;
    ASSERT_GT(size, size_t(4) << 20);
    testing_support::TempDir dir("qhvcutcheck");
    const std::string path = dir / "vol.idx";
    for (const auto& cut : kCuts) {
        SCOPED_TRACE(cut.what);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, memory.data(), size, 0), ssize_t(size));
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        ASSERT_NE(map, MAP_FAILED);
        std::atomic<bool> done{false};
        {
            const CheckHook hook([&](size_t range) {
                if (range == 1 && !done.exchange(true)) CutFile(path, cut.keep(off_t(size)));
            });
            qhv::IndexImage image;
            EXPECT_FALSE(image.Open(map, size, nullptr));
        }
        EXPECT_TRUE(done);
        munmap(map, size);
        close(fd);
    }
}

namespace {

// A volume of two folders holding files of the same long names: the names fill the name
// table, so every block lies past the file's first page and its second half (a cut file
// keeps the page holding its new end, which then reads as zeros past the end).
struct TwinFolderVolume {
    testing_support::TempDir dir{"qhvcutvol"};
    qhv::Volume volume;
    explicit TwinFolderVolume(int files) {
        for (const char* folder : {"only/", "twin/"})
            for (int i = 0; i < files; ++i)
                dir.WriteFile(folder + ("file-" + std::to_string(i)) + std::string(200, 'x') + ".txt", "");
        setenv("QHVLIB_VOLUMES", dir.path().c_str(), 1);
        const std::vector<qhv::Volume> volumes = qhv::DiscoverVolumes();
        unsetenv("QHVLIB_VOLUMES");
        EXPECT_EQ(volumes.size(), 1u);
        if (!volumes.empty()) volume = volumes[0];
    }
    std::u16string Name(int i) const {
        return platform::PathToWide("file-" + std::to_string(i) + std::string(200, 'x') + ".txt");
    }
};

} // namespace

// An index file cut shorter while the check at open reads it is written anew, as a
// damaged one is.
TEST(LiveTreeReads, FileCutWhileCheckedIsWrittenAnew) {
    const TwinFolderVolume volume(60);
    testing_support::TempDir cache("qhvcutcheckcache");
    const std::string path = cache / "vol.idx";
    for (const auto& cut : kCuts) {
        SCOPED_TRACE(cut.what);
        ASSERT_NE(qhv::Index::Create(volume.volume, path, true, {}), nullptr);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        std::atomic<bool> done{false};
        std::unique_ptr<qhv::Index> index;
        {
            const CheckHook hook([&](size_t) {
                if (!done.exchange(true)) CutFile(path, cut.keep(st.st_size));
            });
            index = qhv::Index::Create(volume.volume, path, true, {});
        }
        EXPECT_TRUE(done);
        ASSERT_NE(index, nullptr);
        EXPECT_FALSE(index->reused());
        EXPECT_TRUE(index->persisted());
        std::vector<Listed> listed;
        EXPECT_EQ(index->Enumerate(&Collect, &listed), qhv::Enumerated::Whole);
        EXPECT_EQ(listed.size(), 2u + 2 * 60);
    }
}

// The index file cut shorter while the listener's tree reads the image (made from it,
// looking names up in a small and in a large folder, listing and changing a folder,
// enumerating, laying it out anew, comparing it with the disk): each read ends as at
// damage, with the image marked damaged (the engine then walks the volume again and
// nothing is written back), and the process lives.
TEST(LiveTreeReads, FileCutUnderTheTree) {
    const TwinFolderVolume small(60), large(300);
    testing_support::TempDir cache("qhvcutcache");
    const std::string path = cache / "vol.idx";
    struct Reader {
        const char* what;
        const TwinFolderVolume& volume;
        std::function<void(qhv::LiveTree& tree, const TwinFolderVolume& volume, uint32_t only)> read;
    };
    const Reader readers[] = {
        {"find in a small folder", small,
         [](qhv::LiveTree& tree, const TwinFolderVolume& v, uint32_t only) {
             qhv::EntryInfo info;
             tree.Find(only, v.Name(59), info);
         }},
        {"find in a large folder", large,
         [](qhv::LiveTree& tree, const TwinFolderVolume& v, uint32_t only) {
             qhv::EntryInfo info;
             tree.Find(only, v.Name(299), info);
         }},
        {"list a folder", large,
         [](qhv::LiveTree& tree, const TwinFolderVolume&, uint32_t only) {
             tree.ForEach(only, [](std::u16string_view, const qhv::EntryInfo&) {});
         }},
        {"change a folder", small,
         [](qhv::LiveTree& tree, const TwinFolderVolume&, uint32_t only) {
             qhv::Removal removed;
             tree.Put(only, u"new", Info(7, false), false, removed);
         }},
        {"enumerate", large,
         [](qhv::LiveTree& tree, const TwinFolderVolume&, uint32_t) {
             std::vector<Listed> listed;
             EXPECT_EQ(tree.Enumerate(&Collect, &listed), qhv::Enumerated::Damaged);
         }},
        {"lay out anew", large,
         [](qhv::LiveTree& tree, const TwinFolderVolume&, uint32_t) { EXPECT_EQ(tree.Export(0), nullptr); }},
        {"compare with the disk", large,
         [](qhv::LiveTree& tree, const TwinFolderVolume& v, uint32_t) {
             auto watcher = qhv::MakeRescanWatcher();
             qhv::Reconciler reconciler(tree, *watcher, v.volume.mountPath, v.volume.device);
             reconciler.QueueAll();
             std::vector<qhv::Change> changes;
             while (reconciler.pending())
                 ASSERT_TRUE(reconciler.Step(std::chrono::steady_clock::now(), changes));
         }},
    };
    for (const auto& cut : kCuts) {
        for (const Reader& reader : readers) {
            SCOPED_TRACE(std::string(cut.what) + ", " + reader.what);
            auto index = qhv::Index::Create(reader.volume.volume, path, false, {});
            ASSERT_NE(index, nullptr);
            ASSERT_TRUE(index->persisted());
            const qhv::IndexImage& image = index->image();
            qhv::LiveTree tree(image, image.rootPath());
            struct stat st {};
            ASSERT_EQ(stat((reader.volume.dir / "only").c_str(), &st), 0);
            const uint32_t only = tree.FolderOf(st.st_ino);
            ASSERT_NE(only, qhv::LiveTree::kNone);
            ASSERT_FALSE(image.damaged());
            CutFile(path, cut.keep(off_t(image.header()->fileSize)));
            reader.read(tree, reader.volume, only);
            EXPECT_TRUE(image.damaged());
        }
        // The tree made from a file cut before: it reads the folder table and the names of
        // the folders, on the first page here.
        if (!cut.firstPage) continue;
        SCOPED_TRACE(std::string(cut.what) + ", make the tree");
        auto index = qhv::Index::Create(large.volume, path, false, {});
        ASSERT_NE(index, nullptr);
        CutFile(path, cut.keep(off_t(index->image().header()->fileSize)));
        qhv::LiveTree tree(index->image(), index->image().rootPath());
        EXPECT_TRUE(index->image().damaged());
    }
}

// A large folder still read from the image finds every name (and no other) through its
// sorted hashes, the same before and after its entries change.
TEST(LiveTreeFind, LargeFoldersOfTheImage) {
    testing_support::TempDir t("qhvfind");
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back("file-" + std::to_string(i) + (i % 7 ? ".txt" : "\xc3\xa9"));
    for (const std::string& n : names) t.WriteFile("big/" + n, std::string(names.size() % 5, 'x'));
    auto index = ScanOnly(t.path());
    ASSERT_NE(index, nullptr);
    qhv::LiveTree tree(index->image(), index->image().rootPath());
    struct stat st {};
    ASSERT_EQ(stat((t / "big").c_str(), &st), 0);
    const uint32_t big = tree.FolderOf(st.st_ino);
    ASSERT_NE(big, qhv::LiveTree::kNone);

    auto findAll = [&] {
        for (const std::string& n : names) {
            qhv::EntryInfo info;
            ASSERT_TRUE(tree.Find(big, platform::PathToWide(n), info)) << n;
            ASSERT_EQ(stat((t / ("big/" + n)).c_str(), &st), 0);
            EXPECT_EQ(info.inode, st.st_ino) << n;
        }
        qhv::EntryInfo info;
        EXPECT_FALSE(tree.Find(big, u"file-300.txt", info));
        EXPECT_FALSE(tree.Find(big, u"", info));
    };
    findAll();
    // Another folder searched in between, and the lookups dropped: still found.
    qhv::EntryInfo info;
    EXPECT_TRUE(tree.Find(0, u"big", info));
    tree.DropLookups();
    findAll();
    // Changed: the folder's own table answers from then on.
    qhv::Removal removed;
    tree.Remove(big, u"file-1.txt", removed);
    EXPECT_FALSE(tree.Find(big, u"file-1.txt", info));
    EXPECT_TRUE(tree.Find(big, u"file-2.txt", info));
}

// Folders added, moved and removed in their thousands (the inode lookup grows and closes its
// gaps): every folder still there is found by its inode under its path, every one gone is
// not, and the walks list exactly the folders still there, each after its parent.
TEST(LiveTreeFolders, AddMoveRemoveKeepLookupsAndPaths) {
    testing_support::TempDir t("qhvfolders");
    t.WriteFile("kept/a.txt", "x");
    auto index = ScanOnly(t.path());
    ASSERT_NE(index, nullptr);
    const std::u16string root = index->image().rootPath();
    qhv::LiveTree tree(index->image(), root);
    qhv::EntryInfo info;
    uint32_t kept = qhv::LiveTree::kNone;
    ASSERT_TRUE(tree.Find(0, u"kept", info, &kept));
    ASSERT_NE(kept, qhv::LiveTree::kNone);

    struct Expected {
        uint32_t folder;
        std::u16string path;
    };
    std::map<uint64_t, Expected> live; // by inode
    std::vector<uint64_t> gone;
    auto folderInfo = [](uint64_t inode) {
        qhv::EntryInfo i;
        i.inode = inode;
        i.sizeAndAttributes = qhv::EntryInfo::Pack(0, qhv::kAttrDirectory);
        return i;
    };
    auto childPath = [](const std::u16string& parent, const std::u16string& name) {
        return parent + (parent.empty() || parent.back() != u'/' ? u"/" : u"") + name;
    };
    qhv::Removal removed;
    // Inodes scattered (many share a first place in the lookup) and in a row, as file
    // systems hand them out; each folder under one made before it.
    std::vector<uint64_t> inodes;
    std::mt19937_64 random(7);
    for (uint64_t k = 0; k < 5000; ++k) inodes.push_back(k % 2 ? random() | 1 : 1000000 + k);
    for (uint64_t k = 0; k < 5000; ++k) {
        const uint32_t parent = k < 10 ? kept : live.at(inodes[k / 10]).folder;
        const std::u16string parentPath = k < 10 ? tree.FolderPath(kept) : live.at(inodes[k / 10]).path;
        const std::u16string name = u"d" + platform::PathToWide(std::to_string(k));
        const uint32_t id = tree.Put(parent, name, folderInfo(inodes[k]), true, removed);
        ASSERT_NE(id, qhv::LiveTree::kNone);
        live[inodes[k]] = {id, childPath(parentPath, name)};
    }
    // Every folder below one of these is moved under the kept folder with a new name.
    for (uint64_t k : {12u, 345u, 2001u}) {
        const Expected was = live.at(inodes[k]);
        const uint32_t parent = tree.parentOf(was.folder);
        const std::u16string name(tree.folderName(was.folder));
        const qhv::LiveTree::Detached d = tree.Detach(parent, name);
        ASSERT_TRUE(d.valid);
        const std::u16string moved = u"moved-" + name;
        tree.Attach(kept, moved, d, folderInfo(inodes[k]), removed);
        const std::u16string now = childPath(tree.FolderPath(kept), moved);
        for (auto& [inode, e] : live)
            if (e.path == was.path || e.path.starts_with(was.path + u"/"))
                e.path = now + e.path.substr(was.path.size());
    }
    // Every seventh removed, with what lies below it.
    for (uint64_t k = 7; k < 5000; k += 7) {
        const auto it = live.find(inodes[k]);
        if (it == live.end()) continue;
        const std::u16string path = it->second.path;
        const uint32_t f = it->second.folder;
        tree.Remove(tree.parentOf(f), std::u16string(tree.folderName(f)), removed);
        for (auto e = live.begin(); e != live.end();) {
            if (e->second.path == path || e->second.path.starts_with(path + u"/")) {
                gone.push_back(e->first);
                e = live.erase(e);
            } else {
                ++e;
            }
        }
    }
    ASSERT_FALSE(gone.empty());
    // Folders added after that go after the children left, also where the last one went.
    for (uint64_t k = 10; k < 500; ++k) {
        const auto parent = live.find(inodes[k]);
        if (parent == live.end()) continue;
        const uint64_t inode = 7000000 + k;
        const uint32_t id = tree.Put(parent->second.folder, u"late", folderInfo(inode), true, removed);
        ASSERT_NE(id, qhv::LiveTree::kNone);
        live[inode] = {id, childPath(parent->second.path, u"late")};
    }

    for (const auto& [inode, e] : live) {
        ASSERT_EQ(tree.FolderOf(inode), e.folder) << inode;
        EXPECT_TRUE(tree.alive(e.folder));
        EXPECT_EQ(tree.FolderPath(e.folder), e.path);
    }
    for (uint64_t inode : gone) EXPECT_EQ(tree.FolderOf(inode), qhv::LiveTree::kNone) << inode;
    EXPECT_EQ(tree.FolderOf(999), qhv::LiveTree::kNone);

    const std::vector<uint32_t> order = tree.BreadthFirst();
    std::vector<uint32_t> seen;
    for (uint32_t f : order) {
        if (f != 0) {
            EXPECT_TRUE(std::binary_search(seen.begin(), seen.end(), tree.parentOf(f))) << f;
        }
        seen.insert(std::upper_bound(seen.begin(), seen.end(), f), f);
    }
    // The root, the kept folder and the ones added that are left.
    EXPECT_EQ(order.size(), live.size() + 2);
    for (const auto& [inode, e] : live) EXPECT_TRUE(std::binary_search(seen.begin(), seen.end(), e.folder));
}

// A tree written back as a new image and rebased onto it: the folders are numbered as the
// new image numbers them (those it holds are read from it, nothing is held in memory), every
// folder keeps its inode, path and entries, the old numbers map to the new ones, and the
// tree takes changes again afterwards, also to folders added after the rebase.
TEST(LiveTreeFolders, RebaseNumbersFoldersAsTheNewImage) {
    testing_support::TempDir t("qhvrebase");
    for (const char* f : {"a/one", "a/two", "a/b/three", "c/four", "c/d/e/five", "g/six"})
        t.WriteFile(f, "x");
    auto index = ScanOnly(t.path());
    ASSERT_NE(index, nullptr);
    const std::u16string root = index->image().rootPath();
    qhv::IndexImage image = index->image(); // the tree's image, replaced as Index does
    qhv::LiveTree tree(image, root);

    auto info = [](uint64_t inode, bool folder) {
        qhv::EntryInfo i;
        i.inode = inode;
        i.sizeAndAttributes = qhv::EntryInfo::Pack(folder ? 0 : 1, folder ? qhv::kAttrDirectory : 0);
        return i;
    };
    // Every folder's path with its entries (name and inode) and its id by inode.
    using Snapshot = std::map<std::u16string, std::map<std::u16string, uint64_t>>;
    auto snapshot = [&] {
        Snapshot out;
        for (uint32_t f : tree.BreadthFirst()) {
            EXPECT_EQ(tree.FolderOf(tree.folderInode(f)), f);
            auto& entries = out[tree.FolderPath(f)];
            tree.ForEach(f, [&](std::u16string_view name, const qhv::EntryInfo& i) {
                entries[std::u16string(name)] = i.inode;
            });
        }
        return out;
    };
    auto folder = [&](std::u16string_view path) {
        uint32_t f = 0;
        for (size_t at = 0; at < path.size();) {
            const size_t end = std::min(path.find(u'/', at), path.size());
            qhv::EntryInfo i;
            if (!tree.Find(f, path.substr(at, end - at), i, &f)) return qhv::LiveTree::kNone;
            at = end + 1;
        }
        return f;
    };

    // Folders removed, moved, added (with folders below them) and files changed.
    qhv::Removal removed;
    tree.Remove(folder(u"c/d"), u"e", removed);
    const qhv::LiveTree::Detached b = tree.Detach(folder(u"a"), u"b");
    ASSERT_TRUE(b.valid);
    tree.Attach(folder(u"g"), u"b2", b, b.info, removed);
    const uint32_t added = tree.Put(folder(u"a"), u"new", info(9000001, true), true, removed);
    ASSERT_NE(tree.Put(added, u"deeper", info(9000002, true), true, removed), qhv::LiveTree::kNone);
    tree.Put(folder(u"a/new/deeper"), u"file", info(9000003, false), false, removed);
    tree.Put(0, u"top", info(9000004, false), false, removed);
    tree.Remove(folder(u"a"), u"two", removed);
    ASSERT_GT(tree.HeldEntries(), 0u);
    const Snapshot before = snapshot();
    std::map<uint64_t, uint32_t> oldIds; // by inode
    for (uint32_t f : tree.BreadthFirst()) oldIds[tree.folderInode(f)] = f;

    const std::unique_ptr<WrittenImage> written = WriteImage(tree, image, root);
    ASSERT_NE(written, nullptr);
    const std::vector<uint32_t>& exported = written->exported;
    const qhv::IndexImage& fresh = written->image;

    // An image that does not hold the exported folders changes nothing.
    EXPECT_FALSE(tree.Rebase(fresh, std::vector<uint32_t>(exported.rbegin(), exported.rend())));
    EXPECT_TRUE(tree.TakeRenumbering().empty());
    ASSERT_TRUE(tree.Rebase(fresh, exported));
    image = fresh;
    tree.FreeSetAside();

    EXPECT_EQ(tree.HeldEntries(), 0u);
    EXPECT_FALSE(tree.contentChanged());
    ASSERT_EQ(tree.folderCount(), fresh.dirCount());
    for (uint32_t f = 0; f < fresh.dirCount(); ++f) EXPECT_EQ(tree.folderInode(f), fresh.folderInode(f)) << f;
    EXPECT_EQ(snapshot(), before);
    const std::vector<uint32_t> renumbered = tree.TakeRenumbering();
    for (const auto& [inode, old] : oldIds) {
        ASSERT_LT(old, renumbered.size());
        EXPECT_EQ(renumbered[old], tree.FolderOf(inode)) << inode;
    }
    EXPECT_TRUE(tree.TakeRenumbering().empty());

    // Changes after the rebase: a folder of the new image, one added now and one below it.
    tree.Remove(folder(u"a/new"), u"deeper", removed);
    const uint32_t later = tree.Put(folder(u"g/b2"), u"later", info(9000005, true), true, removed);
    ASSERT_GE(later, fresh.dirCount());
    tree.Put(later, u"f", info(9000006, false), false, removed);
    qhv::EntryInfo i;
    EXPECT_TRUE(tree.Find(folder(u"g/b2/later"), u"f", i));
    EXPECT_EQ(i.inode, 9000006u);
    EXPECT_EQ(folder(u"a/new/deeper"), qhv::LiveTree::kNone);
    EXPECT_EQ(tree.FolderOf(9000002), qhv::LiveTree::kNone);
    EXPECT_TRUE(tree.Find(folder(u"g/b2"), u"three", i));
    EXPECT_EQ(tree.FolderPath(later), root + (root.ends_with(u'/') ? u"" : u"/") + u"g/b2/later");
}

// Folder names of every kind of unit (ASCII, Latin-1, wide, pairs past the BMP, lone
// surrogates, long enough that their length takes two bytes) read back as they were put:
// by name, path, lookup and enumeration, after the folders swap names, after a rebase onto
// the image written from the tree, and in a tree made from that image.
TEST(LiveTreeFolders, NamesOfAnyUnitsReadBackAsPut) {
    testing_support::TempDir t("qhvnames");
    t.WriteFile("top/a.txt", "x");
    auto index = ScanOnly(t.path());
    ASSERT_NE(index, nullptr);
    const std::u16string root = index->image().rootPath();
    qhv::IndexImage image = index->image();
    qhv::LiveTree tree(image, root);
    qhv::EntryInfo info;
    uint32_t top = qhv::LiveTree::kNone;
    ASSERT_TRUE(tree.Find(0, u"top", info, &top));
    ASSERT_NE(top, qhv::LiveTree::kNone);
    const uint64_t topInode = tree.folderInode(top);
    const std::u16string topPath = tree.FolderPath(top);

    const std::vector<std::u16string> names = {
        u"plain",
        u"caf\u00E9 \u00FF",
        u"\u65E5\u672C\u8A9E",
        u"\u0100\u00E9",
        u"\U0001F600 past the BMP",
        {u'a', char16_t(0xD800), u'b'},
        {char16_t(0xDC80)},
        std::u16string(63, u'x'),
        std::u16string(64, u'y'),
        std::u16string(200, u'\u00E9') + u"\u20AC",
        std::u16string(255, u'z'),
    };
    auto entry = [](uint64_t inode, bool folder) {
        qhv::EntryInfo i;
        i.inode = inode;
        i.sizeAndAttributes = qhv::EntryInfo::Pack(folder ? 0 : 1, folder ? qhv::kAttrDirectory : 0);
        return i;
    };
    const uint64_t first = 5000;
    qhv::Removal removed;
    for (size_t i = 0; i < names.size(); ++i) {
        const uint32_t f = tree.Put(top, names[i], entry(first + i, true), true, removed);
        ASSERT_NE(f, qhv::LiveTree::kNone) << i;
        tree.Put(f, u"file", entry(first + 100 + i, false), false, removed);
    }
    // Folder i is named now[i].
    auto check = [&](qhv::LiveTree& in, const std::vector<std::u16string>& now) {
        const uint32_t parent = in.FolderOf(topInode);
        ASSERT_NE(parent, qhv::LiveTree::kNone);
        std::vector<Listed> listed;
        ASSERT_EQ(in.Enumerate(&Collect, &listed), qhv::Enumerated::Whole);
        for (size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(i);
            const uint32_t f = in.FolderOf(first + i);
            ASSERT_NE(f, qhv::LiveTree::kNone);
            EXPECT_EQ(in.folderName(f), now[i]);
            EXPECT_EQ(in.FolderPath(f), topPath + u"/" + now[i]);
            uint32_t child = qhv::LiveTree::kNone;
            EXPECT_TRUE(in.Find(parent, now[i], info, &child));
            EXPECT_EQ(child, f);
            const Listed file{topPath + u"/" + now[i] + u"/file", first + 100 + i};
            EXPECT_NE(std::find(listed.begin(), listed.end(), file), listed.end());
        }
    };
    {
        SCOPED_TRACE("put");
        check(tree, names);
    }

    // Every folder takes the next one's name, all taken out before any is put back.
    std::vector<qhv::LiveTree::Detached> detached;
    for (const std::u16string& name : names) detached.push_back(tree.Detach(top, name));
    std::vector<std::u16string> renamed;
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(detached[i].valid);
        renamed.push_back(names[(i + 1) % names.size()]);
        tree.Attach(top, renamed[i], detached[i], detached[i].info, removed);
    }
    {
        SCOPED_TRACE("renamed");
        check(tree, renamed);
    }

    const std::unique_ptr<WrittenImage> written = WriteImage(tree, image, root);
    ASSERT_NE(written, nullptr);
    const std::vector<uint32_t>& exported = written->exported;
    const qhv::IndexImage& fresh = written->image;
    ASSERT_TRUE(tree.Rebase(fresh, exported));
    image = fresh;
    tree.FreeSetAside();
    {
        SCOPED_TRACE("rebased");
        check(tree, renamed);
    }
    qhv::LiveTree again(image, root);
    {
        SCOPED_TRACE("read from the image");
        check(again, renamed);
    }
}

// Folders removed and added again over and over, so that probe runs reaching the end of the
// inode lookup go on at its start and close up across it: every folder there is found by its
// inode, every one gone is not.
TEST(LiveTreeFolders, InodeLookupThroughRemovalsAndReuse) {
    testing_support::TempDir t("qhvchurn");
    t.WriteFile("kept/a.txt", "x");
    auto index = ScanOnly(t.path());
    ASSERT_NE(index, nullptr);
    qhv::LiveTree tree(index->image(), index->image().rootPath());
    qhv::EntryInfo info;
    uint32_t kept = qhv::LiveTree::kNone;
    ASSERT_TRUE(tree.Find(0, u"kept", info, &kept));
    ASSERT_NE(kept, qhv::LiveTree::kNone);
    auto name = [](uint64_t inode) { return u"d" + platform::PathToWide(std::to_string(inode)); };

    std::mt19937_64 random(11);
    std::vector<uint64_t> live;
    std::map<uint64_t, uint32_t> ids;
    std::vector<uint64_t> gone;
    qhv::Removal removed;
    for (int round = 0; round < 40000; ++round) {
        if (live.size() < 2000 || random() % 2) {
            qhv::EntryInfo folder;
            folder.inode = random() | 1;
            folder.sizeAndAttributes = qhv::EntryInfo::Pack(0, qhv::kAttrDirectory);
            const uint32_t id = tree.Put(kept, name(folder.inode), folder, true, removed);
            ASSERT_NE(id, qhv::LiveTree::kNone);
            live.push_back(folder.inode);
            ids[folder.inode] = id;
        } else {
            const size_t at = random() % live.size();
            tree.Remove(kept, name(live[at]), removed);
            gone.push_back(live[at]);
            ids.erase(live[at]);
            live[at] = live.back();
            live.pop_back();
        }
    }
    for (const auto& [inode, id] : ids) ASSERT_EQ(tree.FolderOf(inode), id) << inode;
    for (uint64_t inode : gone) ASSERT_EQ(tree.FolderOf(inode), qhv::LiveTree::kNone) << inode;
}
