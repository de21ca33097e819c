#include "view/model/NameScan.h"

#include "platform/CaseFold.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <immintrin.h>
#include <vector>

namespace {

std::atomic<bool> gUseAvx2{__builtin_cpu_supports("avx2") != 0};

inline uint8_t FoldAscii(uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? uint8_t(c | 0x20) : c;
}

// A folded query unit as a vector compare sees it: a lower-case letter is also found as its
// capital by setting bit 0x20 of the text first (nothing else turns into that letter then).
struct Probe {
    uint8_t value;
    uint8_t caseBit;
    explicit Probe(uint8_t c) : value(c), caseBit(c >= 'a' && c <= 'z' ? 0x20 : 0) {}
};

// Maps candidate positions to rows and checks them; shared by the vector widths.
struct Walker {
    const uint8_t* pool;
    const ScanIndex* index;
    const uint8_t* slotLength;
    const uint32_t* chunkStart;
    uint32_t chunks; // chunkStart has one more, the end of the run
    const uint8_t* info;
    const uint8_t* query;
    size_t queryLength;
    uint32_t row; // cursor
    uint32_t end; // where the cursor's slot ends
    uint32_t rowEnd;
    uint8_t* match;
    int32_t counts[8]; // here, not in memory other threads write near

    enum Outcome { kNext, kSkipTo, kDone };

    uint32_t Length(uint32_t r) const {
        const uint8_t length = slotLength[r];
        if (length != ScanIndex::kLongSlot) [[likely]]
            return length;
        return index->LongSlotLength(r);
    }

    // Moves the cursor to the row whose slot holds position p: a few rows on one by one; a
    // position past the cursor's chunk by a search of the chunk starts, doubling steps
    // and then halving the last one; then on through the chunk adding the slots' lengths.
    void Seek(uint32_t p) {
        if (end > p) return;
        for (int k = 0; k < 4; ++k) {
            if (++row == rowEnd) return;
            end += Length(row);
            if (end > p) return;
        }
        uint32_t chunk = (row >> 6) + 1;
        if (chunkStart[chunk] <= p) {
            // The last chunk starting at or before p.
            uint32_t step = 1;
            while (chunks - chunk > step && chunkStart[chunk + step] <= p) {
                chunk += step;
                step *= 2;
            }
            const uint32_t limit = std::min(chunks + 1, chunk + step + 1);
            chunk = static_cast<uint32_t>(std::upper_bound(chunkStart + chunk, chunkStart + limit, p) -
                                          chunkStart) -
                    1;
            row = chunk * 64;
            if (row >= rowEnd) {
                row = rowEnd;
                return;
            }
            end = chunkStart[chunk] + Length(row);
        }
        // Eight rows at a time while none of them has a long slot.
        while (rowEnd - row > 8) {
            uint64_t eight;
            std::memcpy(&eight, slotLength + row + 1, 8);
            const uint64_t flipped = ~eight; // a long slot's byte becomes zero
            if ((flipped - 0x0101010101010101) & ~flipped & 0x8080808080808080) break;
            const uint32_t sum = static_cast<uint32_t>(_mm_cvtsi128_si64(
                _mm_sad_epu8(_mm_cvtsi64_si128(static_cast<long long>(eight)), _mm_setzero_si128())));
            if (end + sum > p) break;
            end += sum;
            row += 8;
        }
        while (end <= p) {
            if (++row == rowEnd) return;
            end += Length(row);
        }
    }

