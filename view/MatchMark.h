#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The part of a name that a substring query matched, for the mark behind it. Positions are
// UTF-16 units of the name; the mark never splits a surrogate pair.
struct MatchMark {
    size_t start = 0;
    size_t length = 0; // 0: no mark

    bool empty() const { return length == 0; }
};

// The query as the marker wants it: folded to lower case, or empty when there is nothing to
// mark (an empty query, or one with '*' or '?', which match by pattern, not by substring).
std::u16string MarkQuery(std::u16string_view query);

// The first case-insensitive occurrence of the folded query in the name, widened to whole
// surrogate pairs; empty when there is none.
MatchMark FindMatchMark(std::u16string_view name, std::u16string_view foldedQuery);
