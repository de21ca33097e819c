#pragma once

#include "view/model/PodArray.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The distinct folder texts of the row store. A folder text is the full path up to and
// including its last '/' ("/home/u/"), or empty. Each folder is kept once, as its own last
// component under its parent folder, so a million folders cost a few bytes each and a
// renamed folder carries every folder below it along at once.
class DirectoryPool {
public:
    static constexpr uint32_t kRoot = 0; // the empty text
    static constexpr uint32_t kNone = UINT32_MAX;

    DirectoryPool();
    DirectoryPool(DirectoryPool&&) noexcept = default;
    DirectoryPool& operator=(DirectoryPool&&) noexcept = default;

    uint32_t size() const { return static_cast<uint32_t>(m_entries.size()); }
    // Units of every component together.
    size_t unitCount() const { return m_chars.size(); }

    // The folder's entry, created with its missing parents when new. Consecutive calls for
    // the same or nearby folders (a load walks folder by folder) skip the hashing.
    uint32_t Intern(std::u16string_view text);
    // The folder's entry, or kNone.
    uint32_t Find(std::u16string_view text) const;

    // Appends the full text of a folder to out.
    void AppendText(uint32_t index, std::u16string& out) const;
    std::u16string Text(uint32_t index) const;
    size_t TextLength(uint32_t index) const;
    bool TextEquals(uint32_t index, std::u16string_view text) const;

    // Gives the folder oldText the text newText; every folder below it follows. False when
    // oldText is unknown, is the root, or newText lies inside oldText.
    bool Move(std::u16string_view oldText, std::u16string_view newText);
    // The same for the folder at index. A folder that still has newText gives way: lookups
    // of that text find the moved one, and gaveWay (when given) receives its index (kNone
    // when there was none). Its own text stays, and with it that of everything below it.
    bool Move(uint32_t index, std::u16string_view newText, uint32_t* gaveWay = nullptr);
    // Whether lookups of the folder's text find it (false once it gave way).
    bool Reachable(uint32_t index) const;

    // Position of every entry in the case-insensitive order of the full texts (CompareNoCase);
    // texts that compare equal share a rank.
    std::vector<uint32_t> Ranks() const;

    // A pool of the entries flagged in used (and their parents); remap receives the new
    // index of every old entry, kNone for dropped ones.
    DirectoryPool Compact(const std::vector<uint8_t>& used, std::vector<uint32_t>& remap) const;

    // Room for this many folders of this many units of components in all, taken at once:
    // a load fills it on huge pages instead of growing through small ones, and its lookup
    // table need not grow for them.
    void Reserve(size_t folders, size_t units);
    // Whether interning a text of this many units stays within the room Reserve took (each
    // of its components may be new).
    bool Fits(size_t units) const {
        return m_entries.size() + units + 1 <= m_entries.capacity() &&
               m_chars.size() + units <= m_chars.capacity();
    }
    // The room Reserve took that is not written yet, of the folders and of their components.
    std::pair<std::span<std::byte>, std::span<std::byte>> Room() {
        return {m_entries.Room(), m_chars.Room()};
    }
    // Also makes the lookup table two thirds full when it is well below.
    void ShrinkToFit();
    size_t memoryBytes() const;
    // Slots of the lookup table: at most three quarters of them are taken.
    size_t slotCount() const { return m_slots.size(); }

private:
    struct Entry {
        uint32_t parent;
        uint32_t offset; // component in m_chars
        uint32_t length; // component units; kNoSlash set when no '/' follows it
    };
    static constexpr uint32_t kNoSlash = 0x80000000u;

    uint32_t FindChild(uint32_t parent, std::u16string_view component, bool slash) const;
    uint32_t AddChild(uint32_t parent, std::u16string_view component, bool slash);
    uint64_t HashOf(uint32_t parent, std::u16string_view component, bool slash) const;
    uint64_t HashOfEntry(uint32_t index) const;
    void InsertSlot(uint32_t index);
    void EraseSlot(uint32_t index);
    void EmptyTable(size_t slots);
    // One bit per entry: whether the table holds it.
    std::vector<uint64_t> Listed() const;
    // The table anew with this many slots, holding the folders the old one held.
    void Rehash(size_t slots);
    std::u16string_view Component(const Entry& e) const {
        return {m_chars.data() + e.offset, e.length & ~kNoSlash};
    }
    void ResetCursor();

    PodArray<char16_t> m_chars;
    PodArray<Entry> m_entries;
    PodArray<uint32_t> m_slots; // open addressing over (parent, component, slash)

    // The last interned text and its chain of (entry, end of its text).
    std::u16string m_lastText;
    std::vector<std::pair<uint32_t, uint32_t>> m_lastChain;
};
