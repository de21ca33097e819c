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
// batch at a time: the reading (its blocks and names come from memory, not the processor's
// caches) goes on beside the reporting, whose thread then only widens each name and hands
// the record out. A few batches are in flight, so memory stays that of a few thousand
// records and a few folder paths.
//
// Threads: one reading thread fills batches (Fill, Ship, Finish), one reporting thread takes
// them (Take, Give, Close); each side stops when the other has closed its end.
class RecordPipe {
public:
    class Batch {
    public:
        // Up to this many records, or until its folder paths fill this many units.
        static constexpr size_t kRecords = 1024;
        static constexpr size_t kPathUnits = size_t(1) << 17;

        struct Entry {
            RecordFields fields; // its name still in the index
            // The full path of its folder, on the first record of the folder (null on the
            // others, which lie in the same folder).
            const char16_t* folder;
        };

        bool full() const { return m_entries.size() >= kRecords || m_paths.size() >= kPathUnits; }
        bool empty() const { return m_entries.empty(); }
        // The last batch of a stretch of records (the reader's next batch lies elsewhere).
        bool ends() const { return m_ends; }
        void SetEnds() { m_ends = true; }
        // The records that follow lie in this folder.
        void StartFolder(std::u16string_view path);
        void Add(const uint8_t* record, const BlockContext& block);
        const std::vector<Entry>& entries() const { return m_entries; }

    private:
        friend class RecordPipe;
        void Clear();
        // Points the entries at their folders, which no longer move.
        void Seal();

        std::vector<Entry> m_entries;
        std::vector<uint32_t> m_folders; // where each entry's folder starts in m_paths, or kNone
        std::u16string m_paths;
        uint32_t m_folder = kNone; // the next entry's
        bool m_ends = false;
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

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<Batch>> m_storage;
    std::deque<Batch*> m_free;
    std::deque<Batch*> m_full;
    bool m_finished = false;
    bool m_closed = false;
};

} // namespace qhv
