#include "view/model/ResultFilter.h"

#include "view/model/NameScan.h"
#include "view/model/RowBits.h"
#include "view/model/TextMatch.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>

namespace {

// Slices of a row range for the pool: a few per thread, never tiny.
size_t SliceCount(size_t items, const ThreadPool& pool) {
    return std::max<size_t>(1, std::min<size_t>(size_t(pool.size()) * 4, items / 16384));
}

inline size_t SliceBound(size_t items, size_t slices, size_t k) {
    return items * k / slices;
}

inline void Count(std::array<int32_t, kChipCount>& counts, uint8_t category) {
    ++counts[0];
    if (category < 7) ++counts[category + 1];
}

void Sum(std::array<int32_t, kChipCount>& total, const std::vector<std::array<int32_t, kChipCount>>& parts) {
    total.fill(0);
    for (const auto& p : parts)
        for (int i = 0; i < kChipCount; ++i) total[i] += p[i];
}

// Counters live on the slice's own stack while it runs (neighbouring slices' results share
// cache lines) and are stored when it ends.
struct CountsOut {
    std::array<int32_t, kChipCount>& out;
    const std::array<int32_t, kChipCount>& local;
    ~CountsOut() { out = local; }
};

// The first position at or after k in special[0, count) that holds a row at or past row.
inline size_t NextSpecial(const uint32_t* special, size_t count, size_t k, size_t row) {
    while (k < count && special[k] < row) ++k;
    return k;
}

// Where each of a chunk's 64 slots starts, the chunk starting at at, and where the last ends
// (starts[64]), by running sums on vectors; false when one of them is a long slot's (its byte
// is not its length).
inline bool SlotStarts(const uint8_t* lengths, uint32_t at, uint32_t* starts) {
    static_assert(ScanIndex::kLongSlot == 0xFF);
    const __m128i zero = _mm_setzero_si128(), longSlot = _mm_set1_epi8(static_cast<char>(0xFF));
    __m128i base = _mm_set1_epi32(static_cast<int>(at));
    starts[0] = at;
    int longs = 0;
    for (int h = 0; h < 4; ++h) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lengths + 16 * h));
        longs |= _mm_movemask_epi8(_mm_cmpeq_epi8(v, longSlot));
        for (const __m128i half : {_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)}) {
            // Sums of 8 lengths (below 2^16) from the half's first: the ends of its slots.
            __m128i sums = _mm_add_epi16(half, _mm_slli_si128(half, 2));
            sums = _mm_add_epi16(sums, _mm_slli_si128(sums, 4));
            sums = _mm_add_epi16(sums, _mm_slli_si128(sums, 8));
            const __m128i low = _mm_add_epi32(base, _mm_unpacklo_epi16(sums, zero));
            const __m128i high = _mm_add_epi32(base, _mm_unpackhi_epi16(sums, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(starts + 1), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(starts + 5), high);
            base = _mm_shuffle_epi32(high, 0xFF);
            starts += 8;
        }
    }
    return longs == 0;
}

bool AllStars(const std::u16string& q) {
    return std::all_of(q.begin(), q.end(), [](char16_t c) { return c == u'*'; });
}

bool IsAscii(const std::u16string& q) {
    return std::all_of(q.begin(), q.end(), [](char16_t c) { return c < 128; });
}

} // namespace

bool ResultFilter::MatchesEveryName(const std::u16string& query) {
    return query.empty() || (IsWildcardQuery(query) && AllStars(query));
}

