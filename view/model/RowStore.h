#pragma once

#include "view/model/DirectoryPool.h"
#include "view/model/NameRef.h"
#include "view/model/PodArray.h"
#include "view/model/RowRecord.h"
#include "view/model/WideValues.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Equality of two texts as one memory comparison: the standard comparison of char16_t texts
// goes unit by unit, which a load of a million paths feels.
inline bool SameText(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

// The folder text of a full path: the path without the name when it ends with the name,
// else up to and including its last '/', else empty.
std::u16string_view FolderOfPath(std::u16string_view path, std::u16string_view name);

// Every stored row with its pooled names and folders. Row indices are identities for the
// sorted order, the visible list and the focus.
//
// A name of ASCII units only (nearly every real one) is kept one byte per unit in nameBytes,
// any other in UTF-16 in wideNames (flagged kNonAscii). Names of a load lie back to back in
// row order in each pool (rows [0, baseRows) cover nameBytes up to baseNameEnd); the filter
// scans that run as one text. Rows of the other names are kept in specialRows, the first
// baseSpecials of them (their names back to back in wideNames) by the load. A name written
// later (a change) goes to the end of its pool and its row is flagged kNameMoved and also
// listed there.
//
// Sizes and file references are read and set through SizeOf, FileReferenceOf, SetSize and
// SetFileReference: a row holds 32 bits of each, the few wider values are in wideSizes and
// wideReferences.
struct RowStore {
    // What a row's 12 bits of name length hold; Linux names are at most 255 bytes.
    static constexpr size_t kMaxNameLength = 4095;

    PodArray<RowRecord> rows;
    PodArray<uint8_t> nameBytes;
    PodArray<char16_t> wideNames;
    DirectoryPool directories;
    std::vector<uint32_t> specialRows;
    uint32_t baseRows = 0;
    uint32_t baseNameEnd = 0;
    uint32_t baseSpecials = 0;
    WideValues wideSizes;      // of rows flagged kWideSize
    WideValues wideReferences; // of rows flagged kWideReference
    uint32_t tombstones = 0;
    size_t garbageNameBytes = 0; // pool bytes no row points at any more

    uint32_t rowCount() const { return static_cast<uint32_t>(rows.size()); }
    NameRef Name(const RowRecord& row) const {
        if (row.flags & RowFlags::kNonAscii) return {wideNames.data() + row.nameOffset, row.nameLength};
        return {nameBytes.data() + row.nameOffset, row.nameLength};
    }
    NameRef Name(uint32_t row) const { return Name(rows[row]); }
    // A copy of the name in UTF-16.
    std::u16string NameText(uint32_t row) const { return Name(row).ToString(); }
    uint64_t SizeOf(uint32_t row) const {
        const RowRecord& r = rows[row];
        if (!(r.flags & RowFlags::kWideSize)) [[likely]]
            return r.narrowSize;
        return wideSizes.Get(r.narrowSize);
    }
    uint64_t FileReferenceOf(uint32_t row) const {
        const RowRecord& r = rows[row];
        if (!(r.flags & RowFlags::kWideReference)) [[likely]]
            return r.narrowReference;
        return wideReferences.Get(r.narrowReference);
    }
    void SetSize(uint32_t row, uint64_t size) {
        RowRecord& r = rows[row];
        SetValue(r, RowFlags::kWideSize, r.narrowSize, wideSizes, size);
    }
    void SetFileReference(uint32_t row, uint64_t reference) {
        RowRecord& r = rows[row];
        SetValue(r, RowFlags::kWideReference, r.narrowReference, wideReferences, reference);
    }
    size_t nameBytesTotal() const { return nameBytes.size() + wideNames.size() * sizeof(char16_t); }

    // Appends a row during a load (names in row order) and returns its index. Its size and
    // file reference are set once it is in (SetSize, SetFileReference): the row's own are
    // taken as narrow values. The name is cut to kMaxNameLength units.
    uint32_t AppendLoaded(RowRecord row, std::u16string_view name, uint32_t directoryIndex) {
        return AppendLoaded(row, NameRef(name), directoryIndex);
    }
    uint32_t AppendLoaded(RowRecord row, NameRef name, uint32_t directoryIndex);
    // What a load is expected to bring.
    struct LoadSize {
        size_t rows = 0;
        size_t nameBytes = 0; // of one-byte names
        size_t wideUnits = 0; // of the other names
        size_t folders = 0;
        size_t folderUnits = 0; // of their components
    };
    // Room for a load of about this size, taken at once: the rows and one-byte names can be
    // faulted in ahead of the load (LoadRoom) and never move while it lasts; the smaller
    // arrays are filled on huge pages instead of growing through small ones.
    void ReserveLoad(const LoadSize& size);
    LoadSize loadSize() const {
        return {rows.size(), nameBytes.size(), wideNames.size(), directories.size(), directories.unitCount()};
    }
    // Whether a row with a name of this many units fits the room without any array growing
    // (its name in either pool).
    bool FitsLoaded(size_t nameUnits) const {
        return rows.size() < rows.capacity() && nameBytes.size() + nameUnits <= nameBytes.capacity() &&
               wideNames.size() + nameUnits <= wideNames.capacity();
    }
    // The room of rows, names and folders not written yet.
    std::vector<std::span<std::byte>> LoadRoom();
    // Gives an existing row a new name at the end of the pool.
    void Rename(uint32_t row, std::u16string_view name);
    // Appends a row after the load, the same way.
    uint32_t AppendLater(RowRecord row, std::u16string_view name);
    // Where a load stands, to go back to (DropLoadedSince).
    struct LoadMark {
        size_t rows = 0, nameBytes = 0, wideUnits = 0, specials = 0, wideSizes = 0, wideReferences = 0;
    };
    LoadMark MarkLoad() const {
        return {rows.size(),        nameBytes.size(),   wideNames.size(),
                specialRows.size(), wideSizes.places(), wideReferences.places()};
    }
    // Drops the rows a load appended since the mark, with their names and wide values; the
    // folders they alone used stay until the store is compacted.
    void DropLoadedSince(const LoadMark& mark);
    // Ends a load: the loaded run is everything so far; the arrays shrink to their sizes.
    void FinishLoad();

    // The folder text without its trailing '/' ("/" stays "/"; empty for no folder).
    std::u16string RowDirectory(uint32_t row) const;
    // Folder text followed by the name.
    std::u16string GetFullPath(uint32_t row) const;
    bool FullPathEquals(uint32_t row, std::u16string_view path) const;

    // The store without tombstones, names and folders no row uses. remap[old] is the new
    // row index, UINT32_MAX for a dropped row; folderRemap (when given) the same for folders,
    // DirectoryPool::kNone for a dropped one.
    RowStore Compact(PodArray<uint32_t>& remap, std::vector<uint32_t>* folderRemap = nullptr) const;

    size_t memoryBytes() const;

private:
    // Keeps value in the row's 32 bits (narrow, its narrowSize or narrowReference) when it
    // fits, else in the side table (in the place the row holds there already, if any).
    static void SetValue(RowRecord& row, uint8_t wideFlag, uint32_t& narrow, WideValues& wide,
                         uint64_t value) {
        const bool wasWide = row.flags & wideFlag;
        if (value <= UINT32_MAX) [[likely]] {
            if (wasWide) {
                wide.Release(narrow);
                row.flags = row.flags & ~uint32_t(wideFlag);
            }
            narrow = static_cast<uint32_t>(value);
        } else if (wasWide) {
            wide.Put(narrow, value);
        } else {
            narrow = wide.Add(value);
            row.flags = row.flags | wideFlag;
        }
    }
    // Appends the name to the pool its flags choose; returns its offset there.
    uint32_t StoreName(NameRef name, uint8_t flags);
};
