#include "view/model/ResultModel.h"

#include "engine/Categories.h"
#include "platform/Log.h"
#include "platform/Numbers.h"
#include "platform/ThreadAltStack.h"
#include "platform/Utf.h"
#include "view/model/FaultAhead.h"
#include "view/model/TextMatch.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <unordered_set>

namespace {

// Into a list about to be read: its pages are faulted in at once, not one by one.
void CopyOrder(const PodArray<uint32_t>& from, PodArray<uint32_t>& to) {
    to.resize_uninitialized(from.size());
    if (!from.empty()) std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
}

constexpr const char* kChipKeys[kChipCount] = {"all",    "images", "documents", "code",
                                               "videos", "audio",  "archives",  "folders"};

static_assert(kCategoryCount <= 8, "a row holds its category in 3 bits");

// A row holds a volume position in 8 bits: one it cannot hold is no volume.
uint8_t RowVolume(int volume) {
    return volume >= 0 && volume < kNoVolume ? static_cast<uint8_t>(volume) : kNoVolume;
}

// Whether rows of volumes (a volume, -1 for all of them) hold files of volume.
bool Covers(int volumes, int volume) {
    return volumes == -1 || (volumes >= 0 && volumes == volume);
}

// Adjacent changes that say the same thing once more.
bool SameChange(const FileChangeInfo& a, const FileChangeInfo& b) {
    return a.volumeIndex == b.volumeIndex && a.fileReference == b.fileReference && a.reason == b.reason &&
           a.path == b.path && a.oldPath == b.oldPath;
}

} // namespace

struct ResultModel::LoadContext {
    RowStore store;
    uint64_t generation = 0;
    int volume = -1;
    // The folder of the previous record, its entry and whether it is a system folder:
    // records come folder by folder, so most need neither hashing nor prefix tests.
    std::u16string lastFolder;
    int lastVolume = -2;
    const void* lastFolderTag = nullptr;
    uint32_t lastDirectory = 0;
    bool lastSystem = false;
    // What the store this load replaces holds: the size to expect when the index does not
    // say, and the shares of names and folders per row.
    RowStore::LoadSize previous;
    bool reserved = false;
    // Per volume: the library's change batches the records hold (SearchEvent::ChangesHeld).
    std::vector<uint64_t> held;
    uint64_t leftOut = 0; // records past the row cap, read and counted only
    // Where the records of the volume now coming began, for when they come again
    // (SearchEvent::VolumeRestarted).
    int markedVolume = -2;
    RowStore::LoadMark volumeStart;
    uint64_t leftOutBefore = 0;
    // Last, so that it stops before the store goes.
    FaultAhead faultAhead;
};

ResultModel::ResultModel(std::shared_ptr<QhvEngine> engine, int selectedDrive, Options options)
    : m_engine(std::move(engine)), m_options(options), m_pool(options.threads) {
    for (int i = 0; i < kChipCount; ++i) m_categories[i] = {kChipKeys[i], 0};
    if (m_engine && m_engine->IsOpen()) m_drives = m_engine->volumes();
    m_selectedDrive.store(selectedDrive);
}

ResultModel::~ResultModel() {
    // No change may reach this object once it starts going away.
    if (m_engine) m_engine->SetFileChangeCallback({});
    {
        std::lock_guard lock(m_requestMutex);
        m_workerStop = true;
        ++m_generation;
    }
    if (m_engine) m_engine->BeginShutdown();
    m_requestCondition.notify_all();
    if (m_worker.joinable()) m_worker.join();
}

void ResultModel::Start() {
    if (m_engine)
        m_engine->SetFileChangeCallback([this](const FileChangeInfo& change) { OnFileChanged(change); });
    m_worker = std::thread([this] {
        platform::ThreadAltStack altStack; // a stack overflow still reaches the crash handler
        WorkerLoop();
    });
    RestartSearch();
}

void ResultModel::Invalidate() {
    if (onInvalidate) onInvalidate();
}

std::u16string_view ResultModel::VolumeRoot(int volume) const {
    if (volume >= 0 && volume < static_cast<int>(m_drives.size())) return m_drives[volume].path;
    return {};
}

// ---- Requests (UI thread)

bool ResultModel::RestartSearch() {
    const int s = m_selectedDrive.load();
    if (s == m_lastRequestedVolume) {
        RequestRefilter();
        return false;
    }
    if (s == m_currentVolume.load() && !m_loadedStale.load()) {
        // Back to the loaded drive while another one loads: that load is dropped, and the
        // changes held for these rows go first.
        {
            std::lock_guard lock(m_requestMutex);
            m_reloadRequested = false;
            m_requestedVolume = s;
            m_refilterRequested = true;
            m_changes.insert(m_changes.begin(), std::make_move_iterator(m_heldChanges.begin()),
                             std::make_move_iterator(m_heldChanges.end()));
            m_heldChanges.clear();
        }
        bool cancelled = false;
        {
            std::lock_guard lock(m_rowMutex);
            // The loaded volume is published under rowMutex, so the load cannot finish
            // unseen between this test and the new generation.
            if (m_currentVolume.load() == s && !m_loadedStale.load()) {
                ++m_generation;
                cancelled = true;
            }
        }
        if (cancelled) {
            m_lastRequestedVolume = s;
            if (m_engine) m_engine->RequestStop();
            m_requestCondition.notify_all();
            return false;
        }
    }
    m_lastRequestedVolume = s;
    {
        std::lock_guard lock(m_requestMutex);
        m_requestedVolume = s;
        m_reloadRequested = true;
        ++m_generation;
    }
    if (m_engine) m_engine->RequestStop();
    {
        std::lock_guard lock(m_rowMutex);
        m_focusedPosition = -1;
        m_focusedRow = -1;
    }
    m_requestCondition.notify_all();
    return true;
}

void ResultModel::RequestRefilter() {
    {
        std::lock_guard lock(m_requestMutex);
        m_refilterRequested = true;
    }
    m_requestCondition.notify_all();
}

void ResultModel::OnQueryChanged(std::u16string text) {
    {
        std::lock_guard lock(m_rowMutex);
        m_query = std::move(text);
    }
    RequestRefilter();
}

