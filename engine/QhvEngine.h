#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Error argument of a SearchCallback: always 0.
using QH_ERROR_CODE = int32_t;

// First argument of a SearchCallback. 2 is never sent.
enum class SearchEvent : int32_t {
    Started = 0,
    Finished = 1,
    Found = 3,  // the record argument points at the file found
    Change = 4, // a change arrived for the search's context; no record
    // Before a volume's records: they hold its changes up to the record argument's
    // changesHeld (a batch number, FileChangeInfo::batch); not sent when unknown.
    ChangesHeld = 5,
    // The records of the record argument's volume sent so far in this search are void: its
    // index file changed while they were read, and the volume's records come again.
    VolumeRestarted = 6,
};

// One file or folder found.
struct QhvFileInfo {
    std::u16string name; // without folder
    std::u16string path; // full path
    bool isDirectory = false;
    uint64_t size = 0;
    uint64_t lastWriteTime = 0; // FILETIME
    uint64_t creationTime = 0;  // FILETIME
    uint32_t attributes = 0;    // 0x10 folder, 0x01 read-only, 0x02 hidden, 0x400 symlink, 0x80 none
    uint64_t fileReference = 0; // inode
    int32_t volumeIndex = -1;   // -1 in a record built from no library record
    // The same for the records of one folder that come one after another, different for the
    // next folder's; null when unknown. Spares a receiver comparing each path's folder.
    const void* folderTag = nullptr;
    // With SearchEvent::ChangesHeld only (then volumeIndex alone is set besides).
    uint64_t changesHeld = 0;
};

// One change reported by an index listener.
struct FileChangeInfo {
    int32_t reason = 0; // 1 deleted, 2 created, 3 renamed or moved in, 4 modified
    int32_t volumeIndex = -1;
    uint64_t fileReference = 0;
    uint64_t parentReference = 0;
    std::u16string name;
    std::u16string path;    // full path after the change (a deleted file: the path it had)
    std::u16string oldPath; // full path before a rename; empty otherwise
    uint64_t size = 0;
    bool isDirectory = false;
    uint64_t lastWriteTime = 0; // FILETIME
    uint32_t attributes = 0;
    // The library's number of the batch the change came in, rising per volume; a load whose
    // records hold that batch (SearchEvent::ChangesHeld) holds the change. 0 when not known.
    uint64_t batch = 0;
};

// One volume of the library.
struct VolumeInfo {
    std::u16string path;        // mount point, such as "/" or "/media/u/USB"
    std::u16string label;       // file-system label, may be empty
    std::u16string displayName; // path, then two spaces and the label when it adds anything
    int32_t fileSystem = 0;     // library code; only 1, 2 and 3 are searched
    uint64_t totalSize = 0;     // bytes
    int32_t libraryIndex = -1;  // index passed to QHVGetVolume
    void* handle = nullptr;     // opaque volume handle
};

using SearchCallback = std::function<void(SearchEvent, const QhvFileInfo*, QH_ERROR_CODE)>;
using FileChangeCallback = std::function<void(const FileChangeInfo&)>;
using QhvLibCallback = int (*)(int type, void* data, void* context);

// A manual-reset event: Set wakes every waiter now and later, until the object dies.
class ManualResetEvent {
public:
    void Set();
    void Wait();

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_set = false;
};

class QhvEngine;

// The context handed to the library with every call.
struct EngineCallbackContext {
    QhvEngine* engine = nullptr;
    SearchCallback* searchCallback = nullptr; // null for index contexts
    std::atomic<bool>* stopFlag = nullptr;
    std::atomic<bool> building{false};
    int32_t volumeIndex = -1;
    std::u16string query;
    std::u16string pattern;
    struct {
        const char16_t* pattern = nullptr;
        uint64_t zero = 0;
    } patternReply;
    std::unique_ptr<ManualResetEvent> doneEvent;
    QhvFileInfo scratch; // reused per record so a long enumeration allocates little
    // The folder of the last record and how much of scratch.path it fills: records of one
    // folder come together and share one folder string, so the path's front is kept.
    const char16_t* scratchFolder = nullptr;
    size_t scratchPrefix = 0;
    // Reused per change (changes of an index come from its listener's thread alone), so a
    // stream of changes allocates only what the receiver keeps.
    FileChangeInfo changeScratch;
    uint64_t changeBatch = 0; // of the changes now reported, from that thread too
    bool delivered = false;   // the search callback was given records of the volume
};

// The bridge to libQHVLib.so. One engine per process, shared by the shell and the view.
//
// The members the result view calls are virtual, and the destructor with them, so that
// tests of the view can put a fake engine in its place.
class QhvEngine {
public:
    // libraryPath: the library to load; empty means libQHVLib.so beside the program.
    explicit QhvEngine(std::string libraryPath = {});
    virtual ~QhvEngine();
    QhvEngine(const QhvEngine&) = delete;
    QhvEngine& operator=(const QhvEngine&) = delete;

