#include "view/model/DirectoryPool.h"

#include "platform/CaseFold.h"

#include <algorithm>
#include <memory>

namespace {

constexpr uint32_t kEmptySlot = UINT32_MAX;

// The lookup table is made two thirds full, of any size (not a power of two), and grows to
// half full once more than three quarters full: a found folder then takes 2.5 probes on
// average at worst and a missing one 8.5. The 60,918 folders that hold entries on a user's
// disk of 1,000,000 take 357 KiB (a power of two at most half full took 512 KiB), and 73,613
// would take 432 KiB instead of 1 MiB.
size_t SlotsFor(size_t folders) {
    return folders + folders / 2 + 64;
}

bool TableFull(size_t folders, size_t slots) {
    return folders * 4 > slots * 3;
}

// The hash's upper half scaled to the table's size.
size_t HomeOf(uint64_t hash, size_t slots) {
    return static_cast<size_t>(((hash >> 32) * slots) >> 32);
}

size_t NextSlot(size_t s, size_t slots) {
    return s + 1 == slots ? 0 : s + 1;
}

// Steps from one slot forward to another, round the end.
size_t Distance(size_t from, size_t to, size_t slots) {
    return to >= from ? to - from : to + slots - from;
}

// Folded comparison of two sibling keys: the component followed by '/' when it has one.
int CompareKeys(std::u16string_view a, bool aSlash, std::u16string_view b, bool bSlash) {
    const char16_t* lower = platform::LowerTable();
    const size_t aLen = a.size() + (aSlash ? 1 : 0), bLen = b.size() + (bSlash ? 1 : 0);
    const size_t common = std::min(aLen, bLen);
    for (size_t i = 0; i < common; ++i) {
        const char16_t x = i < a.size() ? lower[a[i]] : u'/';
        const char16_t y = i < b.size() ? lower[b[i]] : u'/';
        if (x != y) return x < y ? -1 : 1;
    }
    if (aLen == bLen) return 0;
    return aLen < bLen ? -1 : 1;
}

} // namespace

DirectoryPool::DirectoryPool() {
    m_entries.push_back({kNone, 0, kNoSlash});
    EmptyTable(SlotsFor(0));
}

uint64_t DirectoryPool::HashOf(uint32_t parent, std::u16string_view component, bool slash) const {
    uint64_t h = 0xcbf29ce484222325ull ^ (uint64_t(parent) << 1 | (slash ? 1 : 0));
    for (char16_t c : component) h = (h ^ c) * 0x100000001b3ull;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 32);
}

uint64_t DirectoryPool::HashOfEntry(uint32_t index) const {
    const Entry& e = m_entries[index];
    return HashOf(e.parent, Component(e), !(e.length & kNoSlash));
}

uint32_t DirectoryPool::FindChild(uint32_t parent, std::u16string_view component, bool slash) const {
    const size_t slots = m_slots.size();
    for (size_t s = HomeOf(HashOf(parent, component, slash), slots);; s = NextSlot(s, slots)) {
        const uint32_t index = m_slots[s];
        if (index == kEmptySlot) return kNone;
        const Entry& e = m_entries[index];
        if (e.parent == parent && !(e.length & kNoSlash) == slash && Component(e) == component) return index;
    }
}

void DirectoryPool::InsertSlot(uint32_t index) {
    const size_t slots = m_slots.size();
    size_t s = HomeOf(HashOfEntry(index), slots);
    while (m_slots[s] != kEmptySlot) s = NextSlot(s, slots);
    m_slots[s] = index;
}

void DirectoryPool::EraseSlot(uint32_t index) {
    const size_t slots = m_slots.size();
    size_t s = HomeOf(HashOfEntry(index), slots);
    while (m_slots[s] != index) {
        if (m_slots[s] == kEmptySlot) return;
        s = NextSlot(s, slots);
    }
    // Backward-shift deletion keeps every probe sequence unbroken: a later folder of the run
    // moves into the hole unless its home lies after the hole.
    size_t hole = s;
    for (size_t next = NextSlot(hole, slots); m_slots[next] != kEmptySlot; next = NextSlot(next, slots)) {
        const size_t home = HomeOf(HashOfEntry(m_slots[next]), slots);
        if (Distance(home, next, slots) >= Distance(hole, next, slots)) {
            m_slots[hole] = m_slots[next];
            hole = next;
        }
    }
    m_slots[hole] = kEmptySlot;
}