void ResultModel::OnHeaderClicked(int column) {
    {
        std::lock_guard lock(m_rowMutex);
        if (column == m_sortColumn) {
            m_sortAscending = !m_sortAscending;
        } else {
            m_sortColumn = column;
            m_sortAscending = true;
        }
    }
    {
        std::lock_guard lock(m_requestMutex);
        m_resortRequested = true;
    }
    m_requestCondition.notify_all();
}

void ResultModel::OnChipClicked(int chip) {
    {
        std::lock_guard lock(m_rowMutex);
        m_categoryFilter = chip;
    }
    RequestRefilter();
}

void ResultModel::SetSelectedRow(int position) {
    std::lock_guard lock(m_rowMutex);
    m_focusedPosition = -1;
    m_focusedRow = -1;
    const auto shown = visible();
    if (position < 0 || static_cast<size_t>(position) >= shown.size()) return;
    const uint32_t row = shown[position];
    if (row >= m_store.rowCount() || m_store.rows[row].deleted) return;
    m_focusedPosition = position;
    m_focusedRow = static_cast<int32_t>(row);
    m_focusedVolume = m_store.rows[row].volumeIndex;
    m_focusedReference = m_store.FileReferenceOf(row);
    m_focusedPath = m_store.GetFullPath(row);
}

bool ResultModel::IsChosenFile(uint32_t row) const {
    if (row >= m_store.rowCount()) return false;
    const RowRecord& record = m_store.rows[row];
    return !record.deleted && record.volumeIndex == m_focusedVolume &&
           m_store.FileReferenceOf(row) == m_focusedReference && m_store.FullPathEquals(row, m_focusedPath);
}

int32_t ResultModel::ListedFocusedRow() const {
    const auto shown = visible();
    if (m_focusedRow < 0 || m_focusedPosition < 0 || static_cast<size_t>(m_focusedPosition) >= shown.size())
        return -1;
    const uint32_t row = shown[m_focusedPosition];
    return row == static_cast<uint32_t>(m_focusedRow) && IsChosenFile(row) ? m_focusedRow : -1;
}

const RowRecord* ResultModel::GetSelectedResult() const {
    const int32_t row = ListedFocusedRow();
    return row >= 0 ? &m_store.rows[row] : nullptr;
}

void ResultModel::FollowFocus(int32_t hint) {
    if (m_focusedRow >= 0 && IsChosenFile(static_cast<uint32_t>(m_focusedRow))) {
        const uint32_t row = static_cast<uint32_t>(m_focusedRow);
        const auto shown = visible();
        if (hint >= 0 && static_cast<size_t>(hint) < shown.size() && shown[hint] == row) {
            m_focusedPosition = hint;
            return;
        }
        // Focused while the list was made: the row's place is found anew.
        const auto found = std::find(shown.begin(), shown.end(), row);
        if (found != shown.end()) {
            m_focusedPosition = static_cast<int32_t>(found - shown.begin());
            return;
        }
    }
    m_focusedPosition = -1;
    m_focusedRow = -1;
}

void ResultModel::MarkDeleted(std::span<const uint32_t> rows) {
    MarkDeleted(rows, {});
}

void ResultModel::MarkDeleted(std::span<const uint32_t> rows,
                              const std::function<bool(uint32_t row)>& stillSame) {
    {
        std::lock_guard lock(m_rowMutex);
        std::unordered_set<uint32_t> gone;
        for (uint32_t r : rows) {
            if (r >= m_store.rowCount() || m_store.rows[r].deleted) continue;
            if (stillSame && !stillSame(r)) continue;
            if (std::find(m_pendingTombstones.begin(), m_pendingTombstones.end(), r) !=
                m_pendingTombstones.end())
                continue;
            m_pendingTombstones.push_back(r);
            gone.insert(r);
        }
        if (!gone.empty()) {
            PodArray<uint32_t>& list = OwnVisible();
            size_t out = 0;
            int32_t hint = -1;
            for (size_t i = 0; i < list.size(); ++i) {
                const uint32_t r = list[i];
                if (gone.count(r)) {
                    const uint8_t category = m_store.rows[r].category;
                    --m_categories[0].count;
                    if (category < 7) --m_categories[category + 1].count;
                    continue;
                }
                if (static_cast<int64_t>(i) == m_focusedPosition) hint = static_cast<int32_t>(out);
                list[out++] = r;
            }
            list.resize_uninitialized(out);
            m_resultCount = static_cast<int32_t>(out);
            FollowFocus(hint);
        }
    }
    RequestRefilter();
}

// ---- Changes (library threads)

void ResultModel::OnFileChanged(const FileChangeInfo& change) {
    if (platform::DebugLogEnabled()) {
        std::u16string line = u"[QHV][View] OnFileChanged volIdx=";
        line += platform::FormatIntW(change.volumeIndex);
        line += u" reason=";
        line += platform::FormatIntW(change.reason);
        line += u" path=";
        line += change.path;
        line += u"\n";
        platform::DebugLog(line);
    }
    // The loaded rows stay until another drive's are in, and the user may come back to them
    // before: their changes are queued too.
    const int selected = m_selectedDrive.load();
    const bool wanted = Covers(selected, change.volumeIndex);
    if (!wanted && !Covers(m_currentVolume.load(), change.volumeIndex)) return;

    bool overflow = false, first = false;
    {
        std::lock_guard lock(m_requestMutex);
        if (m_workerStop) return;
        ++m_changesTaken;
        first = m_changes.empty();
        if (!m_changes.empty() && SameChange(m_changes.back(), change)) {
            platform::DebugLog(std::string_view(
                "[QHV][View] OnFileChanged DEDUP \xE2\x80\x94 same fileRef+reason already queued\n"));
            m_changes.back() = change;
        } else if (m_changes.size() < m_options.changeQueueLimit) {
            m_changes.push_back(change);
        } else {
            // Full: the loaded rows miss changes now. Those queued only for them go first, so
            // the chosen drive is not read again for another drive's changes.
            m_loadedStale = true;
            std::erase_if(m_changes,
                          [&](const FileChangeInfo& c) { return !Covers(selected, c.volumeIndex); });
            if (!wanted) {
            } else if (m_changes.size() < m_options.changeQueueLimit) {
                m_changes.push_back(change);
            } else {
                // Too many to patch in: read the drive again instead.
                std::vector<FileChangeInfo>().swap(m_changes);
                m_reloadRequested = true;
                ++m_generation;
                overflow = true;
            }
        }
    }
    if (overflow) {
        platform::DebugLog(std::string_view("[QHV][View] change queue full, reloading\n"));
        if (m_engine) m_engine->RequestStop();
    }
    // Only a worker with nothing to do waits for a change; one that merges waits out its
    // window, one at work looks at the queue before it waits. Waking it for every change
    // of a stream costs the library's thread a system call each.
    if (first || overflow) m_requestCondition.notify_all();
}

