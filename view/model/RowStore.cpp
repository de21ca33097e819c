#include "view/model/RowStore.h"

#include "platform/CaseFold.h"

#include <algorithm>

namespace {

// The flags that follow from the name alone.
uint8_t NameFlags(std::u16string_view name) {
    // Branch-free, so the loop runs on vectors.
    unsigned high = 0, star = 0;
    for (char16_t c : name) {
        high |= c & 0xFF80u;
        star |= c == u'*';
    }
    uint8_t flags = static_cast<uint8_t>((high ? RowFlags::kNonAscii : 0) | (star ? RowFlags::kHasStar : 0));
    if (high) {
        const char16_t* lower = platform::LowerTable();
        for (char16_t c : name)
            if (c > 127 && lower[c] < 128) flags |= RowFlags::kFoldsIntoAscii;
    }
    return flags;
}

std::u16string_view CutName(std::u16string_view name) {
    return name.size() > RowStore::kMaxNameLength ? name.substr(0, RowStore::kMaxNameLength) : name;
}

} // namespace

std::u16string_view FolderOfPath(std::u16string_view path, std::u16string_view name) {
    if (path.size() >= name.size() && path.substr(path.size() - name.size()) == name)
        return path.substr(0, path.size() - name.size());
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? std::u16string_view{} : path.substr(0, slash + 1);
}

void RowStore::AppendLoaded(RowRecord row, std::u16string_view name, uint32_t directoryIndex) {
    name = CutName(name);
    row.nameOffset = static_cast<uint32_t>(namePool.size());
    row.nameLength = static_cast<uint16_t>(name.size());
    row.directoryIndex = directoryIndex;
    row.flags = NameFlags(name);
    namePool.append(name.data(), name.size());
    if (row.flags & RowFlags::kNonAscii) {
        row.flags |= RowFlags::kListed;
        specialRows.push_back(rowCount());
    }
    rows.push_back(row);
}

void RowStore::Rename(uint32_t index, std::u16string_view name) {
    name = CutName(name);
    RowRecord& row = rows[index];
    if (Name(row) == name) return;
    garbageNameUnits += row.nameLength;
    row.nameOffset = static_cast<uint32_t>(namePool.size());
    row.nameLength = static_cast<uint16_t>(name.size());
    namePool.append(name.data(), name.size());
    row.flags =
        static_cast<uint8_t>((row.flags & RowFlags::kListed) | RowFlags::kNameMoved | NameFlags(name));
    if (!(row.flags & RowFlags::kListed)) {
        row.flags |= RowFlags::kListed;
        specialRows.push_back(index);
    }
}

uint32_t RowStore::AppendLater(RowRecord row, std::u16string_view name) {
    name = CutName(name);
    const uint32_t index = rowCount();
    row.nameOffset = static_cast<uint32_t>(namePool.size());
    row.nameLength = static_cast<uint16_t>(name.size());
    row.flags = RowFlags::kNameMoved | RowFlags::kListed | NameFlags(name);
    namePool.append(name.data(), name.size());
    rows.push_back(row);
    specialRows.push_back(index);
    return index;
}

void RowStore::FinishLoad() {
    baseRows = rowCount();
    baseNameEnd = static_cast<uint32_t>(namePool.size());
    rows.shrink_to_fit();
    namePool.shrink_to_fit();
    directories.ShrinkToFit();
    specialRows.shrink_to_fit();
}

std::u16string RowStore::RowDirectory(uint32_t index) const {
    std::u16string text;
    if (index >= rowCount()) return text;
    directories.AppendText(rows[index].directoryIndex, text);
    if (text.size() > 1 && text.back() == u'/') text.pop_back();
    return text;
}

std::u16string RowStore::GetFullPath(uint32_t index) const {
    std::u16string text;
    if (index >= rowCount()) return text;
    directories.AppendText(rows[index].directoryIndex, text);
    text.append(Name(index));
    return text;
}

bool RowStore::FullPathEquals(uint32_t index, std::u16string_view path) const {
    const std::u16string_view name = Name(index);
    if (path.size() < name.size() || path.substr(path.size() - name.size()) != name) return false;
    return directories.TextEquals(rows[index].directoryIndex, path.substr(0, path.size() - name.size()));
}

RowStore RowStore::Compact(std::vector<uint32_t>& remap) const {
    RowStore out;
    const uint32_t n = rowCount();
    remap.assign(n, UINT32_MAX);
    std::vector<uint8_t> usedFolders(directories.size(), 0);
    uint32_t live = 0;
    size_t units = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (rows[i].deleted) continue;
        ++live;
        units += rows[i].nameLength;
        if (rows[i].directoryIndex < usedFolders.size()) usedFolders[rows[i].directoryIndex] = 1;
    }
    std::vector<uint32_t> folderRemap;
    out.directories = directories.Compact(usedFolders, folderRemap);
    out.rows.reserve(live);
    out.namePool.reserve(units);
    for (uint32_t i = 0; i < n; ++i) {
        const RowRecord& row = rows[i];
        if (row.deleted) continue;
        remap[i] = out.rowCount();
        const uint32_t folder =
            row.directoryIndex < folderRemap.size() ? folderRemap[row.directoryIndex] : DirectoryPool::kRoot;
        out.AppendLoaded(row, Name(row), folder);
    }
    out.FinishLoad();
    return out;
}

size_t RowStore::memoryBytes() const {
    return rows.size() * sizeof(RowRecord) + namePool.size() * sizeof(char16_t) + directories.memoryBytes() +
           specialRows.size() * sizeof(uint32_t);
}
