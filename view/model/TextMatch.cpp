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
