/*
 * Holds the compiled parts of case-insensitive name matching: NameRef comparison, query folding,
 * extension lookup and the piecewise wildcard matcher. WildcardPattern's constructor splits a
 * pattern at its '*'s into pieces stored back to back. Match anchors the first and last pieces and
 * places the rest leftmost between them. Match is instantiated here for UTF-16 and one-byte names.
 */
#include "view/model/TextMatch.h"

#include "platform/CaseFold.h"

// Visiting both names instantiates the template for each pairing of byte and UTF-16 units.
int CompareNoCase(NameRef a, NameRef b) {
    return a.Visit([&](const auto* x, size_t xLength) {
        return b.Visit([&](const auto* y, size_t yLength) { return CompareNoCase(x, xLength, y, yLength); });
    });
}

std::u16string FoldQuery(std::u16string_view query) {
    std::u16string out(query);
    const char16_t* lower = platform::LowerTable();
    for (char16_t& c : out) c = lower[c];
    return out;
}

// For example, "a.tar.gz" gives "gz", while "a." and "abc" give empty.
std::u16string_view NameExtension(std::u16string_view name) {
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

NameRef NameExtension(NameRef name) {
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot + 1 == name.size()) return name.substr(name.size());
    return name.substr(dot + 1);
}

WildcardPattern::WildcardPattern(std::u16string_view pattern) : m_lower(platform::LowerTable()) {
    m_anyStar = pattern.find(u'*') != std::u16string_view::npos;
    m_leadingStar = !pattern.empty() && pattern.front() == u'*';
    m_trailingStar = !pattern.empty() && pattern.back() == u'*';
    size_t start = 0;
    // Running up to start == size takes the piece after the last '*'; adjacent stars add no empty
    // piece. For example, "a**b?" gives "a" and "b?" with m_minLength 3.
    while (start <= pattern.size()) {
        size_t star = pattern.find(u'*', start);
        if (star == std::u16string_view::npos) star = pattern.size();
        if (star > start) {
            m_pieces.emplace_back(m_units.size(), star - start);
            m_units.append(pattern.substr(start, star - start));
            m_minLength += star - start;
        }
        start = star + 1;
    }
}

template <typename Unit> bool WildcardPattern::PieceAt(size_t piece, const Unit* at) const {
    const auto [offset, length] = m_pieces[piece];
    for (size_t t = 0; t < length; ++t) {
        const char16_t p = m_units[offset + t];
        // Pattern units are already lower case and '?' takes any unit; only the name's unit is
        // folded here.
        if (p != u'?' && p != m_lower[at[t]]) return false;
    }
    return true;
}

template <typename Unit> bool WildcardPattern::Match(const Unit* name, size_t n) const {
    if (n < m_minLength) return false;
    // Without '*' there is one piece, or none for an empty pattern, and it must cover the whole
    // name.
    if (!m_anyStar) return n == m_minLength && (m_pieces.empty() || PieceAt(0, name));
    size_t first = 0, last = m_pieces.size(); // pieces still to place: [first, last)
    size_t pos = 0, end = n;
    if (!m_leadingStar) {
        if (!PieceAt(0, name)) return false;
        pos = m_pieces[0].second;
        first = 1;
    }
    // n >= m_minLength keeps n - length from wrapping, and the pos test stops the end piece
    // overlapping the start piece.
    if (!m_trailingStar && last > first) {
        const size_t length = m_pieces[last - 1].second;
        if (n - length < pos || !PieceAt(last - 1, name + n - length)) return false;
        end = n - length;
        --last;
    }
    // Taking the leftmost spot leaves the most room for later pieces, so a miss here means no
    // placement exists.
    for (size_t piece = first; piece < last; ++piece) {
        const size_t length = m_pieces[piece].second;
        bool found = false;
        for (; pos + length <= end; ++pos) {
            if (PieceAt(piece, name + pos)) {
                found = true;
                break;
            }
        }
        if (!found) return false;
        pos += length;
    }
    return true;
}

template bool WildcardPattern::Match(const char16_t*, size_t) const;
template bool WildcardPattern::Match(const uint8_t*, size_t) const;
