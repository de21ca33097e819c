#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The whole values of the rows whose size or file reference does not fit the 32 bits a row
// keeps (files of 4 GiB and more, inodes past 2^32): such a row is flagged and holds the
// value's place here, so reading it is one load. A place a row gives up stays unused until
// the store is compacted, which makes the table anew.
class WideValues {
public:
    uint64_t Get(uint32_t place) const { return m_values[place]; }
    void Put(uint32_t place, uint64_t value) { m_values[place] = value; }
    uint32_t Add(uint64_t value) {
        m_values.push_back(value);
        return static_cast<uint32_t>(m_values.size() - 1);
    }
    void Release(uint32_t) { ++m_unused; }
    // Places handed out so far; DropFrom lets go of those from a count of them on.
    size_t places() const { return m_values.size(); }
    void DropFrom(size_t places) { m_values.resize(places); }
    void ShrinkToFit() { m_values.shrink_to_fit(); }

    // Values rows hold.
    size_t size() const { return m_values.size() - m_unused; }
    size_t memoryBytes() const { return m_values.capacity() * sizeof(uint64_t); }

private:
    std::vector<uint64_t> m_values;
    size_t m_unused = 0;
};
