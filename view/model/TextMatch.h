#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Case-insensitive comparison and matching of UTF-16 names. Every unit is folded through
// the full lower-case table (platform/CaseFold.h), never ASCII-only.

// -1, 0 or 1: folded units compared as unsigned numbers over the common length; on an
// equal common part the shorter text is smaller.
int CompareNoCase(const char16_t* a, size_t aLength, const char16_t* b, size_t bLength);
inline int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    return CompareNoCase(a.data(), a.size(), b.data(), b.size());
}

// First position where the folded text holds the query, or -1. The query is already
// lower-case (FoldQuery).
ptrdiff_t FindNoCase(const char16_t* text, size_t textLength, const char16_t* query, size_t queryLength);

// Anchored match of a lower-case pattern against the folded name: '*' matches any run of
// units (also none), '?' exactly one unit.
bool WildcardMatch(std::u16string_view pattern, const char16_t* name, size_t nameLength);

// The query with every unit folded to lower case.
std::u16string FoldQuery(std::u16string_view query);

// True when the query holds '*' or '?'.
inline bool IsWildcardQuery(std::u16string_view query) {
    return query.find_first_of(u"*?") != std::u16string_view::npos;
}

// The text after the last '.' of a name; empty when there is no dot or the dot is last.
std::u16string_view NameExtension(std::u16string_view name);

// A lower-case wildcard pattern taken apart at its '*'s, for names that hold no '*': the
// first piece is matched at the start, the last at the end, the others leftmost in between,
// which matches exactly the names WildcardMatch does, usually after a glance at a few units.
class WildcardPattern {
public:
    explicit WildcardPattern(std::u16string_view pattern);
    bool Match(const char16_t* name, size_t nameLength) const;

private:
    bool PieceAt(size_t piece, const char16_t* at) const;

    std::u16string m_units;                          // the pieces back to back
    std::vector<std::pair<size_t, size_t>> m_pieces; // offset and length in m_units
    bool m_leadingStar = false;
    bool m_trailingStar = false;
    bool m_anyStar = false;
    size_t m_minLength = 0;
    const char16_t* m_lower;
};