void ResultFilter::Run(const RowStore& store, const ScanIndex* index, uint64_t version, const uint32_t* order,
                       size_t orderSize, const FilterInput& in, FilterOutput& out, ThreadPool& pool,
                       const FilterChanges* changes) {
    const std::u16string& q = in.query;
    const bool wildcard = IsWildcardQuery(q);
    const int wanted = in.categoryFilter > 0 ? in.categoryFilter - 1 : kAnyMatch;
    if (MatchesEveryName(q)) {
        // The index holds every row's match: the filter's own are not written, and changes
        // need no patch (the pass is as cheap as the one that lists from the matches). The
        // same rows keep their counts.
        const bool counted = m_valid && m_everyName && m_lastVersion == version;
        m_everyName = true;
        m_store = &store;
        m_index = index;
        m_rows = store.rowCount();
        ListEveryName(store, index, wanted, !counted, pool);
    } else {
        const bool patch = changes && m_valid && m_lastVersion == changes->since && m_lastQuery == q &&
                           changes->rowsBefore == m_rows && changes->rowsBefore <= store.rowCount();
        // Every pass below writes the match of every row (a patch those of the new rows).
        m_match.resize_uninitialized(store.rowCount());
        m_everyName = false;
        m_rows = store.rowCount();
        if (patch) {
            Patch(store, q, *changes);
        } else if (wildcard) {
            MatchWildcard(store, *index, q, pool);
        } else if (m_valid && m_lastVersion == version && !m_lastWildcard && !m_lastQuery.empty() &&
                   q.find(m_lastQuery) != std::u16string::npos &&
                   size_t(m_counts[0]) * 8 < store.rowCount()) {
            Narrow(store, q, pool);
        } else {
            MatchSubstring(store, *index, q, pool);
        }
    }
    m_valid = true;
    m_lastWildcard = wildcard;
    m_lastQuery = q;
    m_lastVersion = version;
    out.counts = m_counts;
    BuildList(order, orderSize, in, out, pool);
}

void ResultFilter::ListEveryName(const RowStore& store, const ScanIndex* index, int wanted, bool count,
                                 ThreadPool& pool) {
    const size_t n = m_rows;
    const size_t words = (n + 63) / 64;
    m_listed.resize(words);
    const size_t slices = SliceCount(words * 64, pool);
    std::vector<std::array<int32_t, kChipCount>> parts(slices);
    pool.ParallelFor(slices, [&](size_t s) {
        std::array<int32_t, kChipCount> counts{};
        const CountsOut writeBack{parts[s], counts};
        const size_t begin = SliceBound(words, slices, s), end = SliceBound(words, slices, s + 1);
        int32_t* const counting = count ? counts.data() : nullptr;
        if (index) {
            ListedFromInfo(index->infoData(), n, wanted, m_listed.data(), begin, end, counting);
            return;
        }
        // The records' facts a block of words at a time.
        constexpr size_t kBlockWords = 64;
        uint8_t facts[kBlockWords * 64];
        for (size_t w = begin; w < end; w += kBlockWords) {
            const size_t first = w * 64, last = std::min(n, std::min(end, w + kBlockWords) * 64);
            for (size_t r = first; r < last; ++r)
                facts[r - first] = ScanIndex::InfoOf(store, static_cast<uint32_t>(r));
            ListedFromInfo(facts, last - first, wanted, m_listed.data() + w, 0, (last - first + 63) / 64,
                           counting);
        }
    });
    if (count) Sum(m_counts, parts);
}

