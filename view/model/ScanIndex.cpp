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
    size_t bytes = m_info.capacity() + (m_slotEnd.capacity() + m_wideSlotEnd.capacity()) * sizeof(uint32_t);
    for (const auto& rows : m_unitRows) bytes += rows.capacity() * sizeof(uint64_t);
    return bytes;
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

void ScanIndex::Build(const RowStore& store, ThreadPool& pool) {
    const uint32_t n = store.rowCount();
    const uint32_t base = store.baseRows;
    // Every entry is written below, on all threads.
    m_info.clear();
    m_info.resize_uninitialized(n);
    m_slotEnd.clear();
    m_slotEnd.resize_uninitialized(base);
    const size_t slices = std::max<size_t>(1, std::min<size_t>(pool.size() * 4, n / 16384));
    pool.ParallelFor(slices, [&](size_t s) {
        const uint32_t begin = static_cast<uint32_t>(size_t(n) * s / slices);
        const uint32_t end = static_cast<uint32_t>(size_t(n) * (s + 1) / slices);
        for (uint32_t r = begin; r < end; ++r) m_info[r] = InfoOf(store, r);
        // Slots from the back: a moved row owns the text up to the next row in place.
        if (begin >= base) return;
        const uint32_t last = std::min(end, base);
        uint32_t next = NextStart(store, last);
        for (uint32_t r = last; r-- > begin;) {
            const RowRecord& row = store.rows[r];
            if (InPlace(row)) {
                m_slotEnd[r] = row.nameOffset + row.nameLength;
                next = row.nameOffset;
            } else {
                m_slotEnd[r] = next;
            }
        }
    });

    // The loaded UTF-16 names, back to back in the order of their rows.
    m_wideSlotEnd.resize(store.baseSpecials);
    uint32_t wideEnd = 0;
    for (uint32_t k = 0; k < store.baseSpecials; ++k) {
        const RowRecord& row = store.rows[store.specialRows[k]];
        if (!(row.flags & RowFlags::kNameMoved)) wideEnd = row.nameOffset + row.nameLength;
        m_wideSlotEnd[k] = wideEnd;
    }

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
            for (uint32_t r = first; r < last; ++r) {
                // Rows in place are read from their slots, in pool order.
                NameRef name;
                if (r < base && !(m_info[r] & (kMoved | kNonAscii)))
                    name = NameRef(store.nameBytes.data() + SlotStart(r), SlotEnd(r) - SlotStart(r));
                else
                    name = store.Name(r);
                for (uint64_t classes = ClassesOf(name); classes; classes &= classes - 1)
                    bits[static_cast<size_t>(__builtin_ctzll(classes))] |= uint64_t(1) << (r - first);
            }
            for (int c = 0; c < kUnitClasses; ++c) m_unitRows[c][w] = bits[c];
        }
    });
}

void ScanIndex::Update(const RowStore& store, std::span<const uint32_t> changed) {
    const uint32_t n = store.rowCount();
    const uint32_t old = rowCount();
    m_info.resize(n);
    for (auto& rows : m_unitRows) rows.resize((size_t(n) + 63) / 64);
    for (uint32_t r = old; r < n; ++r) {
        m_info[r] = InfoOf(store, r);
        SetClasses(r, ClassesOf(store.Name(r)));
    }
    for (uint32_t r : changed) {
        if (r >= n) continue;
        m_info[r] = InfoOf(store, r);
        SetClasses(r, ClassesOf(store.Name(r)));
        // A row that moved away leaves its text to itself; the slot ends where the next
        // row in place starts, as before.
        if (r < loadedRows() && !InPlace(store.rows[r])) m_slotEnd[r] = NextStart(store, r + 1);
    }
}
