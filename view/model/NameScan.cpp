#include "view/model/NameScan.h"

#include <atomic>
#include <immintrin.h>

namespace {

inline char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c | 0x20) : c;
}

// Maps candidate positions to rows and checks them; shared by the vector widths.
struct Walker {
    const RowStore& store;
    const RowRecord* rows;
    const char16_t* pool;
    std::u16string_view query;
    uint32_t row; // cursor
    uint32_t rowEnd;
    uint8_t* match;
    int32_t* counts;

    enum Outcome { kNext, kSkipTo, kDone };

    // Looks at a candidate start p; on kSkipTo, skip receives the first position worth
    // looking at next (the end of the row that was decided).
    Outcome Check(uint32_t p, uint32_t& skip) {
        while (row < rowEnd) {
            const RowRecord& r = rows[row];
            if (!(r.flags & RowFlags::kNameMoved) && r.nameOffset + r.nameLength > p) break;
            ++row;
        }
        if (row == rowEnd) return kDone;
        const RowRecord& r = rows[row];
        const uint32_t end = r.nameOffset + r.nameLength;
        if (r.nameOffset > p) return kNext; // text no row owns any more
        if (p + query.size() > end) return kNext;
        if (r.deleted || (r.flags & (RowFlags::kNonAscii | RowFlags::kListed))) {
            skip = end;
            return kSkipTo;
        }
        for (size_t k = 1; k + 1 < query.size(); ++k)
            if (FoldAscii(pool[p + k]) != query[k]) return kNext;
        match[row] = r.category;
        ++counts[0];
        if (r.category < 7) ++counts[r.category + 1];
        skip = end;
        return kSkipTo;
    }
};

// Scalar tail: positions [pos, last] one by one.
bool ScanScalar(Walker& w, uint32_t pos, uint32_t last) {
    const char16_t first = w.query.front(), final = w.query.back();
    const size_t m = w.query.size();
    while (pos <= last) {
        if (FoldAscii(w.pool[pos]) == first && FoldAscii(w.pool[pos + m - 1]) == final) {
            uint32_t skip = 0;
            const auto outcome = w.Check(pos, skip);
            if (outcome == Walker::kDone) return false;
            if (outcome == Walker::kSkipTo) {
                pos = skip;
                continue;
            }
        }
        ++pos;
    }
    return true;
}

// Folds ASCII capitals: lanes with v - 'A' at most 25 get 0x20.
__attribute__((target("avx2"))) inline __m256i FoldAvx2(__m256i v) {
    const __m256i t = _mm256_sub_epi16(v, _mm256_set1_epi16('A'));
    const __m256i upper = _mm256_cmpeq_epi16(_mm256_min_epu16(t, _mm256_set1_epi16(25)), t);
    return _mm256_or_si256(v, _mm256_and_si256(upper, _mm256_set1_epi16(0x20)));
}

__attribute__((target("avx2"))) void ScanAvx2(Walker& w, uint32_t begin, uint32_t end, uint32_t poolSize) {
    const size_t m = w.query.size();
    const __m256i firstV = _mm256_set1_epi16(static_cast<short>(w.query.front()));
    const __m256i lastV = _mm256_set1_epi16(static_cast<short>(w.query.back()));
    if (end < m) return;
    const uint32_t last = end - static_cast<uint32_t>(m); // last start position
    uint32_t pos = begin;
    while (pos <= last && size_t(pos) + m - 1 + 16 <= poolSize) {
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.pool + pos));
        const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.pool + pos + m - 1));
        const __m256i eq = _mm256_and_si256(_mm256_cmpeq_epi16(FoldAvx2(v1), firstV),
                                            _mm256_cmpeq_epi16(FoldAvx2(v2), lastV));
        uint32_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(eq));
        uint32_t next = pos + 16;
        while (mask) {
            const uint32_t p = pos + (__builtin_ctz(mask) >> 1);
            mask &= mask - 1;
            mask &= mask - 1;
            if (p > last) {
                mask = 0;
                break;
            }
            uint32_t skip = 0;
            const auto outcome = w.Check(p, skip);
            if (outcome == Walker::kDone) return;
            if (outcome == Walker::kSkipTo) {
                if (skip >= pos + 16) {
                    next = skip;
                    break;
                }
                // Drop the candidates before skip.
                const uint32_t drop = (skip - pos) * 2;
                mask &= ~((1u << drop) - 1);
            }
        }
        pos = next;
    }
    ScanScalar(w, pos, last);
}

