#include "view/model/NameScan.h"

#include <atomic>
#include <immintrin.h>

namespace {

std::atomic<bool> gUseAvx2{__builtin_cpu_supports("avx2") != 0};

inline char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c | 0x20) : c;
}

// Maps candidate positions to rows and checks them; shared by the vector widths.
struct Walker {
    const char16_t* pool;
    const uint32_t* slotEnd;
    const uint8_t* info;
    std::u16string_view query;
    uint32_t row; // cursor
    uint32_t rowEnd;
    uint8_t* match;
    int32_t counts[8]; // here, not in memory other threads write near

    enum Outcome { kNext, kSkipTo, kDone };

    // Looks at a candidate start p; on kSkipTo, skip receives the first position worth
    // looking at next (the end of the row that was decided).
    Outcome Check(uint32_t p, uint32_t& skip) {
        while (row < rowEnd && slotEnd[row] <= p) ++row;
        if (row == rowEnd) return kDone;
        const uint32_t end = slotEnd[row];
        if (p + query.size() > end) return kNext; // runs into the next name
        const uint8_t facts = info[row];
        skip = end;
        // Units above 127 never equal an ASCII query unit unless they fold into ASCII.
        if (facts & (ScanIndex::kDeleted | ScanIndex::kFoldsIntoAscii | ScanIndex::kMoved)) return kSkipTo;
        for (size_t k = 1; k + 1 < query.size(); ++k)
            if (FoldAscii(pool[p + k]) != query[k]) return kNext;
        const uint8_t category = facts & ScanIndex::kCategory;
        match[row] = category;
        ++counts[0];
        if (category < 7) ++counts[category + 1];
        return kSkipTo;
    }
};

// Positions [pos, last] one by one.
void ScanScalar(Walker& w, uint32_t pos, uint32_t last) {
    const char16_t first = w.query.front(), final = w.query.back();
    const size_t m = w.query.size();
    while (pos <= last) {
        if (FoldAscii(w.pool[pos]) == first && FoldAscii(w.pool[pos + m - 1]) == final) {
            uint32_t skip = 0;
            const auto outcome = w.Check(pos, skip);
            if (outcome == Walker::kDone) return;
            if (outcome == Walker::kSkipTo) {
                pos = skip;
                continue;
            }
        }
        ++pos;
    }
}

// Folds ASCII capitals: lanes where v - 'A' is at most 25 get 0x20.
__attribute__((target("avx2"))) inline __m256i FoldAvx2(__m256i v) {
    const __m256i t = _mm256_sub_epi16(v, _mm256_set1_epi16('A'));
    const __m256i upper = _mm256_cmpeq_epi16(_mm256_min_epu16(t, _mm256_set1_epi16(25)), t);
    return _mm256_or_si256(v, _mm256_and_si256(upper, _mm256_set1_epi16(0x20)));
}

inline __m128i FoldSse2(__m128i v) {
    const __m128i t =
        _mm_xor_si128(_mm_sub_epi16(v, _mm_set1_epi16('A')), _mm_set1_epi16(static_cast<short>(0x8000)));
    const __m128i upper = _mm_cmplt_epi16(t, _mm_set1_epi16(static_cast<short>(0x8000 + 26)));
    return _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi16(0x20)));
}

// Candidates are positions whose first and last query units match; a bit pair per unit.
__attribute__((target("avx2"))) inline uint32_t CandidatesAvx2(const char16_t* at, size_t m, __m256i first,
                                                               __m256i last) {
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + m - 1));
    const __m256i eq =
        _mm256_and_si256(_mm256_cmpeq_epi16(FoldAvx2(v1), first), _mm256_cmpeq_epi16(FoldAvx2(v2), last));
    return static_cast<uint32_t>(_mm256_movemask_epi8(eq));
}

__attribute__((target("avx2"))) inline uint32_t Candidates1Avx2(const char16_t* at, __m256i first) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(FoldAvx2(v), first)));
}

