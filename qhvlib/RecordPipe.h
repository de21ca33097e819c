#pragma once

#include "qhvlib/RecordFeed.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qhv {

// Records read on a thread of its own and handed over to the thread that reports them, a
// batch at a time: the reading and the widening of the names (their blocks and names come
// from memory, not the processor's caches) go on beside the reporting, whose thread then
// only hands each record out as it lies in the batch. A few batches are in flight, so memory stays that of a
// few thousand records and a few folder paths.
//
// Threads: one reading thread fills batches (Fill, Ship, Finish), one reporting thread takes
// them (Take, Give, Close); each side stops when the other has closed its end.
class RecordPipe {
public:
    class Batch {
    public:
        // Up to this many records, or until its folder paths fill this many units, or its
        // names might not fit.
        static constexpr size_t kRecords = 1024;
        static constexpr size_t kPathUnits = size_t(1) << 17;
        static constexpr size_t kNameUnits = size_t(1) << 15;

        struct Entry {
            DecodedRecord record; // its name widened in the batch
            // The full path of its folder, NUL-terminated, on the first record of the folder
            // (empty with no data on the others, which lie in the same folder).
            std::u16string_view folder;
        };

        Batch();
        bool full() const {
            return m_entries.size() >= kRecords || m_paths.size() >= kPathUnits ||
                   m_nameUnits + kMaxNameUnits + 1 > kNameUnits;
        }
        bool empty() const { return m_entries.empty(); }
        // The last batch of a stretch of records (the reader's next batch lies elsewhere).
        bool ends() const { return m_ends; }
        void SetEnds() { m_ends = true; }
        // The reader stopped after this batch's records at bytes no longer as checked.
        bool damaged() const { return m_damaged; }
        void SetDamaged() { m_damaged = true; }
        // The records that follow lie in this folder.
        void StartFolder(std::u16string_view path);
        // Reads a record within [record, limit); false (and nothing added) when it does not
        // read there.
        bool Add(const uint8_t* record, const uint8_t* limit, const BlockContext& block);
        const std::vector<Entry>& entries() const { return m_entries; }
        // Drops a record whose Add was cut off (its reading faulted): the records before it
        // stay.
        void DropUnfinished() { m_entries.resize(m_folders.size()); }

    private:
        friend class RecordPipe;
        void Clear();
        // Points the entries at their folders, which no longer move.
        void Seal();

        std::vector<Entry> m_entries;
        struct Folder {
            uint32_t start; // in m_paths, or kNone
            uint32_t units;
        };
        std::vector<Folder> m_folders; // of each entry
        std::u16string m_paths;
        // Never moves, so a record's name is where it was written.
        std::unique_ptr<char16_t[]> m_names;
        size_t m_nameUnits = 0;
        Folder m_folder{kNone, 0}; // the next entry's
        bool m_ends = false;
        bool m_damaged = false;
        static constexpr uint32_t kNone = 0xFFFFFFFFu;
    };

    RecordPipe();
    ~RecordPipe();
    RecordPipe(const RecordPipe&) = delete;
    RecordPipe& operator=(const RecordPipe&) = delete;

    // Reading side: an empty batch to fill, null once the reporting side has closed.
    Batch* Fill();
    void Ship(Batch* batch);
    // No batch follows.
    void Finish();

    // Reporting side: the next batch, null when no more come.
    Batch* Take();
    void Give(Batch* batch);
    // Nothing more is taken: the reading side stops at its next batch.
    void Close();

private:
    static constexpr size_t kBatches = 4;
    // A reading side that waits for an empty batch is woken once this many are empty, not
    // at each one: every wake-up is a switch that can take the reporting thread's processor
    // from it, a few thousand times a second on a busy machine.
    static constexpr size_t kWakeFiller = 2;
    // The reporting side holds at most one batch: when it finds none full, the filler has
    // been woken already.
    static_assert(kWakeFiller < kBatches);

    std::mutex m_mutex;
    // Each side waits on its own and is woken only while it waits, after the lock is let
    // go, so that it does not wake only to wait for the lock.
    std::condition_variable m_forFiller;
    std::condition_variable m_forTaker;
    bool m_fillerWaits = false;
    bool m_takerWaits = false;
    std::vector<std::unique_ptr<Batch>> m_storage;
    std::deque<Batch*> m_free;
    std::deque<Batch*> m_full;
    bool m_finished = false;
    bool m_closed = false;
};

} // namespace qhv