void DirectoryPool::EmptyTable(size_t slots) {
    m_slots = PodArray<uint32_t>(); // a mapping of the new size, not of the old one's
    m_slots.resize_uninitialized(slots);
    std::fill(m_slots.begin(), m_slots.end(), kEmptySlot);
}

std::vector<uint64_t> DirectoryPool::Listed() const {
    std::vector<uint64_t> listed((size() + 63) / 64, 0);
    for (uint32_t index : m_slots)
        if (index != kEmptySlot) listed[index >> 6] |= uint64_t(1) << (index & 63);
    return listed;
}

void DirectoryPool::Rehash(size_t slots) {
    // The folders of the old table, not every entry: a folder that gave way to a moved one
    // stays out. They go in in their order, which reads their texts one after another (in
    // the order of the old table, 73,613 folders took 5 to 13 ms instead of 3 or 4).
    const std::vector<uint64_t> listed = Listed();
    EmptyTable(slots);
    for (uint32_t i = 1; i < size(); ++i)
        if ((listed[i >> 6] >> (i & 63)) & 1) InsertSlot(i);
}

void DirectoryPool::Reserve(size_t folders, size_t units) {
    m_entries.reserve(folders);
    m_chars.reserve(units);
    if (SlotsFor(folders) > m_slots.size()) Rehash(SlotsFor(folders));
}

uint32_t DirectoryPool::AddChild(uint32_t parent, std::u16string_view component, bool slash) {
    const uint32_t index = size();
    const uint32_t offset = static_cast<uint32_t>(m_chars.size());
    m_chars.append(component.data(), component.size());
    m_entries.push_back({parent, offset, static_cast<uint32_t>(component.size()) | (slash ? 0 : kNoSlash)});
    if (TableFull(index, m_slots.size())) Rehash(2 * index + 64);
    InsertSlot(index);
    return index;
}

uint32_t DirectoryPool::Intern(std::u16string_view text) {
    // The longest folder of the previous text that is also a folder of this one.
    const size_t limit = std::min(text.size(), m_lastText.size());
    size_t common = 0;
    while (common < limit && text[common] == m_lastText[common]) ++common;
    if (common == text.size() && common == m_lastText.size())
        return m_lastChain.empty() ? kRoot : m_lastChain.back().first;

    uint32_t parent = kRoot;
    size_t start = 0;
    size_t keep = 0;
    for (size_t k = 0; k < m_lastChain.size(); ++k) {
        const auto [entry, end] = m_lastChain[k];
        if (end > common || (m_entries[entry].length & kNoSlash)) break;
        parent = entry;
        start = end;
        keep = k + 1;
    }
    m_lastChain.resize(keep);

    while (start < text.size()) {
        const size_t slash = text.find(u'/', start);
        const bool hasSlash = slash != std::u16string_view::npos;
        const size_t end = hasSlash ? slash : text.size();
        const std::u16string_view component = text.substr(start, end - start);
        uint32_t child = FindChild(parent, component, hasSlash);
        if (child == kNone) child = AddChild(parent, component, hasSlash);
        parent = child;
        start = hasSlash ? end + 1 : end;
        m_lastChain.emplace_back(child, static_cast<uint32_t>(start));
    }
    m_lastText.assign(text);
    return parent;
}

uint32_t DirectoryPool::Find(std::u16string_view text) const {
    uint32_t parent = kRoot;
    size_t start = 0;
    while (start < text.size()) {
        const size_t slash = text.find(u'/', start);
        const bool hasSlash = slash != std::u16string_view::npos;
        const size_t end = hasSlash ? slash : text.size();
        parent = FindChild(parent, text.substr(start, end - start), hasSlash);
        if (parent == kNone) return kNone;
        start = hasSlash ? end + 1 : end;
    }
    return parent;
}

size_t DirectoryPool::TextLength(uint32_t index) const {
    size_t length = 0;
    for (uint32_t i = index; i != kNone && i < size(); i = m_entries[i].parent) {
        const uint32_t l = m_entries[i].length;
        length += (l & ~kNoSlash) + ((l & kNoSlash) ? 0 : 1);
    }
    return length;
}

