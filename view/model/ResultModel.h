#pragma once

#include "engine/QhvEngine.h"
#include "view/model/RefIndex.h"
#include "view/model/ResultFilter.h"
#include "view/model/ResultSorter.h"
#include "view/model/RowStore.h"
#include "view/model/ScanIndex.h"
#include "view/model/ThreadPool.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// One category chip: its key and the matches of the current query.
struct CategoryDesc {
    const char* key;
    int32_t count;
};

// The data core of the result view: the rows of the chosen drive (or of all drives), the
// worker thread that loads, patches, sorts and filters them, and the state painting and
// actions read. It knows no widgets; the view learns of new results through onInvalidate.
//
// Threads: the UI thread raises requests and reads under rowMutex(); the worker is the only
// writer of the rows, the pools and the sorted order, and takes rowMutex only to copy
// settings and to publish; library threads enter through OnFileChanged, which takes the
// request mutex alone. The two mutexes are never held together.
class ResultModel {
public:
    struct Options {
        std::chrono::milliseconds mergeWindow{25}; // requests within it make one job
        unsigned threads = 0;                      // for sorting and filtering; 0: all hardware threads
        size_t changeQueueLimit = 100000;          // more pending changes reload instead
        uint32_t rowCap = 8000000;                 // rows kept of one load
        // Once no change came for this long, what the changes left (rows of deleted files,
        // names of renamed ones) goes at a sixteenth of the store rather than a quarter; once
        // no job came for this long, what is kept for the next job goes (TrimSpares).
        std::chrono::milliseconds idleCompaction{2000};
        // Once no change came for this long, the index of rows by file goes too (4 bytes a
        // row); the next change makes it anew, about 35 ms for a million rows. A desktop
        // changes files every few seconds, so it is not made anew at each short rest.
        std::chrono::milliseconds idleReferences{60000};
    };

    enum class Job { Reload, Change, Resort, Refilter };

    // selectedDrive: a position in the engine's volumes, or -1 for all of them.
    ResultModel(std::shared_ptr<QhvEngine> engine, int selectedDrive, Options options);
    explicit ResultModel(std::shared_ptr<QhvEngine> engine, int selectedDrive = -1)
        : ResultModel(std::move(engine), selectedDrive, Options{}) {}
    ~ResultModel();
    ResultModel(const ResultModel&) = delete;
    ResultModel& operator=(const ResultModel&) = delete;

    // Called on the worker thread; set them before Start.
    std::function<void()> onInvalidate; // new results to paint
    std::function<void(Job)> onJob;     // a job has run

    // Listens to the engine's changes, starts the worker and requests the first load.
    void Start();

    // UI thread.
    // Reloads when the selected drive is neither loaded nor on its way, else refilters.
    // True when a reload was requested (the view then clears its preview).
    bool RestartSearch();
    void OnQueryChanged(std::u16string text);
    void OnQuerySubmitted() { RestartSearch(); }
    // Sorts by the column; the same column again flips the direction.
    void OnHeaderClicked(int column);
    void OnChipClicked(int chip);
    void RequestRefilter();
    void SetSelectedDrive(int drive) { m_selectedDrive.store(drive); }
    int selectedDrive() const { return m_selectedDrive.load(); }
    // Focuses the row at the position and takes its file (volume, reference, path): every
    // new list places the focus on that row again, and drops it once the row is not listed
    // or names another file. A rename of the file or a move of its folder takes the path along.
    void SetSelectedRow(int position);
    // Rows deleted by the user: gone from the list and the counts at once, tombstoned by the
    // worker.
    void MarkDeleted(std::span<const uint32_t> rows);
    // The same for the rows that stillSame (called with rowMutex held) accepts: an index read
    // before a reload or a compaction may name another file by now.
    void MarkDeleted(std::span<const uint32_t> rows, const std::function<bool(uint32_t row)>& stillSame);

    // Any thread: the engine's change callback.
    void OnFileChanged(const FileChangeInfo& change);

    // The worker's jobs. Without Start, the one thread that calls them is the worker.
    void LoadVolumeRows(int volume, uint64_t generation);
    void ApplyFileChanges(std::vector<FileChangeInfo> batch);
    void SortResults();
    void ApplyFilter();
    // Once the list rests, what is kept for the next job goes back: while every name matches,
    // the filter's byte per row; the list the filter wrote before the one shown, to write the
    // next one into; the sort's work array; the scan index's unit bitmaps (made again once
    // typing starts). A list of every row but the tombstones (after a deletion, a copy of the
    // order) gives way to the order without them.
    void TrimSpares();
    void NoteMemoryFigures() {
        m_filterBytes = m_filter.memoryBytes() + m_filterOut.list.mappedBytes();
        m_indexBytes = m_index.memoryBytes();
    }
    bool HoldsSpares() const {
        return m_filter.holdsSpare() || m_filterOut.list.mappedBytes() > 0 || m_sorter.holdsScratch() ||
               m_index.holdsUnitRows();
    }
    // Typing began after a rest (the list shown is of a query that reads names): the scan
    // index's unit bitmaps are made again, for the next keys. True when it made them.
    bool MakeUnitRowsIfTyping();
    bool RowLess(uint32_t a, uint32_t b) const;

