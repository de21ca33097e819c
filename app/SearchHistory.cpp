#include "app/SearchHistory.h"

#include "config/Settings.h"
#include "platform/CaseFold.h"

#include <algorithm>

std::u16string TrimQuery(std::u16string_view text) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return std::u16string(text.substr(begin, end - begin));
}

bool SameQueryIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    const char16_t* lower = platform::LowerTable();
    for (size_t i = 0; i < a.size(); ++i)
        if (lower[a[i]] != lower[b[i]]) return false;
    return true;
}

void AddToHistory(std::vector<std::u16string>& history, const std::u16string& query) {
    std::erase_if(history, [&](const std::u16string& entry) { return SameQueryIgnoringCase(entry, query); });
    // Newest first. Added at the end and rotated to the front: GCC 12 at -O3 warns falsely
    // (-Wnull-dereference) on an insert at the front that reallocates.
    history.push_back(query);
    std::rotate(history.rbegin(), history.rbegin() + 1, history.rend());
    if (history.size() > kMaxHistoryEntries) history.resize(kMaxHistoryEntries);
}
