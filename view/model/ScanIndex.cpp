#include "view/model/ScanIndex.h"

#include "platform/CaseFold.h"

#include <algorithm>

namespace {

// The row's name lies in the loaded run of the byte pool.
inline bool InPlace(const RowRecord& row) {
    return !(row.flags & (RowFlags::kNameMoved | RowFlags::kNonAscii));
}

} // namespace

// The unit classes a name holds, one bit each.
uint64_t ScanIndex::ClassesOf(NameRef name) {
    // Bit of the class of every unit below 256 after folding (units above fold through the
    // full table first).
    static const std::array<uint64_t, 256> kBitOf = [] {
        std::array<uint64_t, 256> bits{};
        const char16_t* lower = platform::LowerTable();
        for (size_t u = 0; u < 256; ++u) {
            const char16_t f = lower[u];
            const int c = f < 128 ? kClassOf[f] : -1;
            bits[u] = c < 0 ? 0 : uint64_t(1) << c;
        }
        return bits;
    }();
    uint64_t classes = 0;
    if (!name.wide()) {
        const uint8_t* bytes = name.bytes();
        for (size_t i = 0; i < name.size(); ++i) classes |= kBitOf[bytes[i]];
        return classes;
    }
    const char16_t* lower = platform::LowerTable();
    const char16_t* units = name.units();
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t f = lower[units[i]];
        if (f < 128) classes |= kBitOf[f];
    }
    return classes;
}

void ScanIndex::SetClasses(uint32_t row, uint64_t classes) {
    const size_t word = row >> 6;
    const uint64_t bit = uint64_t(1) << (row & 63);
    for (int c = 0; c < kUnitClasses; ++c) {
        uint64_t& w = m_unitRows[c][word];
        w = (classes >> c) & 1 ? w | bit : w & ~bit;
    }
}

size_t ScanIndex::memoryBytes() const {
    size_t bytes = m_info.capacity() + m_slotLength.capacity() +
                   (m_chunkStart.capacity() + m_wideSlotEnd.capacity()) * sizeof(uint32_t) +
                   m_longSlots.capacity() * sizeof(m_longSlots[0]);
    for (const auto& rows : m_unitRows) bytes += rows.capacity() * sizeof(uint64_t);
    return bytes;
}

uint32_t ScanIndex::LongSlotLength(uint32_t row) const {
    const auto at =
        std::lower_bound(m_longSlots.begin(), m_longSlots.end(), std::make_pair(row, uint32_t(0)));
    return at->second;
}

uint32_t ScanIndex::SlotStart(uint32_t row) const {
    uint32_t start = m_chunkStart[row >> 6];
    for (uint32_t r = row & ~uint32_t(63); r < row; ++r) start += SlotLength(r);
    return start;
}

uint8_t ScanIndex::InfoOf(const RowStore& store, uint32_t r) {
    const RowRecord& row = store.rows[r];
    uint8_t info = row.category & kCategory;
    if (row.deleted) info |= kDeleted;
    if (row.flags & RowFlags::kNonAscii) info |= kNonAscii;
    if (row.flags & RowFlags::kFoldsIntoAscii) info |= kFoldsIntoAscii;
    if ((row.flags & RowFlags::kNameMoved) || r >= store.baseRows) info |= kMoved;
    if (row.flags & RowFlags::kHasStar) info |= kStar;
    return info;
}

// Where the first row in place at or after row starts (the end of the loaded run when none).
uint32_t ScanIndex::NextStart(const RowStore& store, uint32_t row) const {
    for (uint32_t r = row; r < store.baseRows; ++r)
        if (InPlace(store.rows[r])) return store.rows[r].nameOffset;
    return store.baseNameEnd;
}

