#pragma once

#include "platform/CaseFold.h"
#include "view/model/NameRef.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Case-insensitive comparison and matching of names. Every unit is folded through the full
// lower-case table (platform/CaseFold.h), never ASCII-only. Names come as UTF-16 or as one
// byte per unit (units below 256, see NameRef); the templates take either.

// -1, 0 or 1: folded units compared as unsigned numbers over the common length; on an
// equal common part the shorter text is smaller.
template <typename A, typename B> int CompareNoCase(const A* a, size_t aLength, const B* b, size_t bLength) {
    const char16_t* lower = platform::LowerTable();
    const size_t common = aLength < bLength ? aLength : bLength;
    for (size_t i = 0; i < common; ++i) {
        const char16_t x = lower[a[i]], y = lower[b[i]];
        if (x != y) return x < y ? -1 : 1;
    }
    if (aLength == bLength) return 0;
    return aLength < bLength ? -1 : 1;
}
inline int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    return CompareNoCase(a.data(), a.size(), b.data(), b.size());
}
int CompareNoCase(NameRef a, NameRef b);

// First position where the folded text holds the query, or -1. The query is already
// lower-case (FoldQuery).
template <typename Unit>
ptrdiff_t FindNoCase(const Unit* text, size_t textLength, const char16_t* query, size_t queryLength) {
    if (queryLength > textLength) return -1;
    if (queryLength == 0) return 0;
    const char16_t* lower = platform::LowerTable();
    const char16_t first = query[0];
    for (size_t i = 0; i + queryLength <= textLength; ++i) {
        if (lower[text[i]] != first) continue;
        size_t k = 1;
        while (k < queryLength && lower[text[i + k]] == query[k]) ++k;
        if (k == queryLength) return static_cast<ptrdiff_t>(i);
    }
    return -1;
}
inline ptrdiff_t FindNoCase(NameRef text, std::u16string_view query) {
    return text.Visit([&](const auto* units, size_t length) {
        return FindNoCase(units, length, query.data(), query.size());
    });
}

// Anchored match of a lower-case pattern against the folded name: '*' matches any run of
// units (also none), '?' exactly one unit.
template <typename Unit>
bool WildcardMatch(std::u16string_view pattern, const Unit* name, size_t nameLength) {
    const char16_t* lower = platform::LowerTable();
    const size_t P = pattern.size();
    size_t i = 0, j = 0;
    size_t star = SIZE_MAX, mark = 0;
    while (j < nameLength) {
        if (i < P && (pattern[i] == u'?' || pattern[i] == lower[name[j]])) {
            ++i;
            ++j;
        } else if (i < P && pattern[i] == u'*') {
            star = i;
            mark = j;
            ++i;
        } else if (star == SIZE_MAX) {
            return false;
        } else {
            ++mark;
            j = mark;
            i = star + 1;
        }
    }
    while (i < P && pattern[i] == u'*') ++i;
    return i == P;
}
inline bool WildcardMatch(std::u16string_view pattern, NameRef name) {
    return name.Visit(
        [&](const auto* units, size_t length) { return WildcardMatch(pattern, units, length); });
}

// The query with every unit folded to lower case.
std::u16string FoldQuery(std::u16string_view query);

// True when the query holds '*' or '?'.
inline bool IsWildcardQuery(std::u16string_view query) {
    return query.find_first_of(u"*?") != std::u16string_view::npos;
}

// The text after the last '.' of a name; empty when there is no dot or the dot is last.
std::u16string_view NameExtension(std::u16string_view name);
NameRef NameExtension(NameRef name);

// A lower-case wildcard pattern taken apart at its '*'s, for names that hold no '*': the
// first piece is matched at the start, the last at the end, the others leftmost in between,
// which matches exactly the names WildcardMatch does, usually after a glance at a few units.
class WildcardPattern {
public:
    explicit WildcardPattern(std::u16string_view pattern);
    // False when no name of that many units can match (a name's own '*' included).
    bool AllowsLength(size_t length) const {
        return m_anyStar ? length >= m_minLength : length == m_minLength;
    }
    template <typename Unit> bool Match(const Unit* name, size_t nameLength) const;
    bool Match(NameRef name) const {
        return name.Visit([&](const auto* units, size_t length) { return Match(units, length); });
    }

private:
    template <typename Unit> bool PieceAt(size_t piece, const Unit* at) const;

    std::u16string m_units;                          // the pieces back to back
    std::vector<std::pair<size_t, size_t>> m_pieces; // offset and length in m_units
    bool m_leadingStar = false;
    bool m_trailingStar = false;
    bool m_anyStar = false;
    size_t m_minLength = 0;
    const char16_t* m_lower;
};
