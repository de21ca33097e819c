#pragma once

#include "engine/QhvEngine.h"
#include "tests/support/Waits.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// An engine without a library: volumes and records are set by the test, searches run on
// the caller's thread as the real ones do, and a search can be held in the middle until
// it is stopped or released.
class FakeEngine : public QhvEngine {
public:
    std::vector<VolumeInfo> fakeVolumes;
    std::vector<std::vector<QhvFileInfo>> records; // per volume
    // When set, replaces records: calls emit for every record of a volume.
    std::function<void(int volume, const std::function<bool(const QhvFileInfo&)>& emit)> source;
    bool open = true;
    // What IndexEntryCount says, as the library's index would before a load.
    uint64_t entryCount = 0;
    // The library's change batches: ApplyBatch changes a volume's records as one batch, under
    // the lock a search reads each volume's records under. With numberBatches set a search
    // says which batches it read, as the library's enumeration does.
    bool numberBatches = false;
    // When set, asked after a volume's records: true makes them void, as when the volume's
    // index file changed while they were read (SearchEvent::VolumeRestarted), and sends the
    // volume's records (as the hook may have changed them) once more.
    std::function<bool(int volume)> restartVolume;

    std::atomic<int> searches{0};
    std::atomic<int> stopRequests{0};

    explicit FakeEngine(std::vector<std::u16string> roots = {u"/"}) {
        for (size_t i = 0; i < roots.size(); ++i) {
            VolumeInfo v;
            v.path = roots[i];
            v.displayName = roots[i];
            v.fileSystem = 1;
            v.libraryIndex = static_cast<int32_t>(i);
            fakeVolumes.push_back(v);
        }
        records.resize(roots.size());
    }

    // After this many records of the next searches, wait until stopped or released.
    void HoldAfter(int count) {
        std::lock_guard lock(m_mutex);
        m_holdAfter = count;
        m_holding = count >= 0;
        m_released = false;
    }
    void Release() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
            m_holdAfter = -1;
            m_holding = false;
        }
        m_condition.notify_all();
    }
    // Waits until a search is held.
    bool WaitHeld(std::chrono::milliseconds timeout = testing_support::kStateWait) {
        std::unique_lock lock(m_mutex);
        return m_condition.wait_for(lock, timeout, [&] { return m_held; });
    }

    // Changes the volume's records as the library applies a batch of changes to its index;
    // its number (0 without numberBatches) is for the changes that report it, which the
    // library sends after it.
    uint64_t ApplyBatch(int volume, const std::function<void(std::vector<QhvFileInfo>&)>& edit) {
        std::lock_guard lock(m_treeMutex);
        edit(records[volume]);
        m_batches.resize(records.size());
        const uint64_t number = ++m_batches[volume];
        return numberBatches ? number : 0;
    }

    // Reports a change as a library thread would.
    void Emit(const FileChangeInfo& change) {
        std::lock_guard lock(m_callbackMutex);
        if (m_callback) m_callback(change);
    }
    bool HasCallback() {
        std::lock_guard lock(m_callbackMutex);
        return static_cast<bool>(m_callback);
    }

    bool Search(std::u16string, int volumeIndex, SearchCallback callback) override {
        if (!open || !callback) return false;
        m_stop = false;
        ++searches;
        callback(SearchEvent::Started, nullptr, 0);
        const int n = static_cast<int>(fakeVolumes.size());
        const int first = volumeIndex >= 0 && volumeIndex < n ? volumeIndex : 0;
        const int last = volumeIndex >= 0 && volumeIndex < n ? volumeIndex : n - 1;
        int delivered = 0;
        auto emit = [&](const QhvFileInfo& record) {
            if (m_stop) return false;
            if (m_holding) {
                std::unique_lock lock(m_mutex);
                if (m_holdAfter >= 0 && delivered >= m_holdAfter) {
                    m_held = true;
                    m_condition.notify_all();
                    m_condition.wait(lock, [&] { return m_stop.load() || m_released; });
                    m_held = false;
                    if (m_stop) return false;
                }
            }
            ++delivered;
            callback(SearchEvent::Found, &record, 0);
            return true;
        };
        auto send = [&](int v) {
            if (source) {
                source(v, emit);
                return;
            }
            std::vector<QhvFileInfo> read;
            QhvFileInfo held;
            held.volumeIndex = v;
            {
                std::lock_guard lock(m_treeMutex);
                read = records[v];
                m_batches.resize(records.size());
                held.changesHeld = m_batches[v];
            }
            if (numberBatches) callback(SearchEvent::ChangesHeld, &held, 0);
            for (const QhvFileInfo& record : read)
                if (!emit(record)) break;
        };
        for (int v = first; v <= last && !m_stop; ++v) {
            send(v);
            if (restartVolume && !m_stop && restartVolume(v)) {
                QhvFileInfo restarted;
                restarted.volumeIndex = v;
                callback(SearchEvent::VolumeRestarted, &restarted, 0);
                send(v);
            }
        }
        callback(SearchEvent::Finished, nullptr, 0);
        return true;
    }
    void RequestStop() override {
        ++stopRequests;
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_condition.notify_all();
    }
    void BeginShutdown() override { RequestStop(); }
    void Close() override {}
    void SetFileChangeCallback(FileChangeCallback callback) override {
        std::lock_guard lock(m_callbackMutex);
        m_callback = std::move(callback);
    }
    bool IsOpen() const override { return open; }
    uint64_t IndexEntryCount(int) const override { return entryCount; }
    const std::vector<VolumeInfo>& volumes() const override { return fakeVolumes; }
    int currentSearchVolume() const override { return -1; }

private:
    std::mutex m_treeMutex;
    std::vector<uint64_t> m_batches; // per volume, under m_treeMutex
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::atomic<bool> m_stop{false};
    int m_holdAfter = -1;
    std::atomic<bool> m_holding{false};
    bool m_released = false;
    bool m_held = false;
    std::mutex m_callbackMutex;
    FileChangeCallback m_callback;
};

// A record as the library would give it.
inline QhvFileInfo Record(std::u16string path, uint64_t reference, bool isDirectory = false,
                          uint64_t size = 0, uint64_t time = 0, int volume = 0) {
    QhvFileInfo r;
    r.path = std::move(path);
    const size_t slash = r.path.rfind(u'/');
    r.name = slash == std::u16string::npos ? r.path : r.path.substr(slash + 1);
    r.fileReference = reference;
    r.isDirectory = isDirectory;
    r.size = size;
    r.lastWriteTime = time;
    r.volumeIndex = volume;
    return r;
}

inline FileChangeInfo Change(int reason, std::u16string path, uint64_t reference, int volume = 0,
                             bool isDirectory = false, uint64_t size = 0) {
    FileChangeInfo c;
    c.reason = reason;
    c.path = std::move(path);
    const size_t slash = c.path.rfind(u'/');
    c.name = slash == std::u16string::npos ? c.path : c.path.substr(slash + 1);
    c.fileReference = reference;
    c.volumeIndex = volume;
    c.isDirectory = isDirectory;
    c.size = size;
    return c;
}
