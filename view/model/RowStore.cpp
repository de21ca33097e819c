/*
 * Keeps names in two pools, one byte per unit for ASCII names and UTF-16 for the rest, and
 * appends, renames, rolls back and compacts the rows that point into them. AppendLoaded is the
 * bulk path of a load: it narrows a name in one pass and sets only the flags the name calls for,
 * and FinishLoad then records the base counts and trims the arrays. Names written later through
 * AppendLater and Rename go to the end of a pool, carry kNameMoved and kListed, and each listed
 * row enters specialRows once. Compact builds a new store from the live rows through the same
 * AppendLoaded and FinishLoad, so pools and flags are rebuilt as on a load.
 */
#include "view/model/RowStore.h"

#include "platform/CaseFold.h"

#include <algorithm>
#include <immintrin.h>

namespace {

// Bits of NarrowUnits' result, separate from RowFlags.
constexpr unsigned kSawHigh = 1; // a unit above 127
constexpr unsigned kSawStar = 2;

// Writes the low byte of each unit to out and says what the units held, sixteen units at a
// time: the one pass a load makes over a name it will keep one byte per unit. The bytes are
// only meaningful without kSawHigh.
unsigned NarrowUnits(const char16_t* in, size_t length, uint8_t* out) {
    size_t i = 0;
    // 0xFF80 keeps bits 7 to 15, so a unit leaves something set exactly when it is above 127.
    const __m128i highBits = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i star = _mm_set1_epi16(u'*');
    __m128i high = _mm_setzero_si128(), stars = _mm_setzero_si128();
    for (; i + 16 <= length; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
        // High bits of all units seen so far pile up in high, and star matches in stars, across
        // the whole loop.
        high = _mm_or_si128(high, _mm_and_si128(_mm_or_si128(a, b), highBits));
        stars = _mm_or_si128(stars, _mm_or_si128(_mm_cmpeq_epi16(a, star), _mm_cmpeq_epi16(b, star)));
        // Units below 128 pack to themselves; any other sets high and the bytes are dropped.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    }
    // A zero 16-bit lane of high sets two mask bits; any nonzero lane leaves a gap, so the mask
    // falls below 0xFFFF.
    unsigned seen = (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF ? kSawHigh : 0) |
                    (_mm_movemask_epi8(stars) ? kSawStar : 0);
    unsigned highTail = 0, starTail = 0;
    for (; i < length; ++i) {
        const unsigned c = in[i];
        // The tail rows pile up the same way; its bytes are low bytes and are kept only for an
        // all-ASCII name.
        highTail |= c & 0xFF80u;
        starTail |= c == u'*';
        out[i] = static_cast<uint8_t>(c);
    }
    return seen | (highTail ? kSawHigh : 0) | (starTail ? kSawStar : 0);
}

template <typename Unit> uint8_t NameFlagsOf(const Unit* name, size_t length) {
    // Branch-free, so the loop runs on vectors.
    unsigned high = 0, star = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned c = name[i];
        high |= c & 0xFF80u;
        star |= c == u'*';
    }
    uint8_t flags = static_cast<uint8_t>((high ? RowFlags::kNonAscii : 0) | (star ? RowFlags::kHasStar : 0));
    // Only a name with a unit above 127 can fold into ASCII, so the table is consulted only then,
    // setting kFoldsIntoAscii for a unit whose lowercase in the table is below 128.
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
    // A cut name keeps its width: wide names stay UTF-16 units, narrow ones bytes.
    if (name.size() <= RowStore::kMaxNameLength) return name;
    return name.wide() ? NameRef(name.units(), RowStore::kMaxNameLength)
                       : NameRef(name.bytes(), RowStore::kMaxNameLength);
}

} // namespace

std::u16string_view FolderOfPath(std::u16string_view path, std::u16string_view name) {
    // When the path ends with the name, the folder is everything before it, its trailing '/'
    // included; otherwise it is the text up to and including the last '/'. Example: a/b/c.txt with
    // name c.txt gives a/b/, and a path with no '/' gives an empty folder.
    if (path.size() >= name.size() && SameText(path.substr(path.size() - name.size()), name))
        return path.substr(0, path.size() - name.size());
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? std::u16string_view{} : path.substr(0, slash + 1);
}

