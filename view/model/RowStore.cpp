#include "view/model/RowStore.h"

#include "platform/CaseFold.h"

#include <algorithm>

namespace {

template <typename Unit> uint8_t NameFlagsOf(const Unit* name, size_t length) {
    // Branch-free, so the loop runs on vectors.
    unsigned high = 0, star = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned c = name[i];
        high |= c & 0xFF80u;
        star |= c == u'*';
    }
    uint8_t flags = static_cast<uint8_t>((high ? RowFlags::kNonAscii : 0) | (star ? RowFlags::kHasStar : 0));
    if (high) {
        const char16_t* lower = platform::LowerTable();
        for (size_t i = 0; i < length; ++i)
            if (name[i] > 127 && lower[name[i]] < 128) flags |= RowFlags::kFoldsIntoAscii;
    }
    return flags;
}

// The flags that follow from the name alone.
uint8_t NameFlags(NameRef name) {
    return name.Visit([](const auto* units, size_t length) { return NameFlagsOf(units, length); });
}

NameRef CutName(NameRef name) {
    if (name.size() <= RowStore::kMaxNameLength) return name;
    return name.wide() ? NameRef(name.units(), RowStore::kMaxNameLength)
                       : NameRef(name.bytes(), RowStore::kMaxNameLength);
}

} // namespace

std::u16string_view FolderOfPath(std::u16string_view path, std::u16string_view name) {
    if (path.size() >= name.size() && path.substr(path.size() - name.size()) == name)
        return path.substr(0, path.size() - name.size());
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? std::u16string_view{} : path.substr(0, slash + 1);
}

uint32_t RowStore::StoreName(NameRef name, uint8_t flags) {
    if (flags & RowFlags::kNonAscii) {
        const uint32_t at = static_cast<uint32_t>(wideNames.size());
        wideNames.append(name.units(), name.size());
        return at;
    }
    const uint32_t at = static_cast<uint32_t>(nameBytes.size());
    if (!name.wide()) {
        nameBytes.append(name.bytes(), name.size());
        return at;
    }
    nameBytes.resize_uninitialized(at + name.size());
    uint8_t* out = nameBytes.data() + at;
    const char16_t* in = name.units();
    for (size_t i = 0; i < name.size(); ++i) out[i] = static_cast<uint8_t>(in[i]);
    return at;
}

void RowStore::AppendLoaded(RowRecord row, NameRef name, uint32_t directoryIndex) {
    name = CutName(name);
    row.flags = NameFlags(name);
    row.nameOffset = StoreName(name, row.flags);
    row.nameLength = static_cast<uint16_t>(name.size());
    row.directoryIndex = directoryIndex;
    if (row.flags & RowFlags::kNonAscii) {
        row.flags |= RowFlags::kListed;
        specialRows.push_back(rowCount());
    }
    rows.push_back(row);
}

void RowStore::Rename(uint32_t index, std::u16string_view text) {
    const NameRef name = CutName(NameRef(text));
    RowRecord& row = rows[index];
    if (Name(row) == name) return;
    garbageNameBytes += row.nameLength * ((row.flags & RowFlags::kNonAscii) ? sizeof(char16_t) : 1);
    const uint8_t flags = NameFlags(name);
    row.nameOffset = StoreName(name, flags);
    row.nameLength = static_cast<uint16_t>(name.size());
    row.flags = static_cast<uint8_t>((row.flags & RowFlags::kListed) | RowFlags::kNameMoved | flags);
    if (!(row.flags & RowFlags::kListed)) {
        row.flags |= RowFlags::kListed;
        specialRows.push_back(index);
    }
}

uint32_t RowStore::AppendLater(RowRecord row, std::u16string_view text) {
    const NameRef name = CutName(NameRef(text));
    const uint32_t index = rowCount();
    const uint8_t flags = NameFlags(name);
    row.nameOffset = StoreName(name, flags);
    row.nameLength = static_cast<uint16_t>(name.size());
    row.flags = RowFlags::kNameMoved | RowFlags::kListed | flags;
    rows.push_back(row);
    specialRows.push_back(index);
    return index;
}

void RowStore::FinishLoad() {
    baseRows = rowCount();
    baseNameEnd = static_cast<uint32_t>(nameBytes.size());
    baseSpecials = static_cast<uint32_t>(specialRows.size());
    rows.shrink_to_fit();
    nameBytes.shrink_to_fit();
    wideNames.shrink_to_fit();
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
    Name(index).AppendTo(text);
    return text;
}

bool RowStore::FullPathEquals(uint32_t index, std::u16string_view path) const {
    const NameRef name = Name(index);
    if (path.size() < name.size() || !(name == path.substr(path.size() - name.size()))) return false;
    return directories.TextEquals(rows[index].directoryIndex, path.substr(0, path.size() - name.size()));
}

RowStore RowStore::Compact(std::vector<uint32_t>& remap) const {
    RowStore out;
    const uint32_t n = rowCount();
    remap.assign(n, UINT32_MAX);
    std::vector<uint8_t> usedFolders(directories.size(), 0);
    uint32_t live = 0;
    size_t bytes = 0, wide = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (rows[i].deleted) continue;
        ++live;
        ((rows[i].flags & RowFlags::kNonAscii) ? wide : bytes) += rows[i].nameLength;
        if (rows[i].directoryIndex < usedFolders.size()) usedFolders[rows[i].directoryIndex] = 1;
    }
    std::vector<uint32_t> folderRemap;
    out.directories = directories.Compact(usedFolders, folderRemap);
    out.rows.reserve(live);
    out.nameBytes.reserve(bytes);
    out.wideNames.reserve(wide);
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
    return rows.size() * sizeof(RowRecord) + nameBytesTotal() + directories.memoryBytes() +
           specialRows.size() * sizeof(uint32_t);
}
