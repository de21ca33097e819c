#pragma once

#include "view/model/ScanIndex.h"

#include <cstddef>
#include <cstdint>

// The filter's loops over a byte per row (its matches) and over row bitmaps (bit r % 64 of
// word r / 64 for row r), on vectors where the machine has AVX2 (SetScanWidth), else plainly.

// Rows [rowBegin, rowEnd) (rowBegin a multiple of 64) by a bitmap of the rows whose names
// hold the query (ScanIndex::RowsHolding): match receives the category of every live row
// whose bit is set and kNoMatch for the others; counts[0] and counts[category + 1]
// (categories 0 to 6) grow for each match.
void MatchFromBitmap(const uint64_t* bits, const ScanIndex& index, uint32_t rowBegin, uint32_t rowEnd,
                     uint8_t* match, int32_t* counts);

// Words [wordBegin, wordEnd) of listed from the matches of rows [0, rows): a row's bit is set
// when its match is wanted, or, with wanted kAnyMatch, when it matches at all.
inline constexpr int kAnyMatch = -1;
void ListedBits(const uint8_t* match, size_t rows, int wanted, uint64_t* listed, size_t wordBegin,
                size_t wordEnd);

// The same where every name matches, from the scan index's facts of rows [0, rows) (info):
// a row's match is its category, kNoMatch when it is deleted. Unless counts is null,
// counts[0] and counts[category + 1] (categories 0 to 6) grow for each match of the words done.
void ListedFromInfo(const uint8_t* info, size_t rows, int wanted, uint64_t* listed, size_t wordBegin,
                    size_t wordEnd, int32_t* counts);

// How many of order[begin, end) are listed; rows at or past rows never are.
size_t CountListed(const uint32_t* order, size_t begin, size_t end, const uint64_t* listed, size_t rows);

// The listed ones of order[begin, end), in order, to out: count of them, as CountListed gave.
// When focusedRow is among them, focusAt receives its place in out.
void CopyListed(const uint32_t* order, size_t begin, size_t end, const uint64_t* listed, size_t rows,
                uint32_t* out, size_t count, int64_t focusedRow, int32_t& focusAt);