void ScanIndex::Build(const RowStore& store, ThreadPool& pool, bool unitRows) {
    const uint32_t n = store.rowCount();
    const uint32_t base = store.baseRows;
    // Every entry is written below, on all threads.
    m_info.clear();
    m_info.resize_uninitialized(n);
    m_slotLength.clear();
    m_slotLength.resize_uninitialized(base);
    m_chunkStart.clear();
    m_chunkStart.resize_uninitialized((size_t(base) + 63) / 64 + 1);
    const size_t slices = std::max<size_t>(1, std::min<size_t>(pool.size() * 4, n / 16384));
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> longSlots(slices);
    pool.ParallelFor(slices, [&](size_t s) {
        const uint32_t begin = static_cast<uint32_t>(size_t(n) * s / slices);
        const uint32_t end = static_cast<uint32_t>(size_t(n) * (s + 1) / slices);
        for (uint32_t r = begin; r < end; ++r) m_info[r] = InfoOf(store, r);
        // Slots from the back: a moved row owns the text up to the next row in place.
        if (begin >= base) return;
        const uint32_t last = std::min(end, base);
        uint32_t next = NextStart(store, last);
        auto endOf = [&](uint32_t r) { // called for rows going down
            const RowRecord& row = store.rows[r];
            if (!InPlace(row)) return next;
            next = row.nameOffset;
            return row.nameOffset + row.nameLength;
        };
        uint32_t after = endOf(last - 1);
        if (last == base) m_chunkStart[(size_t(base) + 63) / 64] = after;
        auto& longs = longSlots[s];
        for (uint32_t r = last; r-- > begin;) {
            const uint32_t before = r == 0 ? 0 : endOf(r - 1);
            const uint32_t length = after - before;
            if (length >= kLongSlot) longs.emplace_back(r, length);
            m_slotLength[r] = static_cast<uint8_t>(std::min<uint32_t>(length, kLongSlot));
            if ((r & 63) == 0) m_chunkStart[r >> 6] = before;
            after = before;
        }
        std::reverse(longs.begin(), longs.end());
    });
    if (base == 0) m_chunkStart[0] = 0;
    m_longSlots.clear();
    for (const auto& longs : longSlots) m_longSlots.insert(m_longSlots.end(), longs.begin(), longs.end());
    m_longSlots.shrink_to_fit();

    // The loaded UTF-16 names, back to back in the order of their rows.
    m_wideSlotEnd.resize(store.baseSpecials);
    uint32_t wideEnd = 0;
    for (uint32_t k = 0; k < store.baseSpecials; ++k) {
        const RowRecord& row = store.rows[store.specialRows[k]];
        if (!(row.flags & RowFlags::kNameMoved)) wideEnd = row.nameOffset + row.nameLength;
        m_wideSlotEnd[k] = wideEnd;
    }

    if (unitRows)
        BuildUnitRows(store, pool);
    else
        ReleaseUnitRows();
}

void ScanIndex::BuildUnitRows(const RowStore& store, ThreadPool& pool) {
    // The index's own rows: those past it, and those changed since it was brought up to date,
    // are set by the next Update.
    const uint32_t n = rowCount();
    const uint32_t base = loadedRows();
    // The class bitmaps in slices of whole words, so no two threads write one word.
    const size_t words = (size_t(n) + 63) / 64;
    for (auto& rows : m_unitRows) {
        rows.clear();
        rows.resize_uninitialized(words);
    }
    const size_t wordSlices = std::max<size_t>(1, std::min<size_t>(pool.size() * 4, words / 256));
    pool.ParallelFor(wordSlices, [&](size_t s) {
        for (size_t w = words * s / wordSlices, end = words * (s + 1) / wordSlices; w < end; ++w) {
            std::array<uint64_t, kUnitClasses> bits{};
            const uint32_t first = static_cast<uint32_t>(w * 64);
            const uint32_t last = std::min<uint32_t>(n, first + 64);
            // Rows in place are read from their slots, in pool order, a chunk being a word.
            uint32_t start = first < base ? m_chunkStart[w] : 0;
            for (uint32_t r = first; r < last; ++r) {
                NameRef name;
                if (r < base) {
                    const uint32_t length = SlotLength(r);
                    if (!(m_info[r] & (kMoved | kNonAscii)))
                        name = NameRef(store.nameBytes.data() + start, length);
                    else
                        name = store.Name(r);
                    start += length;
                } else {
                    name = store.Name(r);
                }
                for (uint64_t classes = ClassesOf(name); classes; classes &= classes - 1)
                    bits[static_cast<size_t>(__builtin_ctzll(classes))] |= uint64_t(1) << (r - first);
            }
            for (int c = 0; c < kUnitClasses; ++c) m_unitRows[c][w] = bits[c];
        }
    });
    m_holdsUnitRows = true;
}

void ScanIndex::Update(const RowStore& store, std::span<const uint32_t> changed) {
    const uint32_t n = store.rowCount();
    const uint32_t old = rowCount();
    m_info.resize(n);
    if (m_holdsUnitRows)
        for (auto& rows : m_unitRows) rows.resize((size_t(n) + 63) / 64);
    for (uint32_t r = old; r < n; ++r) {
        m_info[r] = InfoOf(store, r);
        if (m_holdsUnitRows) SetClasses(r, ClassesOf(store.Name(r)));
    }
    for (uint32_t r : changed) {
        if (r >= n) continue;
        m_info[r] = InfoOf(store, r);
        // A row that moved away keeps its slot, the text its old name left behind: rows
        // never move back into place, and the filter passes over a moved row's slot.
        if (m_holdsUnitRows) SetClasses(r, ClassesOf(store.Name(r)));
    }
}

void ScanIndex::ReleaseUnitRows() {
    for (auto& rows : m_unitRows) rows = PodArray<uint64_t>();
    m_holdsUnitRows = false;
}
