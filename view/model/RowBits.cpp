/*
 * Turns the filter's per-row facts and name bitmaps into a match byte per row, then into a bitmap
 * of listed rows, and copies the listed rows of a sorted order into a packed list. Each public
 * function checks ScanUsesAvx2 and runs either an AVX2 loop with a scalar tail or a plain loop
 * over the same rows, so both paths must give the same bytes, bits and counts. The match bytes
 * made by MatchFromBitmap feed ListedBits, while ListedFromInfo does both steps at once where
 * every name matches. CountListed sizes a slice of the output and CopyListed then fills exactly
 * that many slots, so both must run over the same order range with the same listed bitmap.
 */
#include "view/model/RowBits.h"

#include "view/model/NameScan.h"
#include "view/model/ResultFilter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <immintrin.h>

namespace {

// Rows one by one.
void BitmapScalar(const uint64_t* bits, const uint8_t* info, uint32_t begin, uint32_t end, uint8_t* match,
                  int32_t* counts) {
    for (uint32_t r = begin; r < end; ++r) {
        const uint8_t facts = info[r];
        // A row gets kNoMatch when its bit in the name bitmap (word r >> 6, bit r & 63) is clear
        // or when it is a tombstone, whatever its category.
        if (!((bits[r >> 6] >> (r & 63)) & 1) || (facts & ScanIndex::kDeleted)) {
            match[r] = kNoMatch;
            continue;
        }
        const uint8_t category = facts & ScanIndex::kCategory;
        match[r] = category;
        ++counts[0];
        // Category 7 counts only in the total: counts holds the total and then one slot for each
        // of categories 0 to 6.
        if (category < 7) ++counts[category + 1];
    }
}

// 32 rows at a time: the bits become byte masks, the categories are counted by compares.
__attribute__((target("avx2,popcnt"))) void BitmapAvx2(const uint64_t* bits, const uint8_t* info,
                                                       uint32_t begin, uint32_t end, uint8_t* match,
                                                       int32_t* counts) {
    // Byte i of each 128-bit half takes byte i / 8 of the broadcast word; both halves hold the
    // same 32-bit word, so indices 2 and 3 in the upper half still reach its bytes 2 and 3
    // although the shuffle stays within halves.
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2,
                                            2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    // Byte i of each 64-bit lane holds only bit i % 8, so after the and a byte equals it exactly
    // when that row's bit is set. Example: byte 9 tests bit 1 of the word's byte 1, that is bit 9
    // of the word.
    const __m256i select = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    const __m256i deleted = _mm256_set1_epi8(static_cast<char>(ScanIndex::kDeleted));
    const __m256i category = _mm256_set1_epi8(static_cast<char>(ScanIndex::kCategory));
    const __m256i none = _mm256_set1_epi8(static_cast<char>(kNoMatch));
    const __m256i zero = _mm256_setzero_si256();
    uint32_t r = begin;
    for (; r + 32 <= end; r += 32) {
        uint32_t word;
        // Four bitmap bytes from r / 8 cover these 32 rows; r stays a multiple of 32 when begin is
        // a multiple of 64, so no shift within a byte is needed.
        std::memcpy(&word, reinterpret_cast<const uint8_t*>(bits) + r / 8, 4);
        const __m256i facts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(info + r));
        const __m256i spreadBits = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(word)), spread);
        const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spreadBits, select), select);
        const __m256i live = _mm256_cmpeq_epi8(_mm256_and_si256(facts, deleted), zero);
        const __m256i hit = _mm256_and_si256(set, live);
        // Hit rows get their category and the others the kNoMatch byte, the same bytes
        // BitmapScalar writes.
        const __m256i result = _mm256_blendv_epi8(none, _mm256_and_si256(facts, category), hit);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(match + r), result);
        // hit lanes are 0xFF, so the popcount of the movemask is the number of rows matched in
        // this group.
        counts[0] += __builtin_popcount(static_cast<uint32_t>(_mm256_movemask_epi8(hit)));
        // Each category's count is the number of result bytes equal to it, one compare per
        // category instead of one branch per row.
        for (int c = 0; c < 7; ++c) {
            const __m256i is = _mm256_cmpeq_epi8(result, _mm256_set1_epi8(static_cast<char>(c)));
            counts[c + 1] += __builtin_popcount(static_cast<uint32_t>(_mm256_movemask_epi8(is)));
        }
    }
    // Leaves no upper vector halves dirty: plain SSE code run later on this thread (much of
    // the program) would pay for them on every instruction.
    _mm256_zeroupper();
    // The last rows, fewer than 32, continue one by one from where the vector loop stopped, adding
    // to the same counts.
    BitmapScalar(bits, info, r, end, match, counts);
}