void ScanSse2(Walker& w, uint32_t begin, uint32_t end, uint32_t poolSize) {
    const size_t m = w.query.size();
    const __m128i firstV = _mm_set1_epi16(static_cast<short>(w.query.front()));
    const __m128i lastV = _mm_set1_epi16(static_cast<short>(w.query.back()));
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i a = _mm_set1_epi16('A');
    const __m128i bound = _mm_set1_epi16(static_cast<short>(0x8000 + 26));
    const __m128i bit = _mm_set1_epi16(0x20);
    auto fold = [&](__m128i v) {
        const __m128i t = _mm_xor_si128(_mm_sub_epi16(v, a), bias);
        const __m128i upper = _mm_cmplt_epi16(t, bound);
        return _mm_or_si128(v, _mm_and_si128(upper, bit));
    };
    if (end < m) return;
    const uint32_t last = end - static_cast<uint32_t>(m);
    uint32_t pos = begin;
    while (pos <= last && size_t(pos) + m - 1 + 8 <= poolSize) {
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.pool + pos));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.pool + pos + m - 1));
        const __m128i eq = _mm_and_si128(_mm_cmpeq_epi16(fold(v1), firstV), _mm_cmpeq_epi16(fold(v2), lastV));
        uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(eq));
        uint32_t next = pos + 8;
        while (mask) {
            const uint32_t p = pos + (__builtin_ctz(mask) >> 1);
            mask &= mask - 1;
            mask &= mask - 1;
            if (p > last) {
                mask = 0;
                break;
            }
            uint32_t skip = 0;
            const auto outcome = w.Check(p, skip);
            if (outcome == Walker::kDone) return;
            if (outcome == Walker::kSkipTo) {
                if (skip >= pos + 8) {
                    next = skip;
                    break;
                }
                const uint32_t drop = (skip - pos) * 2;
                mask &= ~((1u << drop) - 1);
            }
        }
        pos = next;
    }
    ScanScalar(w, pos, last);
}

std::atomic<bool> gUseAvx2{__builtin_cpu_supports("avx2") != 0};

} // namespace

uint32_t LoadedNameStart(const RowStore& store, uint32_t rowBegin) {
    for (uint32_t r = rowBegin; r < store.baseRows; ++r)
        if (!(store.rows[r].flags & RowFlags::kNameMoved)) return store.rows[r].nameOffset;
    return store.baseNameEnd;
}

void ScanLoadedNames(const RowStore& store, uint32_t rowBegin, uint32_t rowEnd, std::u16string_view query,
                     uint8_t* match, int32_t* counts) {
    if (query.empty() || rowBegin >= rowEnd) return;
    const uint32_t begin = LoadedNameStart(store, rowBegin);
    const uint32_t end = LoadedNameStart(store, rowEnd);
    if (end <= begin) return;
    Walker w{store, store.rows.data(), store.namePool.data(), query, rowBegin, rowEnd, match, counts};
    const uint32_t poolSize = static_cast<uint32_t>(store.namePool.size());
    if (gUseAvx2.load(std::memory_order_relaxed))
        ScanAvx2(w, begin, end, poolSize);
    else
        ScanSse2(w, begin, end, poolSize);
}

void SetScanWidth(ScanWidth width) {
    gUseAvx2 = width == ScanWidth::Widest && __builtin_cpu_supports("avx2");
}