void ResultFilter::MatchWildcard(const RowStore& store, const ScanIndex& index, const std::u16string& q,
                                 ThreadPool& pool) {
    const WildcardPattern pattern(q);
    const size_t n = m_match.size();
    const size_t loaded = index.loadedRows();
    const uint8_t* names = store.nameBytes.data();
    // Every unit the pattern names (not '*' or '?') must occur in a matching name: the row
    // bitmaps of those units leave out most rows without a look at their names.
    std::vector<const uint64_t*> required;
    for (char16_t u : q) {
        const uint64_t* bits = u == u'*' || u == u'?' ? nullptr : index.RowsHolding(u);
        if (bits && std::find(required.begin(), required.end(), bits) == required.end())
            required.push_back(bits);
    }
    const size_t words = (n + 63) / 64;
    const size_t slices = SliceCount(n, pool);
    std::vector<std::array<int32_t, kChipCount>> parts(slices);
    pool.ParallelFor(slices, [&](size_t s) {
        std::array<int32_t, kChipCount> counts{};
        const CountsOut writeBack{parts[s], counts};
        // Locals: the byte stores into match could otherwise alias every value reached
        // through the captures, which would be read again after each of them.
        uint8_t* const match = m_match.data();
        const uint8_t* const info = index.infoData();
        const uint8_t* const slotLength = index.slotLengths();
        const RowRecord* const records = store.rows.data();
        const uint8_t* const bytes = names;
        const size_t rows = n, inPlace = loaded;
        // The loaded UTF-16 names are met in the order of their rows in specialRows.
        const uint32_t* const special = store.specialRows.data();
        const size_t specials = index.loadedSpecials();
        size_t k = static_cast<size_t>(
            std::lower_bound(special, special + specials, SliceBound(words, slices, s) * 64) - special);
        for (size_t w = SliceBound(words, slices, s), wordEnd = SliceBound(words, slices, s + 1); w < wordEnd;
             ++w) {
            uint64_t candidates = ~uint64_t(0);
            for (const uint64_t* bits : required) candidates &= bits[w];
            const size_t begin = w * 64, end = std::min(rows, begin + 64);
            if (!candidates) {
                std::memset(match + begin, kNoMatch, end - begin);
                continue;
            }
            // Where the word's slots start, from its chunk's start (a chunk is a word) on,
            // and where the last ends: on vectors when the word is all slots of their bytes'
            // lengths, else one after another.
            uint32_t starts[65];
            const size_t slotted = std::min(end, inPlace) > begin ? std::min(end, inPlace) - begin : 0;
            if (slotted &&
                !(slotted == 64 &&
                  SlotStarts(slotLength + begin, index.ChunkStart(static_cast<uint32_t>(w)), starts))) {
                uint32_t at = index.ChunkStart(static_cast<uint32_t>(w));
                for (size_t i = 0; i < slotted; ++i) {
                    starts[i] = at;
                    at += index.SlotLength(static_cast<uint32_t>(begin + i));
                }
                starts[slotted] = at;
            }
            for (size_t r = begin; r < end; ++r) {
                // Rows read through their records lie far apart: fetched ahead of their turn.
                constexpr size_t kAhead = 16;
                if (r + kAhead < rows && (info[r + kAhead] & ScanIndex::kMoved))
                    __builtin_prefetch(&records[r + kAhead]);
                const uint8_t facts = info[r];
                bool hit = false;
                if (((candidates >> (r - begin)) & 1) && !(facts & ScanIndex::kDeleted)) {
                    // A row in place is read from its slot, the others through their record.
                    NameRef name;
                    if (r < inPlace && !(facts & (ScanIndex::kMoved | ScanIndex::kNonAscii))) {
                        const size_t i = r - begin;
                        name = NameRef(bytes + starts[i], starts[i + 1] - starts[i]);
                    } else if (r < inPlace && !(facts & ScanIndex::kMoved) &&
                               (k = NextSpecial(special, specials, k, r)) < specials && special[k] == r) {
                        name = index.LoadedSpecialName(store, static_cast<uint32_t>(k));
                    } else {
                        name = store.Name(records[r]);
                    }
                    // A name of another length than a pattern without '*' allows is done with
                    // at once. A '*' in the name may be matched as itself: the unit-by-unit
                    // matcher decides.
                    if (pattern.AllowsLength(name.size()))
                        hit = (facts & ScanIndex::kStar) ? WildcardMatch(q, name) : pattern.Match(name);
                }
                if (!hit) {
                    match[r] = kNoMatch;
                    continue;
                }
                const uint8_t category = facts & ScanIndex::kCategory;
                match[r] = category;
                Count(counts, category);
            }
        }
    });
    Sum(m_counts, parts);
}

