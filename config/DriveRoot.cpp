#include "config/DriveRoot.h"

std::u16string NormalizeDriveRoot(const std::u16string& root) {
    size_t begin = 0, end = root.size();
    auto isBreak = [](char16_t c) { return c == u'\r' || c == u'\n'; };
    while (end > begin && isBreak(root[end - 1])) --end;
    while (begin < end && isBreak(root[begin])) ++begin;
    std::u16string out;
    out.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
        if (root[i] == u'/' && !out.empty() && out.back() == u'/') continue;
        out.push_back(root[i]);
    }
    if (out.size() > 1 && out.back() == u'/') out.pop_back();
    return out;
}

int32_t IndexOfNormalizedPath(const std::vector<std::u16string>& list, const std::u16string& path) {
    const std::u16string wanted = NormalizeDriveRoot(path);
    if (wanted.empty()) return -1;
    for (size_t i = 0; i < list.size(); ++i) {
        if (NormalizeDriveRoot(list[i]) == wanted) return static_cast<int32_t>(i);
    }
    return -1;
}
