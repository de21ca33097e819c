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
    history.insert(history.begin(), query);
    if (history.size() > kMaxHistoryEntries) history.resize(kMaxHistoryEntries);
}