// The range is checked first, so a row index at or past rows never reads the bitmap.
inline bool IsListed(const uint64_t* listed, size_t rows, uint32_t r) {
    return r < rows && ((listed[r >> 6] >> (r & 63)) & 1);
}

// Which of eight rows are listed, as 32-bit lanes of 1 or 0. The bitmap is read as 32-bit
// words; rows at or past rows read a valid word and are masked off.
__attribute__((target("avx2"))) inline __m256i ListedLanes(__m256i rowsOf, const uint64_t* listed,
                                                           __m256i last) {
    // Lanes past last are clamped so the gather stays inside the bitmap, and valid remembers which
    // lanes were in range. Example with rows 100: a lane holding 130 gathers word 99 >> 5 = 3 and
    // is zeroed afterwards.
    const __m256i clamped = _mm256_min_epu32(rowsOf, last);
    const __m256i valid = _mm256_cmpeq_epi32(clamped, rowsOf);
    const __m256i words =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(listed), _mm256_srli_epi32(clamped, 5), 4);
    // Shifting by the row's low five bits brings its bit to bit 0 of the lane.
    const __m256i bits = _mm256_srlv_epi32(words, _mm256_and_si256(rowsOf, _mm256_set1_epi32(31)));
    return _mm256_and_si256(_mm256_and_si256(bits, valid), _mm256_set1_epi32(1));
}

__attribute__((target("avx2"))) size_t CountListedAvx2(const uint32_t* order, size_t begin, size_t end,
                                                       const uint64_t* listed, size_t rows) {
    // rows is above zero here because CountListed returns earlier, so rows - 1 does not wrap.
    const __m256i last = _mm256_set1_epi32(static_cast<int>(rows - 1));
    __m256i sum = _mm256_setzero_si256();
    size_t i = begin;
    for (; i + 8 <= end; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(order + i));
        // Each lane adds 1 or 0, so lane k sums the listed rows at i + k, i + 8 + k, and so on.
        sum = _mm256_add_epi32(sum, ListedLanes(v, listed, last));
    }
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum);
    size_t count = 0;
    for (uint32_t lane : lanes) count += lane;
    // The last rows, fewer than eight, are checked one by one.
    for (; i < end; ++i) count += IsListed(listed, rows, order[i]);
    return count;
}

// For each 8-bit set of kept lanes, the lanes packed to the front (a byte each).
constexpr std::array<uint64_t, 256> kPackLanes = [] {
    std::array<uint64_t, 256> table{};
    // Example: mask 0b00101010 keeps lanes 1, 3 and 5, so its entry holds bytes 1, 3, 5 followed
    // by zeros, 0x050301.
    for (unsigned mask = 0; mask < 256; ++mask) {
        uint64_t packed = 0;
        unsigned at = 0;
        for (unsigned lane = 0; lane < 8; ++lane)
            if (mask & (1u << lane)) packed |= uint64_t(lane) << (8 * at++);
        table[mask] = packed;
    }
    return table;
}();

void CopyListedScalar(const uint32_t* order, size_t begin, size_t end, const uint64_t* listed, size_t rows,
                      uint32_t* out, uint32_t* outEnd, int64_t focusedRow, int32_t& focusAt, uint32_t* base) {
    // The loop stops when out is full as well as at end, so at most the given slots are written.
    for (size_t i = begin; i < end && out < outEnd; ++i) {
        const uint32_t r = order[i];
        if (!IsListed(listed, rows, r)) continue;
        // focusAt is measured from base, which the caller sets to where its part of out begins.
        if (r == focusedRow) focusAt = static_cast<int32_t>(out - base);
        *out++ = r;
    }
}

