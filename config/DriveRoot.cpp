/*
 * Brings saved mount-point texts to one normal form and finds a path in a saved list by comparing
 * normal forms, so stray line breaks or doubled slashes do not prevent a match.
 */
#include "config/DriveRoot.h"

std::u16string NormalizeDriveRoot(const std::u16string& root) {
    auto isBreak = [](char16_t c) { return c == u'\r' || c == u'\n'; };
    size_t begin = 0;
    while (begin < root.size() && isBreak(root[begin])) ++begin;
    std::u16string out;
    out.reserve(root.size() - begin);
    for (size_t i = begin; i < root.size(); ++i) {
        // A '/' directly after a kept '/' is dropped, so "//mnt///data" becomes "/mnt/data".
        if (root[i] == u'/' && !out.empty() && out.back() == u'/') continue;
        out.push_back(root[i]);
    }
    // One run: dropping a '/' must not leave a line break behind, or the other way round.
    while (out.size() > 1 && (isBreak(out.back()) || out.back() == u'/')) out.pop_back();
    return out;
}

int32_t IndexOfNormalizedPath(const std::vector<std::u16string>& list, const std::u16string& path) {
    const std::u16string wanted = NormalizeDriveRoot(path);
    // A path made only of line breaks normalises to empty and never matches.
    if (wanted.empty()) return -1;
    for (size_t i = 0; i < list.size(); ++i) {
        if (NormalizeDriveRoot(list[i]) == wanted) return static_cast<int32_t>(i);
    }
    return -1;
}