void DirectoryPool::AppendText(uint32_t index, std::u16string& out) const {
    if (index >= size()) return;
    const size_t base = out.size();
    size_t pos = base + TextLength(index);
    out.resize(pos);
    for (uint32_t i = index; i != kNone; i = m_entries[i].parent) {
        const Entry& e = m_entries[i];
        if (!(e.length & kNoSlash)) out[--pos] = u'/';
        const std::u16string_view c = Component(e);
        pos -= c.size();
        std::copy(c.begin(), c.end(), out.begin() + static_cast<ptrdiff_t>(pos));
    }
}

std::u16string DirectoryPool::Text(uint32_t index) const {
    std::u16string out;
    AppendText(index, out);
    return out;
}

bool DirectoryPool::TextEquals(uint32_t index, std::u16string_view text) const {
    if (index >= size()) return false;
    size_t pos = text.size();
    for (uint32_t i = index; i != kNone; i = m_entries[i].parent) {
        const Entry& e = m_entries[i];
        if (!(e.length & kNoSlash)) {
            if (pos == 0 || text[pos - 1] != u'/') return false;
            --pos;
        }
        const std::u16string_view c = Component(e);
        if (c.size() > pos || text.substr(pos - c.size(), c.size()) != c) return false;
        pos -= c.size();
    }
    return pos == 0;
}

bool DirectoryPool::Move(std::u16string_view oldText, std::u16string_view newText) {
    return Move(Find(oldText), newText);
}

bool DirectoryPool::Reachable(uint32_t index) const {
    if (index == kRoot) return true;
    if (index >= size()) return false;
    const Entry& e = m_entries[index];
    return FindChild(e.parent, Component(e), !(e.length & kNoSlash)) == index;
}

bool DirectoryPool::Move(uint32_t moved, std::u16string_view newText, uint32_t* gaveWay) {
    if (gaveWay) *gaveWay = kNone;
    if (moved == kNone || moved == kRoot || moved >= size() || newText.empty()) return false;

    const bool slash = newText.back() == u'/';
    const std::u16string_view body = slash ? newText.substr(0, newText.size() - 1) : newText;
    const size_t cut = body.rfind(u'/');
    const std::u16string_view parentText =
        cut == std::u16string_view::npos ? std::u16string_view{} : newText.substr(0, cut + 1);
    const std::u16string_view component = cut == std::u16string_view::npos ? body : body.substr(cut + 1);

    ResetCursor();
    const uint32_t parent = Intern(parentText);
    ResetCursor();
    // A folder cannot move into itself.
    for (uint32_t i = parent; i != kNone; i = m_entries[i].parent)
        if (i == moved) return false;

    // A stale folder that already has the new text gives way: lookups now find the moved one.
    const uint32_t existing = FindChild(parent, component, slash);
    if (existing == moved) return true;
    if (existing != kNone) EraseSlot(existing);
    if (gaveWay) *gaveWay = existing;
    EraseSlot(moved);
    Entry& e = m_entries[moved];
    e.parent = parent;
    e.offset = static_cast<uint32_t>(m_chars.size());
    e.length = static_cast<uint32_t>(component.size()) | (slash ? 0 : kNoSlash);
    m_chars.append(component.data(), component.size());
    InsertSlot(moved);
    return true;
}