// ---- Worker

void ResultModel::WorkerLoop() {
    std::unique_lock lock(m_requestMutex);
    for (;;) {
        auto pending = [&] {
            return m_reloadRequested || m_resortRequested || m_refilterRequested || !m_changes.empty();
        };
        while (!pending()) {
            if (m_workerStop) return;
            const bool spares = m_compactWhenIdle || HoldsSpares();
            if (!spares && !m_refIndex.built()) {
                m_requestCondition.wait(lock);
                continue;
            }
            // The spares go after a short rest, the reference index after a long quiet.
            const auto until = spares ? std::chrono::steady_clock::now() + m_options.idleCompaction
                                      : m_lastChange + m_options.idleReferences;
            if (m_requestCondition.wait_until(lock, until, [&] { return pending() || m_workerStop; }))
                continue;
            const bool compact = m_compactWhenIdle;
            m_compactWhenIdle = false;
            lock.unlock();
            if (spares) {
                TrimSpares();
                if (compact && CompactIfWorthIt(true)) {
                    malloc_trim(0); // what the old store and its indexes held goes back to the system
                    Invalidate();
                }
            } else {
                m_refIndex.Reset();
            }
            NoteMemory();
            lock.lock();
        }
        if (m_workerStop) return;
        // Merge what arrives in the next moments into one job; being woken does not end it. A
        // load while no rows were ever shown (the program's first) has nothing to wait for.
        const bool merge = !(m_reloadRequested && m_currentVolume.load() == -2);
        const auto deadline = std::chrono::steady_clock::now() + m_options.mergeWindow;
        while (merge && !m_workerStop && std::chrono::steady_clock::now() < deadline)
            m_requestCondition.wait_until(lock, deadline);
        if (m_workerStop) return;

        const bool reload = m_reloadRequested, resort = m_resortRequested, refilter = m_refilterRequested;
        const int volume = m_requestedVolume;
        const uint64_t generation = m_generation.load();
        const uint64_t changesTaken = m_changesTaken;
        std::vector<FileChangeInfo> changes;
        if (reload) {
            // The load reads the index, which already holds the changes queued so far; the
            // loaded rows' changes are held while the load may still be dropped for them.
            const int loaded = m_currentVolume.load();
            if (loaded == volume) {
                // Read again: should this load be dropped, so are the rows on return.
                if (!m_changes.empty() || !m_heldChanges.empty()) m_loadedStale = true;
                std::vector<FileChangeInfo>().swap(m_heldChanges);
            } else {
                for (FileChangeInfo& c : m_changes)
                    if (Covers(loaded, c.volumeIndex)) m_heldChanges.push_back(std::move(c));
                if (m_heldChanges.size() > m_options.changeQueueLimit) {
                    std::vector<FileChangeInfo>().swap(m_heldChanges);
                    m_loadedStale = true;
                }
            }
            m_changes.clear();
        } else {
            changes.swap(m_changes);
        }
        m_reloadRequested = m_resortRequested = m_refilterRequested = false;
        lock.unlock();

        ApplyPendingTombstones();
        if (!reload) CompactIfWorthIt();
        Job job;
        bool published = false;
        if (reload) {
            job = Job::Reload;
            m_busy = true;
            Invalidate();
            const uint64_t epoch = m_storeEpoch; // the worker is its only writer
            LoadVolumeRows(volume, generation);
            published = m_storeEpoch != epoch;
            m_busy = false;
        } else if (!changes.empty()) {
            job = Job::Change;
            m_busy = true;
            ApplyFileChanges(std::move(changes));
            m_busy = false;
            m_compactWhenIdle = true;
            m_lastChange = std::chrono::steady_clock::now();
        } else if (resort) {
            job = Job::Resort;
            SortResults();
            ApplyFilter();
        } else {
            job = Job::Refilter;
            ApplyFilter();
        }
        // A reload that was left for a newer one listed nothing.
        if (!reload || published) m_changesListed = changesTaken;
        NoteMemory();
        Invalidate();
        if (onJob) onJob(job);
        lock.lock();
        if (published) std::vector<FileChangeInfo>().swap(m_heldChanges);
        // A load left for the loaded rows sorted and filtered nothing: what it took waits for
        // the next job, unless a newer load serves it.
        if (reload && !published && !m_reloadRequested) {
            m_resortRequested = m_resortRequested || resort;
            m_refilterRequested = m_refilterRequested || refilter;
        }
        // Made between two keys, when no other job waits.
        if (job == Job::Refilter && !pending() && !m_workerStop) {
            lock.unlock();
            MakeUnitRowsIfTyping();
            lock.lock();
        }
    }
}