void ResultFilter::MatchSubstring(const RowStore& store, const ScanIndex& index, const std::u16string& q,
                                  ThreadPool& pool) {
    // One unit with a bitmap of its own: every row is answered from it.
    if (q.size() == 1) {
        if (const uint64_t* bits = index.RowsHolding(q[0])) {
            const size_t n = m_match.size();
            const size_t slices = SliceCount(n, pool);
            std::vector<std::array<int32_t, kChipCount>> parts(slices);
            // Slices of whole words of the bitmap.
            auto bound = [&](size_t k) { return k == slices ? n : SliceBound(n, slices, k) & ~size_t(63); };
            pool.ParallelFor(slices, [&](size_t s) {
                std::array<int32_t, kChipCount> counts{};
                const CountsOut writeBack{parts[s], counts};
                MatchFromBitmap(bits, index, static_cast<uint32_t>(bound(s)),
                                static_cast<uint32_t>(bound(s + 1)), m_match.data(), counts.data());
            });
            Sum(m_counts, parts);
            return;
        }
    }

    // Loaded names: one pass over the byte pool. A query with a unit above 127 cannot occur
    // in a name of ASCII units only, and every other name is special.
    const size_t base = index.loadedRows();
    const bool ascii = IsAscii(q);
    const size_t slices = SliceCount(base, pool);
    std::vector<std::array<int32_t, kChipCount>> parts(slices);
    pool.ParallelFor(slices, [&](size_t s) {
        std::array<int32_t, kChipCount> counts{};
        const CountsOut writeBack{parts[s], counts};
        const size_t begin = SliceBound(base, slices, s), end = SliceBound(base, slices, s + 1);
        if (begin == end) return; // nothing loaded: the array may have no storage at all
        std::memset(m_match.data() + begin, kNoMatch, end - begin);
        if (ascii)
            ScanLoadedNames(store.nameBytes.data(), store.nameBytes.size(), index,
                            static_cast<uint32_t>(begin), static_cast<uint32_t>(end), q, m_match.data(),
                            counts.data());
    });

    // Special rows one by one, through the full fold table; most fail the probe of the
    // first unit, which alone decides a query of one unit.
    const std::vector<uint32_t>& special = store.specialRows;
    const size_t loadedSpecials = index.loadedSpecials();
    const UnitProbe probe(q[0]);
    const size_t specialSlices = SliceCount(special.size() * 8, pool);
    std::vector<std::array<int32_t, kChipCount>> specialParts(specialSlices);
    pool.ParallelFor(specialSlices, [&](size_t s) {
        std::array<int32_t, kChipCount> counts{};
        const CountsOut writeBack{specialParts[s], counts};
        for (size_t k = SliceBound(special.size(), specialSlices, s),
                    end = SliceBound(special.size(), specialSlices, s + 1);
             k < end; ++k) {
            const uint32_t r = special[k];
            const uint8_t facts = index.info(r);
            if (facts & ScanIndex::kDeleted) {
                m_match[r] = kNoMatch;
                continue;
            }
            // Names of the load in pool order; moved ones through their records.
            const NameRef name = k < loadedSpecials && !(facts & ScanIndex::kMoved)
                                     ? index.LoadedSpecialName(store, static_cast<uint32_t>(k))
                                     : store.Name(r);
            if (!probe.FoundIn(name) || (q.size() > 1 && FindNoCase(name, q) < 0)) {
                m_match[r] = kNoMatch;
                continue;
            }
            const uint8_t category = facts & ScanIndex::kCategory;
            m_match[r] = category;
            Count(counts, category);
        }
    });
    parts.insert(parts.end(), specialParts.begin(), specialParts.end());
    Sum(m_counts, parts);
}

void ResultFilter::Narrow(const RowStore& store, const std::u16string& q, ThreadPool& pool) {
    const size_t n = store.rowCount();
    const size_t slices = SliceCount(n, pool);
    std::vector<std::array<int32_t, kChipCount>> parts(slices);
    pool.ParallelFor(slices, [&](size_t s) {
        std::array<int32_t, kChipCount> counts{};
        const CountsOut writeBack{parts[s], counts};
        const size_t begin = SliceBound(n, slices, s), end = SliceBound(n, slices, s + 1);
        const uint8_t* match = m_match.data();
        for (size_t r = begin; r < end; ++r) {
            // Skip runs of non-matches eight at a time.
            if (r + 8 <= end) {
                uint64_t word;
                std::memcpy(&word, match + r, 8);
                if (word == ~uint64_t(0)) {
                    r += 7;
                    continue;
                }
            }
            if (match[r] == kNoMatch) continue;
            const RowRecord& row = store.rows[r];
            if (row.deleted || FindNoCase(store.Name(row), q) < 0) {
                m_match[r] = kNoMatch;
                continue;
            }
            Count(counts, m_match[r]);
        }
    });
    Sum(m_counts, parts);
}