__attribute__((target("avx2,popcnt"))) void CopyListedAvx2(const uint32_t* order, size_t begin, size_t end,
                                                           const uint64_t* listed, size_t rows, uint32_t* out,
                                                           uint32_t* outEnd, int64_t focusedRow,
                                                           int32_t& focusAt) {
    uint32_t* const base = out;
    const __m256i last = _mm256_set1_epi32(static_cast<int>(rows - 1));
    // A row index never reaches 2^32 - 1, so that stands for no focus.
    const uint32_t focusLane =
        focusedRow >= 0 && focusedRow < int64_t(UINT32_MAX) ? uint32_t(focusedRow) : UINT32_MAX;
    const __m256i focus = _mm256_set1_epi32(static_cast<int>(focusLane));
    size_t i = begin;
    // Eight lanes are stored each time, the kept ones first: only while eight fit, so the
    // next slice's part of out is never touched.
    for (; i + 8 <= end && outEnd - out >= 8; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(order + i));
        // keep is all ones in each lane whose row is listed and in range.
        const __m256i keep = _mm256_cmpeq_epi32(ListedLanes(v, listed, last), _mm256_set1_epi32(1));
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(keep)));
        const unsigned focused =
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, focus)))) &
            mask;
        // focused - 1 keeps only the lanes below the focused one, and the kept ones among them
        // give its place in this group. Example: mask 0b10110 and focused 0b00100 give 0b00011 &
        // mask = 0b00010, so one kept lane precedes it.
        if (focused) focusAt = static_cast<int32_t>(out - base) + __builtin_popcount(mask & (focused - 1));
        const __m256i lanes =
            _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(kPackLanes[mask])));
        // All eight lanes are stored, the kept ones first; out advances only by the kept ones, so
        // the lanes after them are overwritten by later rows when count is what CountListed gave.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(v, lanes));
        out += __builtin_popcount(mask);
    }
    _mm256_zeroupper(); // as in BitmapAvx2
    int32_t tailFocus = -1;
    // The tail measures its focus from the current out, passed as its base; out has not moved
    // here, so the place is shifted by what the vector loop wrote.
    CopyListedScalar(order, i, end, listed, rows, out, outEnd, focusedRow, tailFocus, out);
    if (tailFocus >= 0) focusAt = static_cast<int32_t>(out - base) + tailFocus;
}

__attribute__((target("avx2"))) void ListedBitsAvx2(const uint8_t* match, size_t rows, int wanted,
                                                    uint64_t* listed, size_t wordBegin, size_t wordEnd) {
    // With kAnyMatch the rows equal to kNoMatch are found, and the word is inverted afterwards.
    const __m256i value = _mm256_set1_epi8(static_cast<char>(wanted == kAnyMatch ? kNoMatch : wanted));
    for (size_t w = wordBegin; w < wordEnd; ++w) {
        const size_t first = w * 64;
        // The last, partial word is done one row at a time, so no byte at or past rows is read and
        // its bits past rows stay clear.
        if (first + 64 > rows) {
            uint64_t bits = 0;
            for (size_t r = first; r < rows; ++r)
                bits |= uint64_t(wanted == kAnyMatch ? match[r] != kNoMatch : match[r] == wanted)
                        << (r - first);
            listed[w] = bits;
            continue;
        }
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(match + first));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(match + first + 32));
        const uint64_t low = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, value)));
        const uint64_t high = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, value)));
        // The first 32 bytes give the low half of the word and the next 32 bytes the high half.
        const uint64_t equal = low | high << 32;
        // Only full words reach this line, so the inversion sets no bit past rows.
        listed[w] = wanted == kAnyMatch ? ~equal : equal;
    }
}

// A word of listed from the facts of its count rows (first at info), one by one.
uint64_t InfoWordScalar(const uint8_t* info, size_t count, int wanted, int32_t* counts) {
    uint64_t bits = 0;
    for (size_t b = 0; b < count; ++b) {
        const uint8_t facts = info[b];
        // A tombstone counts as no match whatever its category bits say.
        const uint8_t match = (facts & ScanIndex::kDeleted) ? kNoMatch : facts & ScanIndex::kCategory;
        if (counts && match != kNoMatch) {
            ++counts[0];
            if (match < 7) ++counts[match + 1];
        }
        bits |= uint64_t(wanted == kAnyMatch ? match != kNoMatch : match == wanted) << b;
    }
    return bits;
}