void ResultModel::LoadVolumeRows(int volume, uint64_t generation) {
    const auto start = std::chrono::steady_clock::now();
    LoadContext load;
    load.generation = generation;
    load.volume = volume;
    load.held.assign(m_drives.size(), 0);
    // Without a library the store is replaced by an empty one, so the list shows nothing.
    const bool library = m_engine && m_engine->IsOpen();
    if (library) {
        load.store.rows.reserve(65536);
        load.store.nameBytes.reserve(1048576);
        load.previous = m_store.loadSize();
        m_engine->Search(u"", volume,
                         [this, &load](SearchEvent event, const QhvFileInfo* record, QH_ERROR_CODE error) {
                             AppendRow(load, event, record, error);
                         });
        if (m_generation.load() != generation) return;
    }
    load.faultAhead.Stop();
    load.store.FinishLoad();
    const auto loaded = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(m_rowMutex);
        if (m_generation.load() != generation) return;
        std::swap(m_store, load.store);
        ++m_storeEpoch;
        m_visible.clear();
        m_visibleIsOrder = false;
        m_pendingTombstones.clear();
        m_focusedPosition = -1;
        // Row numbers of the old store mean nothing in the new one.
        m_focusedRow = -1;
        m_resultCount = 0;
        m_currentVolume = volume;
        m_loadedStale = false;
        m_leftOut = load.leftOut;
    }
    m_leftOutLogged = load.leftOut > 0;
    if (m_leftOutLogged) LogLeftOut(load.leftOut);
    load.store = RowStore(); // the old rows go now, not at the end of the job
    m_heldBatches = std::move(load.held);
    m_folderMoves.clear();
    m_order.clear();
    m_sorter.Reset();
    m_filter.Reset();
    m_refIndex.Reset();
    // Listing every row needs no index: then it is made once the rows are shown.
    m_indexDeferred = true;
    m_dirtyRows.clear();
    ++m_storeVersion;
    ++m_keysVersion;
    SortResults();
    const auto sorted = std::chrono::steady_clock::now();
    ApplyFilter();
    const auto end = std::chrono::steady_clock::now();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(end - start).count();
    {
        std::lock_guard lock(m_rowMutex);
        m_elapsedMs = library ? static_cast<double>(micros) / 1000.0 : 0; // nothing was loaded
    }
    Invalidate();
    const bool indexLater = m_indexDeferred;
    BuildDeferredIndex();
    // The records came through the heap one by one: what they left free stays with the
    // arenas of this thread and the library's otherwise.
    malloc_trim(0);
    if (platform::DebugLogEnabled()) {
        auto ms = [](auto from, auto to) {
            return platform::FormatFixed(std::chrono::duration<double, std::milli>(to - from).count(), 1);
        };
        const auto indexed = std::chrono::steady_clock::now();
        platform::DebugLog("[QHV][View] loaded " + platform::FormatInt(m_store.rowCount()) +
                           " rows: records " + ms(start, loaded) + " ms, sort " + ms(loaded, sorted) +
                           " ms, filter " + ms(sorted, end) + " ms" +
                           (indexLater ? ", then index " + ms(end, indexed) + " ms" : std::string()));
    }
}

bool ResultModel::MakeUnitRowsIfTyping() {
    if (m_indexDeferred || m_index.holdsUnitRows() || ResultFilter::MatchesEveryName(m_published.query))
        return false;
    m_index.BuildUnitRows(m_store, m_pool);
    NoteMemory();
    return true;
}

void ResultModel::BuildDeferredIndex() {
    if (!m_indexDeferred) return;
    m_index.Build(m_store, m_pool);
    m_indexDeferred = false;
}

void ResultModel::AppendRow(LoadContext& load, SearchEvent event, const QhvFileInfo* record, QH_ERROR_CODE) {
    if (event != SearchEvent::Found || !record ||
        m_generation.load(std::memory_order_relaxed) != load.generation) {
        if (event == SearchEvent::ChangesHeld && record && record->volumeIndex >= 0 &&
            static_cast<size_t>(record->volumeIndex) < load.held.size())
            load.held[record->volumeIndex] = record->changesHeld;
        if (event == SearchEvent::VolumeRestarted && record && record->volumeIndex == load.markedVolume) {
            load.store.DropLoadedSince(load.volumeStart);
            load.leftOut = load.leftOutBefore;
            load.markedVolume = load.lastVolume = -2;
            load.lastFolderTag = nullptr;
        }
        return;
    }
    RowStore& store = load.store;

    // A record tagged as the previous one's folder is in it: nothing to compare.
    if (!record->folderTag || record->folderTag != load.lastFolderTag ||
        record->volumeIndex != load.lastVolume) {
        const std::u16string_view folder = FolderOfPath(record->path, record->name);
        if (record->volumeIndex != load.lastVolume || !SameText(folder, load.lastFolder)) {
            if (record->volumeIndex != load.markedVolume) {
                load.markedVolume = record->volumeIndex;
                load.volumeStart = store.MarkLoad();
                load.leftOutBefore = load.leftOut;
            }
            // System folders are whole folders: every entry of one folder shares the verdict.
            load.lastSystem = IsSystemPath(record->path, VolumeRoot(record->volumeIndex));
            // Growing may move the folders' arrays under the threads that fault them in.
            if (!load.lastSystem && load.faultAhead.running() && !store.directories.Fits(folder.size()))
                load.faultAhead.Stop();
            // Past the cap a folder is not kept: its records are only counted.
            load.lastDirectory = load.lastSystem || store.rowCount() >= m_options.rowCap
                                     ? 0
                                     : store.directories.Intern(folder);
            load.lastFolder.assign(folder);
            load.lastVolume = record->volumeIndex;
        }
        load.lastFolderTag = record->folderTag;
    }
    if (load.lastSystem) return;
    if (store.rowCount() >= m_options.rowCap) [[unlikely]] {
        ++load.leftOut;
        return;
    }
    if (!load.reserved) ReserveLoad(load);
    // Growing may move the arrays under the threads that fault them in.
    if (load.faultAhead.running() && !store.FitsLoaded(record->name.size())) load.faultAhead.Stop();

    RowRecord row;
    row.isDirectory = record->isDirectory ? 1 : 0;
    row.lastWriteTime = record->lastWriteTime;
    row.volumeIndex = RowVolume(record->volumeIndex);
    row.category = static_cast<uint8_t>(FileCategoryIndex(record->name, record->isDirectory));
    const uint32_t index = store.AppendLoaded(row, record->name, load.lastDirectory);
    store.SetSize(index, record->size);
    store.SetFileReference(index, record->fileReference);
}