inline uint32_t CandidatesSse2(const char16_t* at, size_t m, __m128i first, __m128i last) {
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + m - 1));
    const __m128i eq =
        _mm_and_si128(_mm_cmpeq_epi16(FoldSse2(v1), first), _mm_cmpeq_epi16(FoldSse2(v2), last));
    return static_cast<uint32_t>(_mm_movemask_epi8(eq));
}

// The block loop for a vector of Lanes units: candidates of a block are checked in order;
// a decided row lets the scan jump to its end.
template <int Lanes, typename Candidates>
void ScanBlocks(Walker& w, uint32_t begin, uint32_t end, size_t poolSize, Candidates&& candidates) {
    const size_t m = w.query.size();
    if (end < begin + m) return;
    const uint32_t last = end - static_cast<uint32_t>(m); // last start position
    uint32_t pos = begin;
    while (pos <= last && size_t(pos) + m - 1 + Lanes <= poolSize) {
        uint32_t mask = candidates(w.pool + pos);
        uint32_t next = pos + Lanes;
        while (mask) {
            const uint32_t p = pos + (static_cast<uint32_t>(__builtin_ctz(mask)) >> 1);
            mask &= mask - 1;
            mask &= mask - 1;
            if (p > last) break;
            uint32_t skip = 0;
            const auto outcome = w.Check(p, skip);
            if (outcome == Walker::kDone) return;
            if (outcome == Walker::kSkipTo) {
                if (skip >= pos + Lanes) {
                    next = skip;
                    break;
                }
                mask &= ~((1u << ((skip - pos) * 2)) - 1);
            }
        }
        pos = next;
    }
    ScanScalar(w, pos, last);
}

// Flattened: the block loop and its compares are compiled for AVX2 inside it.
__attribute__((target("avx2"), flatten)) void ScanAvx2(Walker& w, uint32_t begin, uint32_t end,
                                                       size_t poolSize) {
    const size_t m = w.query.size();
    const __m256i first = _mm256_set1_epi16(static_cast<short>(w.query.front()));
    const __m256i last = _mm256_set1_epi16(static_cast<short>(w.query.back()));
    if (m == 1) {
        // One unit: one compare per position.
        ScanBlocks<16>(w, begin, end, poolSize,
                       [&](const char16_t* at) { return Candidates1Avx2(at, first); });
        return;
    }
    ScanBlocks<16>(w, begin, end, poolSize,
                   [&](const char16_t* at) { return CandidatesAvx2(at, m, first, last); });
}

__attribute__((flatten)) void ScanSse2(Walker& w, uint32_t begin, uint32_t end, size_t poolSize) {
    const size_t m = w.query.size();
    const __m128i first = _mm_set1_epi16(static_cast<short>(w.query.front()));
    const __m128i last = _mm_set1_epi16(static_cast<short>(w.query.back()));
    ScanBlocks<8>(w, begin, end, poolSize,
                  [&](const char16_t* at) { return CandidatesSse2(at, m, first, last); });
}

} // namespace

void ScanLoadedNames(const char16_t* pool, size_t poolSize, const ScanIndex& index, uint32_t rowBegin,
                     uint32_t rowEnd, std::u16string_view query, uint8_t* match, int32_t* counts) {
    if (query.empty() || rowBegin >= rowEnd) return;
    const uint32_t begin = index.SlotStart(rowBegin);
    const uint32_t end = index.SlotEnd(rowEnd - 1);
    Walker w{pool, index.slotEnds(), index.infoData(), query, rowBegin, rowEnd, match, {}};
    if (gUseAvx2.load(std::memory_order_relaxed))
        ScanAvx2(w, begin, end, poolSize);
    else
        ScanSse2(w, begin, end, poolSize);
    for (int i = 0; i < 8; ++i) counts[i] += w.counts[i];
}

void SetScanWidth(ScanWidth width) {
    gUseAvx2 = width == ScanWidth::Widest && __builtin_cpu_supports("avx2");
}