void ResultFilter::Patch(const RowStore& store, const std::u16string& q, const FilterChanges& changes) {
    // Only a query that not every name matches comes here (Run).
    const bool wildcard = IsWildcardQuery(q);
    auto update = [&](uint32_t r, uint8_t before) {
        const RowRecord& row = store.rows[r];
        const NameRef name = store.Name(row);
        const bool hit = !row.deleted && (wildcard ? WildcardMatch(q, name) : FindNoCase(name, q) >= 0);
        const uint8_t after = hit ? row.category : kNoMatch;
        // A row listed twice comes out the same: what the first visit added the second
        // takes away and adds again.
        if (before != kNoMatch) {
            --m_counts[0];
            if (before < 7) --m_counts[before + 1];
        }
        if (after != kNoMatch) Count(m_counts, after);
        m_match[r] = after;
    };
    for (uint32_t r : changes.rows)
        if (r < changes.rowsBefore) update(r, m_match[r]);
    for (uint32_t r = changes.rowsBefore; r < store.rowCount(); ++r) update(r, kNoMatch);
}

void ResultFilter::BuildList(const uint32_t* order, size_t orderSize, const FilterInput& in,
                             FilterOutput& out, ThreadPool& pool) {
    // Which rows are listed, one bit each in row order: the walk over order then reads a
    // bitmap small enough for the caches instead of a byte per row. While every name matches,
    // ListEveryName made it.
    const size_t n = m_rows;
    const size_t words = (n + 63) / 64;
    const int wanted = in.categoryFilter > 0 ? in.categoryFilter - 1 : kAnyMatch;
    if (!m_everyName) {
        m_listed.resize(words);
        const size_t slices = SliceCount(words * 64, pool);
        pool.ParallelFor(slices, [&](size_t s) {
            ListedBits(m_match.data(), n, wanted, m_listed.data(), SliceBound(words, slices, s),
                       SliceBound(words, slices, s + 1));
        });
    }

    const size_t slices = SliceCount(orderSize, pool);
    std::vector<size_t> sizes(slices + 1, 0);
    pool.ParallelFor(slices, [&](size_t s) {
        sizes[s + 1] = CountListed(order, SliceBound(orderSize, slices, s),
                                   SliceBound(orderSize, slices, s + 1), m_listed.data(), n);
    });
    for (size_t s = 0; s < slices; ++s) sizes[s + 1] += sizes[s];
    out.allOfOrder = sizes[slices] == orderSize;
    if (out.allOfOrder) {
        out.list = PodArray<uint32_t>();
        const uint32_t* focused = std::find(order, order + orderSize, static_cast<uint32_t>(in.focusedRow));
        out.focusPosition =
            in.focusedRow >= 0 && focused != order + orderSize ? static_cast<int32_t>(focused - order) : -1;
        return;
    }
    out.list.resize_uninitialized(sizes[slices]);
    std::vector<int32_t> focus(slices, -1);
    pool.ParallelFor(slices, [&](size_t s) {
        CopyListed(order, SliceBound(orderSize, slices, s), SliceBound(orderSize, slices, s + 1),
                   m_listed.data(), n, out.list.data() + sizes[s], sizes[s + 1] - sizes[s], in.focusedRow,
                   focus[s]);
    });
    out.focusPosition = -1;
    for (size_t s = 0; s < slices; ++s)
        if (focus[s] >= 0) out.focusPosition = static_cast<int32_t>(sizes[s]) + focus[s];
}