// Room for every row the load is expected to bring, faulted in ahead of it. A user's disk
// has per row about 19 bytes of one-byte names, 0.6 units of other names, 0.07 folders and
// 0.8 units of folder components; a little more is taken (or more of what the last load
// held per row), as FinishLoad gives back what is left over. A name past the room ends
// the faulting ahead, not the load.
void ResultModel::ReserveLoad(LoadContext& load) {
    load.reserved = true;
    const size_t indexed = m_engine ? static_cast<size_t>(m_engine->IndexEntryCount(load.volume)) : 0;
    const size_t rows = std::min<size_t>(indexed ? indexed : load.previous.rows, m_options.rowCap);
    // Below this the faults cost little and a thread would cost more.
    if (rows < 65536) return;
    const RowStore::LoadSize& last = load.previous;
    // Per 16 rows: the default, or what the last load had and a sixteenth more.
    auto per16 = [&](size_t fallback, size_t lastTotal) {
        const size_t had = last.rows >= 65536 ? lastTotal * 17 / last.rows : 0;
        return rows * std::max(fallback, had) / 16;
    };
    RowStore::LoadSize size;
    size.rows = rows;
    size.nameBytes = per16(22 * 16, last.nameBytes);
    size.wideUnits = per16(16, last.wideUnits);
    size.folders = per16(2, last.folders);
    size.folderUnits = per16(16, last.folderUnits);
    load.store.ReserveLoad(size);
    // The first sort's work array too, once the rows' and names' room is done; not while
    // older rows are still held, which would raise a reload's peak by all of it.
    std::vector<std::span<std::byte>> later;
    if (last.rows == 0) {
        m_sorter.ReserveScratch(rows);
        later.push_back(m_sorter.ScratchRoom());
    }
    load.faultAhead.Start(load.store.LoadRoom(), std::move(later));
}

void ResultModel::ApplyPendingTombstones() {
    std::lock_guard lock(m_rowMutex);
    if (m_pendingTombstones.empty()) return;
    for (uint32_t r : m_pendingTombstones) {
        if (r < m_store.rowCount() && !m_store.rows[r].deleted) {
            m_store.rows[r].deleted = 1;
            ++m_store.tombstones;
            m_dirtyRows.push_back(r);
        }
    }
    m_pendingTombstones.clear();
    ++m_storeVersion;
}

void ResultModel::ApplyFileChanges(std::vector<FileChangeInfo> batch) {
    if (batch.empty()) return;
    if (!m_refIndex.built()) m_refIndex.Build(m_store, m_pool);
    std::vector<uint32_t> touched;
    bool folderMoved = false;
    int column;
    bool ascending;
    {
        std::lock_guard lock(m_rowMutex);
        const size_t dirtyBefore = m_dirtyRows.size();
        // The focused file keeps the focus when its row is renamed or its folder moved; a row
        // that was a tombstone meanwhile names another file, if any.
        const uint32_t focused = static_cast<uint32_t>(m_focusedRow);
        const bool chosen = m_focusedRow >= 0 && IsChosenFile(focused);
        bool gone = false;
        for (const FileChangeInfo& change : batch) {
            ApplyFileChange(change, touched, folderMoved);
            gone = gone || (chosen && m_store.rows[focused].deleted);
        }
        ForgetFolderMoves(batch);
        bool moved = false;
        if (chosen && !gone && !m_store.FullPathEquals(focused, m_focusedPath)) {
            m_focusedPath = m_store.GetFullPath(focused);
            moved = true;
        }
        if (m_focusedRow >= 0) {
            const auto dirty = m_dirtyRows.begin() + static_cast<ptrdiff_t>(dirtyBefore);
            if (moved || !IsChosenFile(focused) ||
                std::find(touched.begin(), touched.end(), focused) != touched.end() ||
                std::find(dirty, m_dirtyRows.end(), focused) != m_dirtyRows.end())
                ++m_focusTouches;
        }
        ++m_storeVersion;
        column = m_sortColumn;
        ascending = m_sortAscending;
    }
    m_refIndex.Settle(m_store);
    if (!touched.empty() || folderMoved || m_sorter.rows() != m_store.rowCount()) {
        ++m_keysVersion;
        if (folderMoved && m_sorter.column() == kSortPath) {
            m_sorter.Reset();
            SortResults();
        } else {
            UnshareOrder();
            m_sorter.Reinsert(m_store, m_keysVersion, touched, m_order, m_pool);
        }
    }
    // A header click taken with the changes: the list is sorted as the header shows.
    if (m_sorter.column() != column || m_sorter.ascending() != ascending) SortResults();
    CompactIfWorthIt();
    ApplyFilter();
}

bool ResultModel::ApplyFileChange(const FileChangeInfo& change, std::vector<uint32_t>& touched,
                                  bool& folderMoved) {
    if (!m_engine || change.path.empty() || change.name.empty()) return false;
    if (IsSystemPath(change.path, VolumeRoot(change.volumeIndex))) return false;
    // A change of another volume than the loaded one has no rows here to patch.
    const int loaded = m_currentVolume.load();
    if (loaded >= 0 && change.volumeIndex != loaded) return false;
    // The library reports a batch after applying it, so the load may have read it already.
    if (change.batch != 0 && change.volumeIndex >= 0 &&
        static_cast<size_t>(change.volumeIndex) < m_heldBatches.size() &&
        change.batch <= m_heldBatches[change.volumeIndex]) {
        if (platform::DebugLogEnabled())
            platform::DebugLog(u"[QHV][View] ApplyFileChange already loaded: path=" + change.path + u"\n");
        return false;
    }

    const std::u16string_view folder = FolderOfPath(change.path, change.name);
    const uint8_t volume = RowVolume(change.volumeIndex);
    bool ok = true;
    switch (change.reason) {
    case 1: {
        // The row of that file at the deleted path: another hard link of it stays, also when
        // the deleted one's row is gone already (the user deleted it from the list).
        int64_t target = -1;
        bool listed = false;
        m_refIndex.ForEach(m_store, volume, change.fileReference, [&](uint32_t r) {
            if (target >= 0 || !m_store.FullPathEquals(r, change.path)) return;
            listed = true;
            if (!m_store.rows[r].deleted) target = r;
        });
        if (target >= 0) {
            m_store.rows[target].deleted = 1;
            ++m_store.tombstones;
            m_dirtyRows.push_back(static_cast<uint32_t>(target));
        } else if (!listed && m_leftOut > 0) {
            --m_leftOut; // one of the files past the cap
        }
        break;
    }
    case 2:
    case 3:
        AddOrUpdateRow(change, change.name, folder, touched, folderMoved);
        break;
    case 4:
        // Hard links are one file: every row of it takes the new size and time.
        m_refIndex.ForEach(m_store, volume, change.fileReference, [&](uint32_t r) {
            RowRecord& row = m_store.rows[r];
            if (row.deleted) return;
            m_store.SetSize(r, change.size);
            row.lastWriteTime = change.lastWriteTime;
            touched.push_back(r);
        });
        break;
    default:
        ok = false;
        break;
    }

    if (!platform::DebugLogEnabled()) return ok;
    char head[160];
    std::snprintf(head, sizeof head,
                  "[QHV][View] ApplyFileChange reason=%d fr=0x%" PRIX64 " ok=%d rows=%u path=", change.reason,
                  change.fileReference, ok ? 1 : 0, m_store.rowCount());
    std::string line(head);
    line += WideToUtf8(change.path);
    line += '\n';
    platform::DebugLog(line);
    return ok;
}