std::vector<uint32_t> DirectoryPool::Ranks() const {
    const uint32_t n = size();
    // Children of every entry, grouped by parent.
    std::vector<uint32_t> first(n + 1, 0), children(n);
    for (uint32_t i = 1; i < n; ++i) ++first[m_entries[i].parent + 1];
    for (uint32_t i = 0; i < n; ++i) first[i + 1] += first[i];
    {
        std::vector<uint32_t> fill(first.begin(), first.end() - 1);
        for (uint32_t i = 1; i < n; ++i) children[fill[m_entries[i].parent]++] = i;
    }

    // Depth-first over classes of folders whose texts compare equal: a folder precedes all
    // below it, and siblings in the order of their component (with its '/') decide for
    // their whole subtrees, which is the order of the full texts.
    std::vector<uint32_t> ranks(n, 0);
    std::vector<uint32_t> arena;
    arena.reserve(n);
    arena.push_back(kRoot);
    std::vector<std::pair<uint32_t, uint32_t>> stack{{0, 1}};
    uint32_t rank = 0;
    auto keyLess = [this](uint32_t a, uint32_t b) {
        const Entry &x = m_entries[a], &y = m_entries[b];
        return CompareKeys(Component(x), !(x.length & kNoSlash), Component(y), !(y.length & kNoSlash)) < 0;
    };
    auto keyEqual = [this](uint32_t a, uint32_t b) {
        const Entry &x = m_entries[a], &y = m_entries[b];
        return CompareKeys(Component(x), !(x.length & kNoSlash), Component(y), !(y.length & kNoSlash)) == 0;
    };
    while (!stack.empty()) {
        const auto [begin, count] = stack.back();
        stack.pop_back();
        for (uint32_t k = begin; k < begin + count; ++k) ranks[arena[k]] = rank;
        ++rank;
        const uint32_t groupStart = static_cast<uint32_t>(arena.size());
        for (uint32_t k = begin; k < begin + count; ++k) {
            const uint32_t e = arena[k];
            for (uint32_t c = first[e]; c < first[e + 1]; ++c) arena.push_back(children[c]);
        }
        const uint32_t groupEnd = static_cast<uint32_t>(arena.size());
        if (groupEnd == groupStart) continue;
        std::sort(arena.begin() + groupStart, arena.end(), keyLess);
        // Classes pushed last to first, so the smallest is taken next.
        uint32_t classEnd = groupEnd;
        while (classEnd > groupStart) {
            uint32_t classBegin = classEnd - 1;
            while (classBegin > groupStart && keyEqual(arena[classBegin - 1], arena[classEnd - 1]))
                --classBegin;
            stack.emplace_back(classBegin, classEnd - classBegin);
            classEnd = classBegin;
        }
    }
    return ranks;
}

DirectoryPool DirectoryPool::Compact(const std::vector<uint8_t>& used, std::vector<uint32_t>& remap) const {
    const uint32_t n = size();
    remap.assign(n, kNone);
    if (n == 0) return DirectoryPool();
    // The root is always kept.
    std::unique_ptr<uint8_t[]> keep(new uint8_t[n]());
    keep[kRoot] = 1;
    for (uint32_t i = 0; i < n && i < used.size(); ++i) {
        if (!used[i]) continue;
        for (uint32_t p = i; p != kNone && !keep[p]; p = m_entries[p].parent) keep[p] = 1;
    }
    remap.assign(n, kNone);
    DirectoryPool out;
    remap[kRoot] = kRoot;
    for (uint32_t i = 1; i < n; ++i) {
        if (!keep[i]) continue;
        const Entry& e = m_entries[i];
        remap[i] = out.size();
        const std::u16string_view c = Component(e);
        const uint32_t offset = static_cast<uint32_t>(out.m_chars.size());
        out.m_chars.append(c.data(), c.size());
        out.m_entries.push_back({e.parent, offset, e.length});
    }
    for (uint32_t i = 1; i < out.size(); ++i) out.m_entries[i].parent = remap[out.m_entries[i].parent];
    // The folders of this table that are kept, as in Rehash.
    const std::vector<uint64_t> listed = Listed();
    out.EmptyTable(SlotsFor(out.size() - 1));
    for (uint32_t i = 1; i < n; ++i)
        if (remap[i] != kNone && ((listed[i >> 6] >> (i & 63)) & 1)) out.InsertSlot(remap[i]);
    out.ShrinkToFit();
    return out;
}

void DirectoryPool::ShrinkToFit() {
    const size_t fit = SlotsFor(size() - 1);
    if (m_slots.size() > fit + fit / 8) Rehash(fit);
    m_chars.shrink_to_fit();
    m_entries.shrink_to_fit();
    m_lastText.clear();
    m_lastText.shrink_to_fit();
    m_lastChain.clear();
    m_lastChain.shrink_to_fit();
}

void DirectoryPool::ResetCursor() {
    m_lastText.clear();
    m_lastChain.clear();
}

size_t DirectoryPool::memoryBytes() const {
    return m_chars.size() * sizeof(char16_t) + m_entries.size() * sizeof(Entry) +
           m_slots.size() * sizeof(uint32_t);
}
