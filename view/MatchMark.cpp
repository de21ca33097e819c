#include "view/MatchMark.h"

#include "view/model/TextMatch.h"

namespace {

bool IsHigh(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

std::u16string MarkQuery(std::u16string_view query) {
    if (query.empty() || IsWildcardQuery(query)) return {};
    return FoldQuery(query);
}

MatchMark FindMatchMark(std::u16string_view name, std::u16string_view foldedQuery) {
    if (foldedQuery.empty()) return {};
    const ptrdiff_t at = FindNoCase(name.data(), name.size(), foldedQuery.data(), foldedQuery.size());
    if (at < 0) return {};
    size_t start = static_cast<size_t>(at);
    size_t end = start + foldedQuery.size();
    // A query that begins or ends inside a character still marks that whole character, so
    // the text is never cut into halves that cannot be drawn.
    if (start > 0 && IsLow(name[start]) && IsHigh(name[start - 1])) --start;
    if (end < name.size() && IsLow(name[end]) && IsHigh(name[end - 1])) ++end;
    return {start, end - start};
}
