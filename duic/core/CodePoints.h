#pragma once

#include <cstddef>
#include <string_view>

// Stepping through UTF-16 text by code point, so that painters never hand half of a
// surrogate pair to the text shaper (it would draw two replacement boxes).
namespace duic {

// Units of the code point starting at index i: 2 for a whole surrogate pair, else 1 (a
// lone surrogate is one unit of its own). 0 at or past the end.
inline size_t CodePointUnits(std::u16string_view text, size_t i) {
    if (i >= text.size()) return 0;
    if ((text[i] & 0xFC00) == 0xD800 && i + 1 < text.size() && (text[i + 1] & 0xFC00) == 0xDC00) return 2;
    return 1;
}

} // namespace duic
