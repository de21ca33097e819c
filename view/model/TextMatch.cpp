#include "view/model/TextMatch.h"

#include "platform/CaseFold.h"

int CompareNoCase(const char16_t* a, size_t aLength, const char16_t* b, size_t bLength) {
    const char16_t* lower = platform::LowerTable();
    const size_t common = aLength < bLength ? aLength : bLength;
    for (size_t i = 0; i < common; ++i) {
        const char16_t x = lower[a[i]], y = lower[b[i]];
        if (x != y) return x < y ? -1 : 1;
    }
    if (aLength == bLength) return 0;
    return aLength < bLength ? -1 : 1;
}

ptrdiff_t FindNoCase(const char16_t* text, size_t textLength, const char16_t* query, size_t queryLength) {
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

bool WildcardMatch(std::u16string_view pattern, const char16_t* name, size_t nameLength) {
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

std::u16string FoldQuery(std::u16string_view query) {
    std::u16string out(query);
    const char16_t* lower = platform::LowerTable();
    for (char16_t& c : out) c = lower[c];
    return out;
}

std::u16string_view NameExtension(std::u16string_view name) {
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

WildcardPattern::WildcardPattern(std::u16string_view pattern) : m_lower(platform::LowerTable()) {
    m_anyStar = pattern.find(u'*') != std::u16string_view::npos;
    m_leadingStar = !pattern.empty() && pattern.front() == u'*';
    m_trailingStar = !pattern.empty() && pattern.back() == u'*';
    size_t start = 0;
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

bool WildcardPattern::PieceAt(size_t piece, const char16_t* at) const {
    const auto [offset, length] = m_pieces[piece];
    for (size_t t = 0; t < length; ++t) {
        const char16_t p = m_units[offset + t];
        if (p != u'?' && p != m_lower[at[t]]) return false;
    }
    return true;
}

bool WildcardPattern::Match(const char16_t* name, size_t n) const {
    if (n < m_minLength) return false;
    if (!m_anyStar) return n == m_minLength && (m_pieces.empty() || PieceAt(0, name));
    size_t first = 0, last = m_pieces.size(); // pieces still to place: [first, last)
    size_t pos = 0, end = n;
    if (!m_leadingStar) {
        if (!PieceAt(0, name)) return false;
        pos = m_pieces[0].second;
        first = 1;
    }
    if (!m_trailingStar && last > first) {
        const size_t length = m_pieces[last - 1].second;
        if (n - length < pos || !PieceAt(last - 1, name + n - length)) return false;
        end = n - length;
        --last;
    }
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