uint32_t RowStore::StoreName(NameRef name, uint8_t flags) {
    // Non-ASCII names go to the UTF-16 pool and the offset counts units there, so a row's flags
    // decide which pool nameOffset refers to.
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
    // A wide name without units above 127 is narrowed unit by unit into room grown uninitialized,
    // each low byte being the whole unit.
    nameBytes.resize_uninitialized(at + name.size());
    uint8_t* out = nameBytes.data() + at;
    const char16_t* in = name.units();
    for (size_t i = 0; i < name.size(); ++i) out[i] = static_cast<uint8_t>(in[i]);
    return at;
}

uint32_t RowStore::AppendLoaded(RowRecord row, NameRef name, uint32_t directoryIndex) {
    name = CutName(name);
    bool stored = false;
    if (name.wide()) {
        // Nearly every name is ASCII: narrowed straight into the pool, looked at once.
        const uint32_t at = static_cast<uint32_t>(nameBytes.size());
        // Room is taken before it is known the name is ASCII; NarrowUnits fills it in the same
        // pass that checks.
        nameBytes.resize_uninitialized(at + name.size());
        const unsigned seen = NarrowUnits(name.units(), name.size(), nameBytes.data() + at);
        if (seen & kSawHigh) {
            // A unit above 127 was seen: the bytes are taken back and the name goes through the
            // general path below, into the UTF-16 pool.
            nameBytes.resize_uninitialized(at);
        } else {
            // An ASCII name can only carry kHasStar, since kNonAscii and kFoldsIntoAscii need a
            // unit above 127; flags the given row held are replaced.
            row.flags = (seen & kSawStar) ? RowFlags::kHasStar : 0;
            row.nameOffset = at;
            stored = true;
        }
    }
    if (!stored) {
        row.flags = NameFlags(name);
        row.nameOffset = StoreName(name, row.flags);
    }
    row.nameLength = static_cast<uint32_t>(name.size()); // cut to kMaxNameLength above
    row.directoryIndex = directoryIndex;
    if (row.flags & RowFlags::kNonAscii) {
        // Non-ASCII rows enter specialRows for the filter; rowCount() before the push is this
        // row's own index.
        row.flags |= RowFlags::kListed;
        specialRows.push_back(rowCount());
    }
    rows.push_back(row);
    return rowCount() - 1;
}

void RowStore::ReserveLoad(const LoadSize& size) {
    rows.reserve(size.rows);
    nameBytes.reserve(size.nameBytes);
    wideNames.reserve(size.wideUnits);
    directories.Reserve(size.folders, size.folderUnits);
}

std::vector<std::span<std::byte>> RowStore::LoadRoom() {
    const auto [folders, components] = directories.Room();
    return {rows.Room(), nameBytes.Room(), wideNames.Room(), folders, components};
}

void RowStore::Rename(uint32_t index, std::u16string_view text) {
    const NameRef name = CutName(NameRef(text));
    RowRecord& row = rows[index];
    // An unchanged name moves nothing and adds no garbage.
    if (Name(row) == name) return;
    // The old name's room stays in its pool as garbage: two bytes a unit in the UTF-16 pool, one
    // in the byte pool.
    garbageNameBytes += row.nameLength * ((row.flags & RowFlags::kNonAscii) ? sizeof(char16_t) : 1);
    const uint8_t flags = NameFlags(name);
    row.nameOffset = StoreName(name, flags);
    row.nameLength = static_cast<uint32_t>(name.size()); // cut to kMaxNameLength above
    constexpr uint8_t kKept = RowFlags::kListed | RowFlags::kWideSize | RowFlags::kWideReference;
    // Only kListed and the wide flags survive a rename; the name flags come from the new name.
    row.flags = static_cast<uint8_t>((row.flags & kKept) | RowFlags::kNameMoved | flags);
    // kListed keeps a row in specialRows at most once, however many renames it gets.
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
    row.nameLength = static_cast<uint32_t>(name.size()); // cut to kMaxNameLength above
    // A row added after the load is always listed, whatever its name holds.
    row.flags = RowFlags::kNameMoved | RowFlags::kListed | flags;
    rows.push_back(row);
    specialRows.push_back(index);
    return index;
}