    // Read with rowMutex() held.
    std::mutex& rowMutex() const { return m_rowMutex; }
    const RowStore& store() const { return m_store; }
    std::span<const uint32_t> visible() const {
        const PodArray<uint32_t>& list = m_visibleIsOrder ? m_order : m_visible;
        return {list.data(), list.size()};
    }
    std::u16string RowName(uint32_t row) const {
        return row < m_store.rowCount() ? m_store.NameText(row) : std::u16string();
    }
    std::u16string RowDirectory(uint32_t row) const { return m_store.RowDirectory(row); }
    std::u16string GetFullPath(uint32_t row) const { return m_store.GetFullPath(row); }
    // The focused row while it is listed and still the file chosen, else -1 or null.
    int32_t ListedFocusedRow() const;
    const RowRecord* GetSelectedResult() const;
    // Changes whenever row indices stop naming the rows they named (a reload, a compaction).
    uint64_t storeEpoch() const { return m_storeEpoch; }
    // Rises whenever applied changes touched the focused file (changed it, renamed or moved
    // it, deleted it): what was shown of it is out of date.
    uint64_t focusTouches() const { return m_focusTouches; }
    int32_t focusedPosition() const { return m_focusedPosition; }
    int32_t focusedRow() const { return m_focusedRow; }
    int32_t resultCount() const { return m_resultCount; }
    // Entries the row cap keeps out of the list: past it a load only counts them, and a new
    // file stays out too (and a left-out file deleted is one less).
    uint64_t leftOut() const { return m_leftOut; }
    double elapsedMs() const { return m_elapsedMs; }
    const std::array<CategoryDesc, kChipCount>& categories() const { return m_categories; }
    const std::u16string& query() const { return m_query; }
    int categoryFilter() const { return m_categoryFilter; }
    int sortColumn() const { return m_sortColumn; }
    bool sortAscending() const { return m_sortAscending; }

    // Without a lock.
    bool busy() const { return m_busy.load(); }
    int currentVolume() const { return m_currentVolume.load(); }
    uint64_t generation() const { return m_generation.load(); }
    const std::vector<VolumeInfo>& drives() const { return m_drives; }
    const std::shared_ptr<QhvEngine>& engine() const { return m_engine; }
    // Of the changes OnFileChanged has taken so far, how many the published list reflects
    // (the first n, in the order they came).
    uint64_t changesListed() const { return m_changesListed.load(); }
    unsigned threadCount() const { return m_pool.size(); }
    // The sorted order of every row (tombstones left out once the list rested while it listed
    // every row): the worker's own, read only where no worker runs.
    std::span<const uint32_t> order() const { return {m_order.data(), m_order.size()}; }
    // The filter's bytes, with the list it keeps to write the next one into, and the scan
    // index's, as the worker last left them (after a filter, and once the list rests).
    size_t filterMemoryBytes() const { return m_filterBytes; }
    size_t indexMemoryBytes() const { return m_indexBytes; }
    // The bytes of the worker's arrays beside the rows (order, lists, filter, sorter, scan and
    // reference indexes), as it last left them (after a job, and once the list rests).
    size_t memoryBytes() const { return m_memoryBytes; }

private:
    struct LoadContext;

    void WorkerLoop();
    void AppendRow(LoadContext& load, SearchEvent event, const QhvFileInfo* record, QH_ERROR_CODE error);
    void ReserveLoad(LoadContext& load);
    bool ApplyFileChange(const FileChangeInfo& change, std::vector<uint32_t>& touched, bool& folderMoved);
    void AddOrUpdateRow(const FileChangeInfo& change, std::u16string_view name, std::u16string_view folder,
                        std::vector<uint32_t>& touched, bool& folderMoved);
    bool InMovedFolder(const FileChangeInfo& change, std::u16string_view folder) const;
    // The folder entry of the folder the change renames, whose text was text (with its '/'):
    // the one found by the text, unless another folder was moved there in the same batch
    // (see m_folderMoves); kNone when this folder has none.
    uint32_t FolderEntryOf(const FileChangeInfo& change, std::u16string_view text) const;
    // Whether a live row of the folder (volume, reference) stands at the path.
    bool FolderRowAt(uint8_t volume, uint64_t reference, std::u16string_view path) const;
    // After a job: only the folders moved in the last batch of each volume may still matter.
    void ForgetFolderMoves(const std::vector<FileChangeInfo>& batch);
    void LogLeftOut(uint64_t count) const;
    void ApplyPendingTombstones();
    // Makes the index a load left for after its rows were shown.
    void BuildDeferredIndex();
    // idle: changes have stopped, so less is let stay. True when it compacted.
    bool CompactIfWorthIt(bool idle = false);
    void Invalidate();
    std::u16string_view VolumeRoot(int volume) const;
    // With rowMutex held, after the list changed: the focused row's place in it (tried at
    // hint first); no focus when it is not listed or no longer the file chosen.
    void FollowFocus(int32_t hint);
    bool IsChosenFile(uint32_t row) const;
    // With rowMutex held: the published list as a list of its own, to be changed in place.
    PodArray<uint32_t>& OwnVisible();
    // Worker, before it changes m_order: the list painting reads stops being the order.
    void UnshareOrder();
    // Worker, at rest: the list shown is every row of the order but its tombstones.
    bool ShowsOrderLessTombstones();
    // Worker, without rowMutex: sets memoryBytes(), then the filter's and the index's figures.
    void NoteMemory();

