#pragma once

#include <string>
#include <string_view>
#include <vector>

// The floating search box's history rules: most recent first, each query once whatever its
// case, at most kMaxHistoryEntries (config/Settings.h).

// The query without spaces and tabs at either end; other blanks stay.
std::u16string TrimQuery(std::u16string_view text);

// Equal length and equal after lower-casing each unit with the fixed fold table.
bool SameQueryIgnoringCase(std::u16string_view a, std::u16string_view b);

// Puts the query first, removing every entry equal to it ignoring case and whatever lies
// beyond the cap.
void AddToHistory(std::vector<std::u16string>& history, const std::u16string& query);