void RowStore::DropLoadedSince(const LoadMark& mark) {
    // Every pool and list is cut back to the sizes the mark recorded, undoing appends made after
    // it.
    rows.resize_uninitialized(mark.rows);
    nameBytes.resize_uninitialized(mark.nameBytes);
    wideNames.resize_uninitialized(mark.wideUnits);
    specialRows.resize(mark.specials);
    wideSizes.DropFrom(mark.wideSizes);
    wideReferences.DropFrom(mark.wideReferences);
}

void RowStore::FinishLoad() {
    // The base counts record where the loaded part of the rows, names and specials ends.
    baseRows = rowCount();
    baseNameEnd = static_cast<uint32_t>(nameBytes.size());
    baseSpecials = static_cast<uint32_t>(specialRows.size());
    rows.shrink_to_fit();
    nameBytes.shrink_to_fit();
    wideNames.shrink_to_fit();
    directories.ShrinkToFit();
    specialRows.shrink_to_fit();
    wideSizes.ShrinkToFit();
    wideReferences.ShrinkToFit();
}

std::u16string RowStore::RowDirectory(uint32_t index) const {
    std::u16string text;
    if (index >= rowCount()) return text;
    directories.AppendText(rows[index].directoryIndex, text);
    // A trailing '/' is dropped, but a one-unit text such as a lone '/' is kept whole.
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
    // The name must equal the end of the path, and the folder's text must equal the rest.
    if (path.size() < name.size() || !(name == path.substr(path.size() - name.size()))) return false;
    return directories.TextEquals(rows[index].directoryIndex, path.substr(0, path.size() - name.size()));
}

RowStore RowStore::Compact(PodArray<uint32_t>& remap, std::vector<uint32_t>* keptFolders) const {
    RowStore out;
    const uint32_t n = rowCount();
    remap.resize_uninitialized(n);
    // Deleted rows keep UINT32_MAX in remap; the loop below overwrites only the live ones.
    std::fill(remap.begin(), remap.end(), UINT32_MAX);
    std::vector<uint8_t> usedFolders(directories.size(), 0);
    uint32_t live = 0;
    size_t bytes = 0, wide = 0;
    // The first pass counts live rows and name units for the reservations and marks the folders
    // still in use.
    for (uint32_t i = 0; i < n; ++i) {
        if (rows[i].deleted) continue;
        ++live;
        ((rows[i].flags & RowFlags::kNonAscii) ? wide : bytes) += rows[i].nameLength;
        // A folder index past the pool is not marked; the second pass gives such rows the root
        // folder.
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
        // AppendLoaded narrows the name again and recomputes its flags, so kNameMoved is dropped
        // and the new pools hold the names in row order.
        const uint32_t at = out.AppendLoaded(row, Name(row), folder);
        // The side tables are made anew, without the places rows gave up.
        if (row.flags & RowFlags::kWideSize) out.SetSize(at, SizeOf(i));
        if (row.flags & RowFlags::kWideReference) out.SetFileReference(at, FileReferenceOf(i));
    }
    // FinishLoad makes every compacted row part of the base, as after a load.
    out.FinishLoad();
    if (keptFolders) *keptFolders = std::move(folderRemap);
    return out;
}

size_t RowStore::memoryBytes() const {
    // Counts the sizes in use, not the reserved capacity.
    return rows.size() * sizeof(RowRecord) + nameBytesTotal() + directories.memoryBytes() +
           specialRows.size() * sizeof(uint32_t) + wideSizes.memoryBytes() + wideReferences.memoryBytes();
}
