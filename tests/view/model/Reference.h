/*
 * Fold, CompareNoCase and FindNoCase work one UTF-16 unit at a time and underlie both halves. Sort
 * orders every row with RowLess, and IsSortedPermutation checks an order made elsewhere against
 * the same comparison. Filter walks a given order and builds the visible list, the chip counts and
 * the focus position in one pass.
 */
#pragma once

// The filter and sort of the result list written as plainly as they are described, one
// row at a time. The product's fast paths must give the same results on the same rows.

#include "platform/CaseFold.h"
#include "view/model/RowStore.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace reference {

// ASCII capitals move up 32 (e.g. 'A' 65 becomes 'a' 97), units above 127 go through
// platform::FoldLower, and other ASCII is unchanged.
inline char16_t Fold(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
    if (c > 127) return platform::FoldLower(c);
    return c;
}

// Compares folded units; a shorter string that is a prefix sorts first, e.g. "ab" before "abc".
inline int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const char16_t x = Fold(a[i]), y = Fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Only text is folded here, so query must already be folded, as Filter's Lower(query) is. An empty
// query matches at 0.
inline ptrdiff_t FindNoCase(std::u16string_view text, std::u16string_view query) {
    for (size_t i = 0; i + query.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < query.size() && Fold(text[i + k]) == query[k]) ++k;
        if (k == query.size()) return static_cast<ptrdiff_t>(i);
    }
    return -1;
}

// Greedy match with backtracking: s is the last '*' seen and m the name position it covers up to.
// For "a*c" against "abbc", a mismatch at 'b' widens the star to m=2, then m=3, and 'c' then
// matches. Case-sensitive; Filter lowers both sides.
inline bool WildcardMatch(std::u16string_view p, std::u16string_view n) {
    size_t i = 0, j = 0, s = SIZE_MAX, m = 0;
    while (j < n.size()) {
        if (i < p.size() && (p[i] == u'?' || p[i] == n[j])) {
            ++i;
            ++j;
        } else if (i < p.size() && p[i] == u'*') {
            s = i;
            m = j;
            ++i;
        } else if (s == SIZE_MAX) {
            return false;
        } else {
            ++m;
            j = m;
            i = s + 1;
        }
    }
    while (i < p.size() && p[i] == u'*') ++i;
    return i == p.size();
}

// Every unit goes through FoldLower, unlike Fold's ASCII shortcut.
inline std::u16string Lower(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) c = platform::FoldLower(c);
    return out;
}

// The text after the last dot: "a.txt.bak" gives "bak"; no dot, or a trailing dot, gives empty.
inline std::u16string_view Extension(std::u16string_view name) {
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

// Swapping a and b reverses the strict order for descending. Columns 1 and 4 fall back to the name
// on a tie; size, time and the default do not.
inline bool RowLess(const RowStore& store, int column, bool ascending, uint32_t a, uint32_t b) {
    if (!ascending) std::swap(a, b);
    const RowRecord &x = store.rows[a], &y = store.rows[b];
    const std::u16string nx = store.NameText(a), ny = store.NameText(b);
    switch (column) {
    case 1: {
        const int c =
            CompareNoCase(store.directories.Text(x.directoryIndex), store.directories.Text(y.directoryIndex));
        if (c != 0) return c < 0;
        return CompareNoCase(nx, ny) < 0;
    }
    case 2:
        return store.SizeOf(a) < store.SizeOf(b);
    case 3:
        return x.lastWriteTime < y.lastWriteTime;
    case 4: {
        const int c = CompareNoCase(Extension(nx), Extension(ny));
        if (c != 0) return c < 0;
        return CompareNoCase(nx, ny) < 0;
    }
    default:
        return CompareNoCase(nx, ny) < 0;
    }
}

// Includes deleted rows; std::sort is not stable, so rows that compare equal may come in any
// order.
inline std::vector<uint32_t> Sort(const RowStore& store, int column, bool ascending) {
    std::vector<uint32_t> order(store.rowCount());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return RowLess(store, column, ascending, a, b); });
    return order;
}

// True when order holds every live row once (a deleted row at most once: the order may leave
// them out) and no row is placed after one it must precede.
inline bool IsSortedPermutation(const RowStore& store, std::span<const uint32_t> order, int column,
                                bool ascending) {
    // Rejects out-of-range and repeated rows. Checking adjacent pairs suffices because RowLess
    // orders transitively.
    std::vector<uint8_t> seen(store.rowCount(), 0);
    for (uint32_t r : order) {
        if (r >= seen.size() || seen[r]) return false;
        seen[r] = 1;
    }
    for (uint32_t r = 0; r < store.rowCount(); ++r)
        if (!seen[r] && !store.rows[r].deleted) return false;
    for (size_t i = 1; i < order.size(); ++i)
        if (RowLess(store, column, ascending, order[i], order[i - 1])) return false;
    return true;
}

struct FilterResult {
    std::vector<uint32_t> visible;
    std::array<int32_t, 8> counts{};
    int32_t focusPosition = -1;
};

inline FilterResult Filter(const RowStore& store, std::span<const uint32_t> order, std::u16string_view query,
                           int categoryFilter, int32_t focusedRow) {
    FilterResult out;
    const std::u16string q = Lower(query);
    const bool pattern = q.find_first_of(u"*?") != std::u16string::npos;
    for (uint32_t r : order) {
        // Out-of-range and deleted rows are skipped, so tombstones left in the order never show.
        if (r >= store.rowCount() || store.rows[r].deleted) continue;
        const RowRecord& row = store.rows[r];
        const std::u16string name = store.Name(row).ToString();
        bool match = true;
        if (!q.empty()) match = pattern ? WildcardMatch(q, Lower(name)) : FindNoCase(name, q) >= 0;
        if (!match) continue;
        // Chips are counted before the category filter, so every chip counts whatever chip is
        // chosen. Slot 0 counts every match, and a category below 7 adds to slot category+1.
        // categoryFilter 0 keeps all; k keeps category k-1. The focus stays -1 when its row is
        // filtered out.
        ++out.counts[0];
        if (row.category < 7) ++out.counts[row.category + 1];
        if (categoryFilter > 0 && row.category != categoryFilter - 1) continue;
        if (static_cast<int32_t>(r) == focusedRow)
            out.focusPosition = static_cast<int32_t>(out.visible.size());
        out.visible.push_back(r);
    }
    return out;
}

} // namespace reference