    std::shared_ptr<QhvEngine> m_engine;
    Options m_options;
    std::vector<VolumeInfo> m_drives;
    ThreadPool m_pool;

    // Guarded by m_rowMutex: what painting reads, and the settings of the jobs.
    mutable std::mutex m_rowMutex;
    RowStore m_store;
    PodArray<uint32_t> m_visible;
    // The list is every row of m_order, in order, and m_visible is empty: while everything
    // is listed the order is not held twice. The worker changes m_order only after
    // clearing it (UnshareOrder), so painting never reads an order being changed.
    bool m_visibleIsOrder = false;
    std::array<CategoryDesc, kChipCount> m_categories;
    std::u16string m_query;
    int m_categoryFilter = 0;
    int m_sortColumn = kSortName;
    bool m_sortAscending = true;
    int32_t m_focusedPosition = -1;
    int32_t m_focusedRow = -1;
    uint16_t m_focusedVolume = 0;
    uint64_t m_focusedReference = 0;
    std::u16string m_focusedPath;
    uint64_t m_focusTouches = 0;
    int32_t m_resultCount = 0;
    uint64_t m_leftOut = 0;
    double m_elapsedMs = 0;
    std::vector<uint32_t> m_pendingTombstones;
    uint64_t m_storeEpoch = 0;

    // The worker's own.
    PodArray<uint32_t> m_order;
    ResultSorter m_sorter;
    ResultFilter m_filter;
    RefIndex m_refIndex;
    // Folders that trade names (exchanged, swapped through a third name, rotated) are reported
    // renamed one by one in one batch of the library's, in an order in which a new name may
    // still be held by a folder about to leave it. The folder there gives way to the one moved
    // in (DirectoryPool::Move); when the rename of the folder that held the name comes, its
    // old text finds the folder moved in, which is not its own: its own is the one that gave
    // way, if any. Keyed by the folder entry moved, for the batch it was moved in.
    struct FolderMove {
        uint64_t reference; // of the folder moved
        uint64_t batch;
        uint32_t gaveWay; // folder entry that gave way, or DirectoryPool::kNone
        uint8_t volume;
    };
    std::unordered_map<uint32_t, FolderMove> m_folderMoves;
    ScanIndex m_index;
    bool m_indexDeferred = false; // the index is not made yet for the loaded rows
    bool m_leftOutLogged = false; // the log told of entries past the cap since the last load
    // Per volume: the library's change batches the loaded rows hold; a change of one of
    // them is not applied again.
    std::vector<uint64_t> m_heldBatches;
    // Rows changed since the last filter (the index and the filter's matches are as of
    // m_dirtySince, when there were m_rowsAtDirtySince rows).
    std::vector<uint32_t> m_dirtyRows;
    uint64_t m_dirtySince = 0;
    uint32_t m_rowsAtDirtySince = 0;
    FilterOutput m_filterOut;
    std::atomic<size_t> m_filterBytes{0};
    std::atomic<size_t> m_indexBytes{0};
    std::atomic<size_t> m_memoryBytes{0};
    uint64_t m_storeVersion = 1; // any change of the rows: the filter's matches
    uint64_t m_keysVersion = 1;  // rows added or their sort keys changed: the sorted orders
    std::chrono::steady_clock::time_point m_lastChange; // of the last change job
    struct Published {
        std::u16string query;
        int categoryFilter = -1;
        uint64_t storeVersion = 0;
        uint64_t orderStamp = 0;
        bool ascending = true;
        bool allOfOrder = false;
    } m_published;

    // Guarded by m_requestMutex.
    std::mutex m_requestMutex;
    std::condition_variable m_requestCondition;
    bool m_workerStop = false;
    bool m_compactWhenIdle = false; // worker: changes were applied since the store was last looked at idle
    bool m_reloadRequested = false;
    bool m_resortRequested = false;
    bool m_refilterRequested = false;
    int m_requestedVolume = -1;
    std::vector<FileChangeInfo> m_changes; // oldest first
    // While another drive loads, the loaded rows' changes queued before that load began:
    // applied first if the user comes back before it is in, let go once it is.
    std::vector<FileChangeInfo> m_heldChanges;
    uint64_t m_changesTaken = 0;

    std::atomic<uint64_t> m_changesListed{0};
    std::atomic<uint64_t> m_generation{0};
    std::atomic<int> m_currentVolume{-2};
    int m_lastRequestedVolume = -2; // UI thread
    std::atomic<int> m_selectedDrive{-1};
    std::atomic<bool> m_busy{false};
    // The loaded rows missed a change (the queue overflowed): coming back to them reloads.
    // Cleared when a load is published.
    std::atomic<bool> m_loadedStale{false};
    std::thread m_worker;
};