// 32 rows at a time: the facts become match bytes, then as ListedBitsAvx2 and BitmapAvx2.
__attribute__((target("avx2,popcnt"))) void ListedFromInfoAvx2(const uint8_t* info, size_t rows, int wanted,
                                                               uint64_t* listed, size_t wordBegin,
                                                               size_t wordEnd, int32_t* counts) {
    const __m256i deleted = _mm256_set1_epi8(static_cast<char>(ScanIndex::kDeleted));
    const __m256i category = _mm256_set1_epi8(static_cast<char>(ScanIndex::kCategory));
    const __m256i value = _mm256_set1_epi8(static_cast<char>(wanted == kAnyMatch ? kNoMatch : wanted));
    for (size_t w = wordBegin; w < wordEnd; ++w) {
        const size_t first = w * 64;
        if (first + 64 > rows) {
            // A partial last word goes row by row, and those rows still add to counts when counts
            // is given.
            listed[w] = InfoWordScalar(info + first, rows - first, wanted, counts);
            continue;
        }
        uint64_t equal = 0;
        for (int half = 0; half < 2; ++half) {
            const __m256i facts =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(info + first + 32 * half));
            // Tombstones become all-ones bytes, and the or below carries that into their match
            // byte whatever their category.
            const __m256i gone = _mm256_cmpeq_epi8(_mm256_and_si256(facts, deleted), deleted);
            const __m256i match = _mm256_or_si256(_mm256_and_si256(facts, category), gone);
            equal |= uint64_t(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(match, value))))
                     << (32 * half);
            if (!counts) continue;
            // Every live row matches here, so the total grows by 32 less the tombstones.
            counts[0] += 32 - __builtin_popcount(static_cast<uint32_t>(_mm256_movemask_epi8(gone)));
            for (int c = 0; c < 7; ++c) {
                const __m256i is = _mm256_cmpeq_epi8(match, _mm256_set1_epi8(static_cast<char>(c)));
                counts[c + 1] += __builtin_popcount(static_cast<uint32_t>(_mm256_movemask_epi8(is)));
            }
        }
        // With kAnyMatch, the rows not equal to the value are listed, which leaves out the
        // tombstones.
        listed[w] = wanted == kAnyMatch ? ~equal : equal;
    }
    _mm256_zeroupper(); // as in BitmapAvx2
}

} // namespace

void MatchFromBitmap(const uint64_t* bits, const ScanIndex& index, uint32_t rowBegin, uint32_t rowEnd,
                     uint8_t* match, int32_t* counts) {
    // The same rows and counts either way; only the speed differs.
    if (ScanUsesAvx2())
        BitmapAvx2(bits, index.infoData(), rowBegin, rowEnd, match, counts);
    else
        BitmapScalar(bits, index.infoData(), rowBegin, rowEnd, match, counts);
}

void ListedBits(const uint8_t* match, size_t rows, int wanted, uint64_t* listed, size_t wordBegin,
                size_t wordEnd) {
    if (ScanUsesAvx2()) {
        ListedBitsAvx2(match, rows, wanted, listed, wordBegin, wordEnd);
        return;
    }
    for (size_t w = wordBegin; w < wordEnd; ++w) {
        uint64_t bits = 0;
        // count stops the last word at rows, so its higher bits stay clear.
        const size_t first = w * 64, count = std::min<size_t>(64, rows - first);
        if (wanted == kAnyMatch) {
            for (size_t b = 0; b < count; ++b) bits |= uint64_t(match[first + b] != kNoMatch) << b;
        } else {
            for (size_t b = 0; b < count; ++b) bits |= uint64_t(match[first + b] == wanted) << b;
        }
        listed[w] = bits;
    }
}

void ListedFromInfo(const uint8_t* info, size_t rows, int wanted, uint64_t* listed, size_t wordBegin,
                    size_t wordEnd, int32_t* counts) {
    if (ScanUsesAvx2()) {
        ListedFromInfoAvx2(info, rows, wanted, listed, wordBegin, wordEnd, counts);
        return;
    }
    for (size_t w = wordBegin; w < wordEnd; ++w)
        listed[w] = InfoWordScalar(info + w * 64, std::min<size_t>(64, rows - w * 64), wanted, counts);
}

size_t CountListed(const uint32_t* order, size_t begin, size_t end, const uint64_t* listed, size_t rows) {
    // With no rows, rows - 1 in the AVX2 path would wrap, so the answer is zero straight away.
    if (rows == 0) return 0;
    if (ScanUsesAvx2()) return CountListedAvx2(order, begin, end, listed, rows);
    size_t count = 0;
    for (size_t i = begin; i < end; ++i) count += IsListed(listed, rows, order[i]);
    return count;
}

void CopyListed(const uint32_t* order, size_t begin, size_t end, const uint64_t* listed, size_t rows,
                uint32_t* out, size_t count, int64_t focusedRow, int32_t& focusAt) {
    // Nothing is written for an empty store or an empty slice, which also keeps rows - 1 from
    // wrapping in the AVX2 path.
    if (rows == 0 || count == 0) return;
    if (ScanUsesAvx2())
        CopyListedAvx2(order, begin, end, listed, rows, out, out + count, focusedRow, focusAt);
    else
        CopyListedScalar(order, begin, end, listed, rows, out, out + count, focusedRow, focusAt, out);
}
