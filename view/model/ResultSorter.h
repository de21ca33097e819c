#pragma once

#include "view/model/PodArray.h"
#include "view/model/RowStore.h"
#include "view/model/ThreadPool.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

// Columns of the result list.
enum SortColumn : int { kSortName = 0, kSortPath = 1, kSortSize = 2, kSortModified = 3, kSortType = 4 };

// Sorts row indices by a column. Descending is by definition the exact reverse of
// ascending (rows that compare equal have no defined order), so a direction toggle only
// reverses, and the ascending orders of recently used columns are kept for a quick return.
class ResultSorter {
public:
    // The strict order of rows a and b: CompareNoCase of names, of folder texts then names,
    // of extensions then names, or the numbers. Descending swaps a and b.
    static bool RowLess(const RowStore& store, int column, bool ascending, uint32_t a, uint32_t b);

    // Makes order every row of the store (tombstones too) sorted by the column. version
    // names the store's contents; the same version means the same rows. An order may lack
    // tombstones (DropDeleted): every other row of the store is in it.
    void Sort(const RowStore& store, uint64_t version, int column, bool ascending, PodArray<uint32_t>& order,
              ThreadPool& pool);

    // The rows in touched changed their keys or are new (not yet in order); they are taken
    // out and put back where they belong. The store is now at version.
    void Reinsert(const RowStore& store, uint64_t version, std::span<const uint32_t> touched,
                  PodArray<uint32_t>& order, ThreadPool& pool);

    // Takes the tombstones out of order, which then holds the rows listed while every name
    // matches, and gives back the tail of its memory. The order stays the one made for the
    // rows: a toggle of the direction still only reverses it.
    static void DropDeleted(const RowStore& store, PodArray<uint32_t>& order);

    // Row indices of the cached orders are renumbered after a compaction (UINT32_MAX: gone).
    void Remap(const PodArray<uint32_t>& remap, uint64_t version, PodArray<uint32_t>& order);

    // Forget everything (a new store); room taken with ReserveScratch stays.
    void Reset();

    // Room for the work array of a sort of this many rows, taken ahead: a load takes it
    // while its rows come, so that its pages are faulted in meanwhile (ScratchRoom) and not
    // in the middle of the first sort. The next sort that computes an order uses it, when
    // large enough, and lets it go.
    void ReserveScratch(size_t rows);
    std::span<std::byte> ScratchRoom();
    // The work array stays from one sort to the next, until the list rests.
    bool holdsScratch() const { return m_scratch.mappedBytes() > 0 || m_merge.mappedBytes() > 0; }
    void ReleaseScratch() {
        m_scratch = PodArray<uint64_t>();
        m_merge = PodArray<uint64_t>();
    }

    // The rows of the store the order was made for: fewer than the store has once rows were
    // added since.
    size_t rows() const { return m_rows; }
    size_t memoryBytes() const {
        size_t bytes =
            m_scratch.mappedBytes() + m_merge.mappedBytes() + m_folderRanks.capacity() * sizeof(uint32_t);
        for (const Cached& c : m_cache) bytes += c.ascending.mappedBytes();
        return bytes;
    }

    // Changes whenever order changes other than by a reversal.
    uint64_t orderStamp() const { return m_stamp; }
    bool ascending() const { return m_ascending; }
    int column() const { return m_column; }

private:
    void Compute(const RowStore& store, int column, PodArray<uint32_t>& order, ThreadPool& pool);
    bool Current(const RowStore& store, uint64_t version) const {
        return m_version == version && m_rows == store.rowCount();
    }

    struct Cached {
        int column;
        uint64_t version;
        PodArray<uint32_t> ascending;
    };

    int m_column = -1;
    bool m_ascending = true;
    uint64_t m_version = 0;
    size_t m_rows = 0; // rows()
    uint64_t m_stamp = 0;
    std::deque<Cached> m_cache; // most recent first
    std::vector<uint32_t> m_folderRanks;
    uint64_t m_ranksVersion = UINT64_MAX;
    PodArray<uint64_t> m_scratch; // holds entries of the sort (ResultSorter.cpp)
    PodArray<uint64_t> m_merge;   // the merges' room of long runs sorted on all threads
};