// A report of a file in a folder whose row stands elsewhere by now is older than the rows: the
// folder was renamed after it, and the rows already hold what became of the file. A numbered
// change is never older than the rows (those the load held were let go), so only one without a
// number is looked at.
bool ResultModel::InMovedFolder(const FileChangeInfo& change, std::u16string_view folder) const {
    if (change.batch != 0 || change.parentReference == 0 || folder.size() < 2 || folder.back() != u'/')
        return false;
    const std::u16string_view path = folder.substr(0, folder.size() - 1);
    bool elsewhere = false;
    bool here = false;
    m_refIndex.ForEach(m_store, RowVolume(change.volumeIndex), change.parentReference, [&](uint32_t r) {
        const RowRecord& row = m_store.rows[r];
        if (row.deleted || !row.isDirectory) return;
        if (m_store.FullPathEquals(r, path))
            here = true;
        else
            elsewhere = true;
    });
    return elsewhere && !here;
}

void ResultModel::AddOrUpdateRow(const FileChangeInfo& change, std::u16string_view name,
                                 std::u16string_view folder, std::vector<uint32_t>& touched,
                                 bool& folderMoved) {
    if (InMovedFolder(change, folder)) return;
    const uint8_t volume = RowVolume(change.volumeIndex);
    std::vector<uint32_t> live;
    int64_t tombstone = -1;
    m_refIndex.ForEach(m_store, volume, change.fileReference, [&](uint32_t r) {
        if (!m_store.rows[r].deleted)
            live.push_back(r);
        else if (tombstone < 0)
            tombstone = r;
    });

    // Which row is this file: one already at the path; for a rename the one at the old path,
    // or the only row of the file. Another row of the file elsewhere is a hard link.
    int64_t target = -1;
    for (uint32_t r : live)
        if (m_store.FullPathEquals(r, change.path)) {
            target = r;
            break;
        }
    if (target < 0 && change.reason == 3) {
        if (!change.oldPath.empty())
            for (uint32_t r : live)
                if (m_store.FullPathEquals(r, change.oldPath)) {
                    target = r;
                    break;
                }
        if (target < 0 && live.size() == 1) target = live[0];
    }

    std::u16string oldFullPath;
    if (target < 0) {
        // A file the list holds no row of: past the cap it stays out and is counted. One
        // moved from where the list would show it was counted before.
        const bool counted = m_leftOut > 0 && change.reason == 3 && !change.oldPath.empty() &&
                             !IsSystemPath(change.oldPath, VolumeRoot(change.volumeIndex));
        if (m_store.rowCount() - m_store.tombstones >= m_options.rowCap) {
            if (!counted) {
                ++m_leftOut;
                if (!m_leftOutLogged) {
                    m_leftOutLogged = true;
                    LogLeftOut(m_leftOut);
                }
            }
            return;
        }
        if (counted) --m_leftOut;
    }
    if (target >= 0) {
        oldFullPath = m_store.GetFullPath(static_cast<uint32_t>(target));
    } else if (tombstone >= 0) {
        target = tombstone;
        m_store.rows[target].deleted = 0;
        --m_store.tombstones;
    } else {
        RowRecord fresh;
        fresh.volumeIndex = volume;
        target = m_store.AppendLater(fresh, name);
        m_store.SetFileReference(static_cast<uint32_t>(target), change.fileReference);
        m_refIndex.Add(m_store, static_cast<uint32_t>(target));
    }

    // Two live rows of one file at one path are one row too many, and a renamed file is no
    // longer at its old path (a create of it there reported once more stays no row).
    const bool renamed = change.reason == 3 && !change.oldPath.empty();
    for (uint32_t r : live)
        if (r != target && (m_store.FullPathEquals(r, change.path) ||
                            (renamed && m_store.FullPathEquals(r, change.oldPath)))) {
            m_store.rows[r].deleted = 1;
            ++m_store.tombstones;
            m_dirtyRows.push_back(r);
        }

    const uint32_t index = static_cast<uint32_t>(target);
    m_store.Rename(index, name);
    RowRecord& row = m_store.rows[index];
    row.isDirectory = change.isDirectory ? 1 : 0;
    m_store.SetSize(index, change.size);
    row.lastWriteTime = change.lastWriteTime;
    row.deleted = 0;
    row.volumeIndex = volume;
    row.category = static_cast<uint8_t>(FileCategoryIndex(name, change.isDirectory));
    row.directoryIndex = m_store.directories.Intern(folder);
    touched.push_back(index);
    m_dirtyRows.push_back(index);

    // A renamed folder takes everything below it along; one whose row stood at the new path
    // already was moved before (the report came once more), and the folder text it had may
    // name a newer folder by now.
    if (change.isDirectory && change.reason == 3) {
        std::u16string from = !oldFullPath.empty() ? oldFullPath : change.oldPath;
        if (!from.empty() && from != change.path) {
            from += u'/';
            std::u16string to = change.path;
            to += u'/';
            const uint32_t entry = FolderEntryOf(change, from);
            uint32_t gaveWay = DirectoryPool::kNone;
            if (m_store.directories.Move(entry, to, &gaveWay)) {
                folderMoved = true;
                m_folderMoves[entry] = {change.fileReference, change.batch, gaveWay, volume};
            }
        }
    }
}

