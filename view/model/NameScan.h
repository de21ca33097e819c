#pragma once

#include "view/model/ScanIndex.h"

#include <cstdint>
#include <string_view>

// The loaded run of the byte name pool searched as one text with vector compares, ASCII
// letters folded on the fly. Covers rows [rowBegin, rowEnd) of the loaded run that are live,
// in place and without a unit that folds into ASCII from above 127 (the caller checks the
// others one by one). For each such row whose name holds the query, match receives the
// row's category, and counts[0] and counts[category + 1] (categories 0 to 6) grow. query is
// folded and ASCII, at least one unit.
void ScanLoadedNames(const uint8_t* pool, size_t poolSize, const ScanIndex& index, uint32_t rowBegin,
                     uint32_t rowEnd, std::u16string_view query, uint8_t* match, int32_t* counts);

// Rows [rowBegin, rowEnd) (rowBegin a multiple of 64) by a bitmap of the rows whose names
// hold the query (ScanIndex::RowsHolding): match receives the category of every live row
// whose bit is set and kNoMatch for the others; counts grow as above.
void MatchFromBitmap(const uint64_t* bits, const ScanIndex& index, uint32_t rowBegin, uint32_t rowEnd,
                     uint8_t* match, int32_t* counts);

// The widest vector unit the machine has is used; tests also run the narrower one.
enum class ScanWidth { Widest, Sse2 };
void SetScanWidth(ScanWidth width);