    // Loads the library, opens it and lists the volumes. Call once, on the UI thread.
    bool Open();

    // Runs on the caller's thread: events 0, then 3 per record, then 1. False (and no
    // event) when the engine is not open or the callback is empty. volumeIndex -1 or out of
    // range means every volume. The callback is destroyed before the call returns.
    virtual bool Search(std::u16string query, int volumeIndex, SearchCallback callback);
    // Asks a running search to end; cleared by the next search.
    virtual void RequestStop();
    // For whoever is about to let go of the engine for good (the view's destructor, before
    // it joins its worker): a running index build is abandoned at once and writes no
    // index, and stop is requested. Searches after it end at once.
    virtual void BeginShutdown();
    // Stops every listener, closes the indexes and unloads the library. Call only when no
    // search runs any more; the destructor calls it too.
    virtual void Close();

    // Set and cleared from any thread. The callback runs on a library thread under a lock
    // that the setter also takes: once SetFileChangeCallback({}) returns, no call is in
    // flight and none follows. Never clear it while holding a lock the callback takes.
    virtual void SetFileChangeCallback(FileChangeCallback callback);

    // How many records the open indexes of the volume (-1: of every volume) hold, as a
    // load's estimate of its size; 0 when none is open. From any thread, a search's callback
    // too: it takes no lock.
    virtual uint64_t IndexEntryCount(int volumeIndex) const;

    virtual bool IsOpen() const { return m_opened != nullptr; }
    // The library's volumes that have a path, in library order. Changes only in Open.
    virtual const std::vector<VolumeInfo>& volumes() const { return m_volumes; }
    // The volume being searched, -1 when idle.
    virtual int currentSearchVolume() const { return m_currentSearchVolume.load(); }

    bool LoadLibraryAndResolve();
    void RefreshVolumes();
    bool SearchIndex(int volumeIndex, const std::u16string& query, SearchCallback* callback);
    bool SearchVolume(int volumeIndex, const std::u16string& query, SearchCallback* callback);
    bool EnsureIndexFile(int volumeIndex);
    // "<cache>/Zuvo Hopvane/vol_<escaped mount path>.idx"; empty when there is no private
    // per-user cache folder.
    std::u16string GetIndexFilePath(const VolumeInfo& volume, int volumeIndex) const;

    QhvFileInfo MakeFileInfo(const void* record, const char16_t* folder, int volumeIndex) const;
    FileChangeInfo MakeFileChangeInfo(const void* change, int volumeIndex) const;
    void FillFileChangeInfo(FileChangeInfo& info, const void* change, int volumeIndex) const;
    static int OnEngineCallback(int type, void* data, void* context);

    // The search pattern the library is given for a query ("*.txt" stays, "ab" gives
    // "*ab*", "" gives "").
    static std::u16string MakePattern(const std::u16string& query);
    bool HasIndex(int volumeIndex) const;

private:
    struct Api;

    void FillFileInfo(QhvFileInfo& info, const void* record, const char16_t* folder, int volumeIndex) const;
    void FillValues(QhvFileInfo& info, const void* record, int volumeIndex) const;
    void FillFound(EngineCallbackContext& context, const void* record, const char16_t* folder) const;
    // delivered, when given, tells whether any of the volume's records reached the callback.
    bool RunSearch(int volumeIndex, const std::u16string& query, SearchCallback* callback, bool useIndex,
                   bool* delivered = nullptr);
    void CloseIndexes();
    void NoteEntryCount(int volumeIndex);
    // Closes one volume's index; its next search creates it again.
    void CloseIndex(int volumeIndex);
    void DeliverChange(const FileChangeInfo& change);

    std::string m_libraryPath;
    void* m_library = nullptr;
    void* m_opened = nullptr;
    std::unique_ptr<Api> m_api;
    std::vector<VolumeInfo> m_volumes;
    std::vector<void*> m_indexHandles;
    std::vector<std::unique_ptr<EngineCallbackContext>> m_indexContexts;
    // Per volume: what its open index holds, 0 when none. Read without m_mutex: a load asks
    // from inside an enumeration, which holds the index's lock, and closing an index waits
    // for that lock under m_mutex.
    std::vector<std::atomic<uint64_t>> m_entryCounts;
    mutable std::mutex m_mutex;
    std::mutex m_callbackMutex;
    FileChangeCallback m_fileChangeCallback;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_shuttingDown{false};
    std::atomic<int> m_currentSearchVolume{-1};
};