bool ResultModel::FolderRowAt(uint8_t volume, uint64_t reference, std::u16string_view path) const {
    bool found = false;
    m_refIndex.ForEach(m_store, volume, reference, [&](uint32_t r) {
        const RowRecord& row = m_store.rows[r];
        if (!found && !row.deleted && row.isDirectory && m_store.FullPathEquals(r, path)) found = true;
    });
    return found;
}

uint32_t ResultModel::FolderEntryOf(const FileChangeInfo& change, std::u16string_view text) const {
    const DirectoryPool& pool = m_store.directories;
    const uint8_t volume = RowVolume(change.volumeIndex);
    const std::u16string_view path = text.substr(0, text.size() - 1);
    uint32_t entry = pool.Find(text);
    for (size_t step = 0; entry != DirectoryPool::kNone && step <= m_folderMoves.size(); ++step) {
        const auto it = m_folderMoves.find(entry);
        if (it == m_folderMoves.end()) break;
        const FolderMove& move = it->second;
        if (move.volume != volume || move.batch != change.batch || move.reference == change.fileReference ||
            !FolderRowAt(volume, move.reference, path))
            break;
        // Another folder was moved onto this one's text in this batch and stands there.
        if (move.gaveWay == DirectoryPool::kNone || pool.Reachable(move.gaveWay) ||
            !pool.TextEquals(move.gaveWay, text))
            return DirectoryPool::kNone;
        entry = move.gaveWay;
    }
    return entry;
}

void ResultModel::ForgetFolderMoves(const std::vector<FileChangeInfo>& batch) {
    if (m_folderMoves.empty()) return;
    // The last batch of each volume may go on in the next job; changes without a number are
    // one batch per job.
    std::vector<std::pair<uint8_t, uint64_t>> last;
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
        const uint8_t volume = RowVolume(it->volumeIndex);
        if (std::none_of(last.begin(), last.end(), [&](const auto& l) { return l.first == volume; }))
            last.emplace_back(volume, it->batch);
    }
    std::erase_if(m_folderMoves, [&](const auto& entry) {
        const FolderMove& move = entry.second;
        return move.batch == 0 || std::none_of(last.begin(), last.end(), [&](const auto& l) {
                   return l.first == move.volume && l.second == move.batch;
               });
    });
}

void ResultModel::LogLeftOut(uint64_t count) const {
    platform::DebugLog("[QHV][View] the list holds at most " + platform::FormatInt(m_options.rowCap) +
                       " rows: " + platform::FormatInt(static_cast<int64_t>(count)) + " entries left out\n");
}

bool ResultModel::CompactIfWorthIt(bool idle) {
    // While changes come each compaction would soon be undone, and it rebuilds the indexes.
    const size_t share = idle ? 16 : 4;
    const RowStore& s = m_store;
    const bool manyTombstones = s.tombstones >= 256 && size_t(s.tombstones) * share > s.rowCount();
    const bool muchGarbage = s.garbageNameBytes >= 65536 && s.garbageNameBytes * share > s.nameBytesTotal();
    if (!manyTombstones && !muchGarbage) return false;
    PodArray<uint32_t> remap; // its own mapping: a compaction in a change batch gives it back
    std::vector<uint32_t> folders;
    RowStore compacted = m_store.Compact(remap, m_folderMoves.empty() ? nullptr : &folders);
    if (!m_folderMoves.empty()) {
        auto kept = [&](uint32_t folder) {
            return folder < folders.size() ? folders[folder] : DirectoryPool::kNone;
        };
        std::unordered_map<uint32_t, FolderMove> moves;
        for (auto [moved, move] : m_folderMoves) {
            if (kept(moved) == DirectoryPool::kNone) continue;
            move.gaveWay = kept(move.gaveWay);
            moves.emplace(kept(moved), move);
        }
        m_folderMoves.swap(moves);
    }
    bool listedOrder;
    {
        std::lock_guard lock(m_rowMutex);
        std::swap(m_store, compacted);
        ++m_storeEpoch;
        listedOrder = m_visibleIsOrder;
        PodArray<uint32_t>& list = OwnVisible();
        size_t out = 0;
        int32_t hint = -1;
        for (size_t i = 0; i < list.size(); ++i) {
            const uint32_t r = remap[list[i]];
            if (r == UINT32_MAX) continue;
            if (static_cast<int64_t>(i) == m_focusedPosition) hint = static_cast<int32_t>(out);
            list[out++] = r;
        }
        list.resize_uninitialized(out);
        m_focusedRow = m_focusedRow >= 0 ? static_cast<int32_t>(remap[m_focusedRow]) : -1;
        if (m_focusedRow == static_cast<int32_t>(UINT32_MAX)) m_focusedRow = -1;
        FollowFocus(hint);
        std::vector<uint32_t> pending;
        for (uint32_t r : m_pendingTombstones)
            if (r < remap.size() && remap[r] != UINT32_MAX) pending.push_back(remap[r]);
        m_pendingTombstones.swap(pending);
        ++m_storeVersion;
    }
    compacted = RowStore();
    m_sorter.Remap(remap, ++m_keysVersion, m_order);
    if (idle && listedOrder) {
        // No filter follows at rest: the list, renumbered as the order was, is the order again
        // unless the user deleted rows of it meanwhile.
        std::lock_guard lock(m_rowMutex);
        if (m_pendingTombstones.empty()) {
            m_visible = PodArray<uint32_t>();
            m_visibleIsOrder = true;
            m_published.allOfOrder = true;
        }
    }
    m_filter.Reset();
    m_refIndex.Reset();
    m_index.Build(m_store, m_pool, m_index.holdsUnitRows());
    m_indexDeferred = false;
    m_dirtyRows.clear();
    return true;
}

void ResultModel::SortResults() {
    int column;
    bool ascending;
    {
        std::lock_guard lock(m_rowMutex);
        column = m_sortColumn;
        ascending = m_sortAscending;
    }
    UnshareOrder();
    m_sorter.Sort(m_store, m_keysVersion, column, ascending, m_order, m_pool);
}