    // Looks at a candidate start p; on kSkipTo, skip receives the first position worth
    // looking at next (the end of the row that was decided).
    Outcome Check(uint32_t p, uint32_t& skip) {
        Seek(p);
        if (row == rowEnd) return kDone;
        if (p + queryLength > end) return kNext; // runs into the next name
        const uint8_t facts = info[row];
        skip = end;
        // A moved row's slot holds its old name.
        if (facts & (ScanIndex::kDeleted | ScanIndex::kMoved)) return kSkipTo;
        for (size_t k = 1; k + 1 < queryLength; ++k)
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
    const uint8_t first = w.query[0], final = w.query[w.queryLength - 1];
    const size_t m = w.queryLength;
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

__attribute__((target("avx2"))) inline __m256i EqualAvx2(const uint8_t* at, __m256i value, __m256i caseBit) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    return _mm256_cmpeq_epi8(_mm256_or_si256(v, caseBit), value);
}

inline __m128i EqualSse2(const uint8_t* at, __m128i value, __m128i caseBit) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_cmpeq_epi8(_mm_or_si128(v, caseBit), value);
}

// Candidates are positions whose first and last query units match, one bit each.
__attribute__((target("avx2"))) inline uint32_t CandidatesAvx2(const uint8_t* at, size_t m,
                                                               __m256i firstValue, __m256i firstCase,
                                                               __m256i lastValue, __m256i lastCase) {
    const __m256i eq =
        _mm256_and_si256(EqualAvx2(at, firstValue, firstCase), EqualAvx2(at + m - 1, lastValue, lastCase));
    return static_cast<uint32_t>(_mm256_movemask_epi8(eq));
}

__attribute__((target("avx2"))) inline uint32_t Candidates1Avx2(const uint8_t* at, __m256i value,
                                                                __m256i caseBit) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(EqualAvx2(at, value, caseBit)));
}

inline uint32_t CandidatesSse2(const uint8_t* at, size_t m, __m128i firstValue, __m128i firstCase,
                               __m128i lastValue, __m128i lastCase) {
    const __m128i eq =
        _mm_and_si128(EqualSse2(at, firstValue, firstCase), EqualSse2(at + m - 1, lastValue, lastCase));
    return static_cast<uint32_t>(_mm_movemask_epi8(eq));
}

// The block loop for a vector of Lanes units: candidates of a block (one bit per position)
// are checked in order; a decided row lets the scan jump to its end.
template <int Lanes, typename Candidates>
void ScanBlocks(Walker& w, uint32_t begin, uint32_t end, size_t poolSize, Candidates&& candidates) {
    const size_t m = w.queryLength;
    if (end < begin + m) return;
    const uint32_t last = end - static_cast<uint32_t>(m); // last start position
    uint32_t pos = begin;
    while (pos <= last && size_t(pos) + m - 1 + Lanes <= poolSize) {
        uint32_t mask = candidates(w.pool + pos);
        uint32_t next = pos + Lanes;
        while (mask) {
            const uint32_t p = pos + static_cast<uint32_t>(__builtin_ctz(mask));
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
                mask &= ~((uint32_t(1) << (skip - pos)) - 1);
            }
        }
        pos = next;
    }
    ScanScalar(w, pos, last);
}

// Flattened: the block loop and its compares are compiled for AVX2 inside it. The walker is
// a local copy: byte stores into match could alias the caller's, which would keep every
// field of it in memory.
__attribute__((target("avx2"), flatten)) void ScanAvx2(Walker& result, uint32_t begin, uint32_t end,
                                                       size_t poolSize) {
    Walker w = result;
    const size_t m = w.queryLength;
    const Probe a(w.query[0]), b(w.query[m - 1]);
    const __m256i firstValue = _mm256_set1_epi8(static_cast<char>(a.value));
    const __m256i firstCase = _mm256_set1_epi8(static_cast<char>(a.caseBit));
    const __m256i lastValue = _mm256_set1_epi8(static_cast<char>(b.value));
    const __m256i lastCase = _mm256_set1_epi8(static_cast<char>(b.caseBit));
    if (m == 1) {
        // One unit: one compare per position.
        ScanBlocks<32>(w, begin, end, poolSize,
                       [&](const uint8_t* at) { return Candidates1Avx2(at, firstValue, firstCase); });
    } else {
        ScanBlocks<32>(w, begin, end, poolSize, [&](const uint8_t* at) {
            return CandidatesAvx2(at, m, firstValue, firstCase, lastValue, lastCase);
        });
    }
    result = w;
}

