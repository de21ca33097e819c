#pragma once

#include "view/model/PodArray.h"
#include "view/model/RowStore.h"
#include "view/model/ScanIndex.h"
#include "view/model/ThreadPool.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr int kChipCount = 8;
inline constexpr uint8_t kNoMatch = 0xFF;

struct FilterInput {
    std::u16string query; // folded
    int categoryFilter = 0;
    int32_t focusedRow = -1;
};

// What changed in the store since a version: the rows listed, and every row from
// rowsBefore on (new).
struct FilterChanges {
    uint64_t since = 0;
    uint32_t rowsBefore = 0;
    std::span<const uint32_t> rows;
};

struct FilterOutput {
    PodArray<uint32_t> list; // the listed rows in the order given
    // Every row of the order given is listed: list is then left empty (and its memory
    // given back) rather than made a copy of the order.
    bool allOfOrder = false;
    std::array<int32_t, kChipCount> counts{};
    int32_t focusPosition = -1; // of focusedRow in list, -1 when not listed
};

// The filter of the result list: the rows of order whose names match the query and whose
// category is the chosen chip's, with the matches of every chip counted. Names are matched
// in row order first (one vector pass over the loaded names, the rest one by one), then
// order is walked once; both steps run in slices on the pool. A query that extends the
// previous one on the same rows only checks the previous matches. While every name matches
// (the list at rest) a row's match is what the scan index says of it (its category, or
// deleted): the filter counts and lists from the index, and its byte per row is only kept
// for the next query until ReleaseSpare.
class ResultFilter {
public:
    // version names the store's contents; the same version means the same rows and names.
    // index describes the store as it is; it may be null for a query that every name
    // matches. When changes say what changed since the previous run and the query is the
    // same, only the changed rows are matched again.
    void Run(const RowStore& store, const ScanIndex* index, uint64_t version, const uint32_t* order,
             size_t orderSize, const FilterInput& in, FilterOutput& out, ThreadPool& pool,
             const FilterChanges* changes = nullptr);

    // Every name matches the folded query ("" or stars only).
    static bool MatchesEveryName(const std::u16string& query);

    // After Run, while the rows and the index are as it saw them: kNoMatch, or the category of
    // a matching row.
    uint8_t MatchOf(uint32_t row) const {
        if (row >= m_rows) return kNoMatch;
        if (!m_everyName) return m_match[row];
        const uint8_t facts = m_index ? m_index->info(row) : ScanIndex::InfoOf(*m_store, row);
        return (facts & ScanIndex::kDeleted) ? kNoMatch : facts & ScanIndex::kCategory;
    }

    // Forget the previous matches.
    void Reset() { m_valid = false; }

    // While every name matches: whether the byte per row is kept, and giving it back. Fresh
    // pages for a million rows take about 1 ms to write on a virtual machine, so the byte
    // per row stays while the user types and goes once the list rests.
    bool holdsSpare() const { return m_everyName && m_match.mappedBytes() > 0; }
    void ReleaseSpare() {
        if (m_everyName) m_match = PodArray<uint8_t>();
    }

    // Bytes of the matches and the listed rows.
    size_t memoryBytes() const { return m_match.mappedBytes() + m_listed.capacity() * sizeof(uint64_t); }

private:
    // Every name matches: the listed rows (and unless they are known, the counts) from the
    // index, or without it from the records (a load lists its rows before the index is made).
    void ListEveryName(const RowStore& store, const ScanIndex* index, int wanted, bool count,
                       ThreadPool& pool);
    void MatchWildcard(const RowStore& store, const ScanIndex& index, const std::u16string& q,
                       ThreadPool& pool);
    void MatchSubstring(const RowStore& store, const ScanIndex& index, const std::u16string& q,
                        ThreadPool& pool);
    void Narrow(const RowStore& store, const std::u16string& q, ThreadPool& pool);
    void Patch(const RowStore& store, const std::u16string& q, const FilterChanges& changes);
    void BuildList(const uint32_t* order, size_t orderSize, const FilterInput& in, FilterOutput& out,
                   ThreadPool& pool);

    PodArray<uint8_t> m_match;      // per row, kNoMatch or its category; unused while every name matches
    std::vector<uint64_t> m_listed; // per row, one bit: listed under the chosen chip
    size_t m_rows = 0;              // of the last run
    bool m_everyName = false;       // the last run's matches are the index's (or the records')
    const RowStore* m_store = nullptr;
    const ScanIndex* m_index = nullptr;
    std::array<int32_t, kChipCount> m_counts{};
    bool m_valid = false;
    bool m_lastWildcard = false;
    std::u16string m_lastQuery;
    uint64_t m_lastVersion = 0;
};