void ResultModel::TrimSpares() {
    m_filter.ReleaseSpare();
    m_filterOut.list = PodArray<uint32_t>();
    m_sorter.ReleaseScratch();
    m_index.ReleaseUnitRows();
    if (ShowsOrderLessTombstones()) {
        // Nothing needs the tombstones in the order: the filter passes them over and a change
        // puts a row it brings back in anew. Painting reads m_visible meanwhile.
        ResultSorter::DropDeleted(m_store, m_order);
        std::lock_guard lock(m_rowMutex);
        if (m_pendingTombstones.empty()) { // else the list holds less now; it is made anew
            m_visible = PodArray<uint32_t>();
            m_visibleIsOrder = true;
            m_published.allOfOrder = true;
        }
    }
    NoteMemory();
}

bool ResultModel::ShowsOrderLessTombstones() {
    std::lock_guard lock(m_rowMutex);
    // A list made for the rows and the order as they are, of every name and chip, and not
    // changed by a deletion since.
    return !m_visibleIsOrder && !m_published.allOfOrder && m_pendingTombstones.empty() &&
           m_published.storeVersion == m_storeVersion && m_published.orderStamp == m_sorter.orderStamp() &&
           m_published.ascending == m_sorter.ascending() && m_published.categoryFilter == 0 &&
           ResultFilter::MatchesEveryName(m_published.query) && m_store.tombstones > 0;
}

void ResultModel::NoteMemory() {
    {
        std::lock_guard lock(m_rowMutex);
        m_memoryBytes = m_order.mappedBytes() + m_visible.mappedBytes() + m_filter.memoryBytes() +
                        m_filterOut.list.mappedBytes() + m_sorter.memoryBytes() + m_index.memoryBytes() +
                        m_refIndex.memoryBytes();
    }
    // Last: whoever sees these figures change sees the total that goes with them.
    NoteMemoryFigures();
}

PodArray<uint32_t>& ResultModel::OwnVisible() {
    if (m_visibleIsOrder) {
        CopyOrder(m_order, m_visible);
        m_visibleIsOrder = false;
    }
    return m_visible;
}

void ResultModel::UnshareOrder() {
    std::lock_guard lock(m_rowMutex);
    OwnVisible();
}

bool ResultModel::RowLess(uint32_t a, uint32_t b) const {
    return ResultSorter::RowLess(m_store, m_sorter.column() < 0 ? kSortName : m_sorter.column(),
                                 m_sorter.ascending(), a, b);
}

void ResultModel::ApplyFilter() {
    FilterInput in;
    {
        std::lock_guard lock(m_rowMutex);
        in.query = FoldQuery(m_query);
        in.categoryFilter = m_categoryFilter;
        in.focusedRow = m_focusedRow;
    }

    // Only the direction changed since the list was made: the list is reversed too.
    if (m_published.storeVersion == m_storeVersion && m_published.orderStamp == m_sorter.orderStamp() &&
        m_published.query == in.query && m_published.categoryFilter == in.categoryFilter &&
        m_published.ascending != m_sorter.ascending()) {
        std::lock_guard lock(m_rowMutex);
        if (m_pendingTombstones.empty()) {
            const int32_t flipped =
                m_focusedPosition >= 0 ? static_cast<int32_t>(visible().size()) - 1 - m_focusedPosition : -1;
            if (m_published.allOfOrder) {
                // The order is the exact reverse of the one listed: it is the list again.
                m_visible = PodArray<uint32_t>();
                m_visibleIsOrder = true;
            } else {
                std::reverse(m_visible.begin(), m_visible.end());
            }
            FollowFocus(flipped);
            m_published.ascending = m_sorter.ascending();
            return;
        }
    }

    if (!ResultFilter::MatchesEveryName(in.query)) BuildDeferredIndex();
    if (!m_indexDeferred && (!m_dirtyRows.empty() || m_index.rowCount() != m_store.rowCount()))
        m_index.Update(m_store, m_dirtyRows);
    const FilterChanges changes{m_dirtySince, m_rowsAtDirtySince, m_dirtyRows};
    m_filter.Run(m_store, m_indexDeferred ? nullptr : &m_index, m_storeVersion, m_order.data(),
                 m_order.size(), in, m_filterOut, m_pool, &changes);
    m_dirtyRows.clear();
    m_dirtySince = m_storeVersion;
    m_rowsAtDirtySince = m_store.rowCount();

    std::lock_guard lock(m_rowMutex);
    if (!m_pendingTombstones.empty()) {
        // Deleted by the user while the list was being made: not listed, not counted.
        std::unordered_set<uint32_t> gone;
        for (uint32_t r : m_pendingTombstones) {
            if (r >= m_store.rowCount() || m_store.rows[r].deleted) continue;
            const uint8_t match = m_filter.MatchOf(r);
            if (match != kNoMatch) {
                --m_filterOut.counts[0];
                if (match < 7) --m_filterOut.counts[match + 1];
            }
            m_store.rows[r].deleted = 1;
            ++m_store.tombstones;
            m_dirtyRows.push_back(r);
            gone.insert(r);
        }
        m_pendingTombstones.clear();
        ++m_storeVersion;
        if (m_filterOut.allOfOrder) {
            CopyOrder(m_order, m_filterOut.list);
            m_filterOut.allOfOrder = false;
        }
        size_t out = 0;
        m_filterOut.focusPosition = -1;
        for (size_t i = 0; i < m_filterOut.list.size(); ++i) {
            const uint32_t r = m_filterOut.list[i];
            if (gone.count(r)) continue;
            if (static_cast<int64_t>(r) == in.focusedRow)
                m_filterOut.focusPosition = static_cast<int32_t>(out);
            m_filterOut.list[out++] = r;
        }
        m_filterOut.list.resize_uninitialized(out);
    }
    if (m_filterOut.allOfOrder) {
        m_visible = PodArray<uint32_t>();
        m_visibleIsOrder = true;
    } else {
        m_visible.swap(m_filterOut.list);
        m_visibleIsOrder = false;
    }
    m_resultCount = static_cast<int32_t>(visible().size());
    NoteMemoryFigures();
    for (int i = 0; i < kChipCount; ++i) m_categories[i].count = m_filterOut.counts[i];
    // A row focused while the list was made is not the one the filter placed.
    FollowFocus(m_focusedRow == in.focusedRow ? m_filterOut.focusPosition : -1);
    m_published = {
        in.query,        in.categoryFilter, m_storeVersion, m_sorter.orderStamp(), m_sorter.ascending(),
        m_visibleIsOrder};
}
