#pragma once

#include "view/model/RowStore.h"

#include <cstdint>
#include <string_view>

// The loaded run of the name pool searched as one text with vector compares, ASCII letters
// folded on the fly. Covers rows [rowBegin, rowEnd) of the loaded run (rowEnd ≤ baseRows)
// that are live and not special (special rows hold units above 127 or a moved name; the
// caller checks them one by one). For each such row whose name contains the query, match
// receives the row's category and counts[0] and counts[category + 1] (categories 0 to 6)
// grow. query is folded and ASCII, at least one unit.
void ScanLoadedNames(const RowStore& store, uint32_t rowBegin, uint32_t rowEnd, std::u16string_view query,
                     uint8_t* match, int32_t* counts);

// Where the names of row rowBegin and after start in the pool (baseNameEnd at the end).
uint32_t LoadedNameStart(const RowStore& store, uint32_t rowBegin);

// The widest vector unit the machine has is used; tests also run the narrower one.
enum class ScanWidth { Widest, Sse2 };
void SetScanWidth(ScanWidth width);
