#pragma once

#include "qhvlib/Fd.h"
#include "qhvlib/IndexImage.h"
#include "qhvlib/Volumes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qhv {

class Listener;
class LiveTree;
class ScanResult;

using CancelQuery = std::function<bool()>;

// The index of one volume: its checked image (a mapped file, or memory when nothing could
// be written) and the lock that makes it this process's alone.
class Index {
public:
    // Reuses the index file at path when keep is set and the file is valid and belongs to
    // the volume (its listener then compares it with the disk); else walks the volume,
    // watching each folder before it is listed, and writes the file anew. Null when
    // another process holds the file or the walk failed or was abandoned (then nothing is
    // written).
    static std::unique_ptr<Index> Create(const Volume& volume, const std::string& path, bool keep,
                                         const CancelQuery& cancelQuery);
    // Walks the volume into memory only.
    static std::unique_ptr<Index> ScanOnly(const Volume& volume, const CancelQuery& cancelQuery);

    ~Index();
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    // Damaged when the index file changed since it was mapped (another process of the user
    // wrote to it): at once, with nothing reported, when it changed before; after the
    // records read until then when it changed during the enumeration. The file is then
    // neither read nor written back again: the next open checks it whole and reuses or
    // rebuilds it.
    Enumerated Enumerate(QhvLibCallback callback, void* context) const;
    // Reports the volume's changes (type 10) from a thread of its own until StopListener.
    void StartListener(QhvLibCallback callback, void* context);
    // After it returns no change is reported for this index; a kept index file is brought
    // up to date with what was reported.
    void StopListener();
    Listener* listener() const { return m_listener.get(); }

    const IndexImage& image() const { return m_image; }
    // The entries of the image, from any thread (the listener may lay the image out anew).
    uint64_t entryCount() const { return m_entryCount.load(); }
    bool reused() const { return m_reused; }
    bool persisted() const { return m_mapped != nullptr; }

private:
    // Lets go of the pages of the mapped file that nothing reads now; they are read again
    // from the page cache (or the disk) when needed. The caller holds m_treeLock.
    void ReleasePages() const;
    // Marks the image damaged when the mapped file changed since it was mapped; true
    // when it is damaged.
    bool Damaged() const;

    // What tells that a mapped file changed since it was mapped: a write changes its
    // modification time, a cut its size.
    struct FileState {
        off_t size = 0;
        timespec modified{};
    };
    // An image and what holds it: a mapping of the index file, or memory.
    struct Holder {
        IndexImage image;
        void* mapped = nullptr;
        size_t mappedSize = 0;
        std::vector<uint64_t> memory;
        UniqueFd lock; // of a file written anew
        UniqueFd file; // the mapped file, to tell whether it changed
        FileState state;
        ~Holder();
    };

    Index() = default;
    static bool Map(int fd, const VolumeIdentity* expected, IndexImage::Check check, Holder& out);
    // Lays a walk's result out as the index file (when write is set), else or when that
    // fails in memory. False when neither could be made.
    bool Store(std::unique_ptr<ScanResult> scan, const VolumeIdentity& identity, bool write, Holder& out);
    UniqueFd WriteFile(const ImageLayout& layout);
    void Replace(Holder&& fresh);
    void WriteBack();
    // The same from the listener's thread while it listens, keeping the tree; between runs
    // between its long steps.
    void WriteBackListening(const std::function<void()>& between);

    UniqueFd m_lock;
    void* m_mapped = nullptr;
    size_t m_mappedSize = 0;
    UniqueFd m_file;
    FileState m_fileState;
    std::vector<uint64_t> m_memory;
    IndexImage m_image;
    std::atomic<uint64_t> m_entryCount{0};
    bool m_reused = false;
    bool m_keep = false;
    std::string m_path;
    // Changes since the image was made; enumeration and the listener share it.
    std::unique_ptr<LiveTree> m_tree;
    mutable std::shared_mutex m_treeLock;
    std::unique_ptr<Listener> m_listener;
    bool m_listening = false;
    std::mutex m_stopMutex;
};

// Identity of a volume as it is mounted now; false when its root cannot be examined.
bool CurrentIdentity(const Volume& volume, VolumeIdentity& identity);

} // namespace qhv