__attribute__((flatten)) void ScanSse2(Walker& result, uint32_t begin, uint32_t end, size_t poolSize) {
    Walker w = result;
    const size_t m = w.queryLength;
    const Probe a(w.query[0]), b(w.query[m - 1]);
    const __m128i firstValue = _mm_set1_epi8(static_cast<char>(a.value));
    const __m128i firstCase = _mm_set1_epi8(static_cast<char>(a.caseBit));
    const __m128i lastValue = _mm_set1_epi8(static_cast<char>(b.value));
    const __m128i lastCase = _mm_set1_epi8(static_cast<char>(b.caseBit));
    ScanBlocks<16>(w, begin, end, poolSize, [&](const uint8_t* at) {
        return CandidatesSse2(at, m, firstValue, firstCase, lastValue, lastCase);
    });
    result = w;
}

// Names are read a vector at a time, past their ends too: pools keep readable memory
// behind their last unit, and lanes past the end are masked off.
__attribute__((target("avx2"))) bool ProbeBytesAvx2(const uint8_t* name, size_t length,
                                                    const std::vector<uint8_t>& bytes) {
    for (size_t at = 0; at < length; at += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(name + at));
        __m256i hit = _mm256_setzero_si256();
        for (uint8_t b : bytes)
            hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(b))));
        uint32_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(hit));
        if (length - at < 32) mask &= (uint32_t(1) << (length - at)) - 1;
        if (mask) return true;
    }
    return false;
}

__attribute__((target("avx2"))) bool ProbeUnitsAvx2(const char16_t* name, size_t length,
                                                    const std::vector<char16_t>& units) {
    for (size_t at = 0; at < length; at += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(name + at));
        __m256i hit = _mm256_setzero_si256();
        for (char16_t u : units)
            hit = _mm256_or_si256(hit, _mm256_cmpeq_epi16(v, _mm256_set1_epi16(static_cast<short>(u))));
        uint32_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(hit));
        if (length - at < 16) mask &= (uint32_t(1) << (2 * (length - at))) - 1;
        if (mask) return true;
    }
    return false;
}

} // namespace

UnitProbe::UnitProbe(char16_t folded) : m_folded(folded) {
    const char16_t* lower = platform::LowerTable();
    for (uint32_t u = 0; u < 0x10000; ++u) {
        if (lower[u] != folded) continue;
        m_units.push_back(static_cast<char16_t>(u));
        if (u < 256) m_bytes.push_back(static_cast<uint8_t>(u));
    }
}

bool UnitProbe::FoundIn(NameRef name) const {
    if (gUseAvx2.load(std::memory_order_relaxed)) {
        if (!name.wide()) return !m_bytes.empty() && ProbeBytesAvx2(name.bytes(), name.size(), m_bytes);
        return ProbeUnitsAvx2(name.units(), name.size(), m_units);
    }
    const char16_t* lower = platform::LowerTable();
    return name.Visit([&](const auto* units, size_t length) {
        for (size_t i = 0; i < length; ++i)
            if (lower[units[i]] == m_folded) return true;
        return false;
    });
}

void ScanLoadedNames(const uint8_t* pool, size_t poolSize, const ScanIndex& index, uint32_t rowBegin,
                     uint32_t rowEnd, std::u16string_view query, uint8_t* match, int32_t* counts) {
    if (query.empty() || rowBegin >= rowEnd) return;
    const uint32_t begin = index.SlotStart(rowBegin);
    const uint32_t end = index.SlotEnd(rowEnd - 1);
    std::vector<uint8_t> units(query.size());
    for (size_t i = 0; i < query.size(); ++i) units[i] = static_cast<uint8_t>(query[i]);
    Walker w{pool,
             &index,
             index.slotLengths(),
             index.chunkStarts(),
             index.chunkCount(),
             index.infoData(),
             units.data(),
             units.size(),
             rowBegin,
             index.SlotEnd(rowBegin),
             rowEnd,
             match,
             {}};
    if (gUseAvx2.load(std::memory_order_relaxed))
        ScanAvx2(w, begin, end, poolSize);
    else
        ScanSse2(w, begin, end, poolSize);
    for (int i = 0; i < 8; ++i) counts[i] += w.counts[i];
}

bool ScanUsesAvx2() {
    return gUseAvx2.load(std::memory_order_relaxed);
}

void SetScanWidth(ScanWidth width) {
    gUseAvx2 = width == ScanWidth::Widest && __builtin_cpu_supports("avx2");
}
