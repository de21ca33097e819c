#pragma once

#include "view/model/ScanIndex.h"

#include <cstdint>
#include <string_view>
#include <vector>

// The loaded run of the byte name pool searched as one text with vector compares, ASCII
// letters folded on the fly. Covers rows [rowBegin, rowEnd) of the loaded run that are live
// and in place (the caller checks the others, the special rows, one by one). For each such row whose name
// holds the query, match receives the row's category, and counts[0] and counts[category + 1] (categories 0 to
// 6) grow. query is folded and ASCII, at least one unit.
void ScanLoadedNames(const uint8_t* pool, size_t poolSize, const ScanIndex& index, uint32_t rowBegin,
                     uint32_t rowEnd, std::u16string_view query, uint8_t* match, int32_t* counts);

// Every unit that folds to one query unit, looked for in a name with vector compares: most
// names are done with after a compare or two instead of a table lookup per unit.
class UnitProbe {
public:
    explicit UnitProbe(char16_t folded);
    // True when some unit of the name folds to the probed one. The name lies in a pool of a
    // RowStore, which may be read a little past its end.
    bool FoundIn(NameRef name) const;

private:
    char16_t m_folded;
    std::vector<char16_t> m_units; // every unit folding to it
    std::vector<uint8_t> m_bytes;  // those below 256
};

// The widest vector unit the machine has is used; tests also run the narrower one.
enum class ScanWidth { Widest, Sse2 };
void SetScanWidth(ScanWidth width);
bool ScanUsesAvx2();
