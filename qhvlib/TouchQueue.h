#pragma once

#include "qhvlib/Watcher.h"

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace qhv {

// Events waiting to be applied, oldest first. Taken from the front without moving the rest
// each time: a backlog of 100,000 events is worked off in hundreds of chunks.
class TouchQueue {
public:
    // Where a watcher appends.
    std::vector<Touch>& items() { return m_items; }
    bool empty() const { return m_head == m_items.size(); }
    size_t size() const { return m_items.size() - m_head; }
    const Touch& operator[](size_t i) const { return m_items[m_head + i]; }
    const Touch& back() const { return m_items.back(); }
    void push_back(Touch t) { m_items.push_back(std::move(t)); }
    void clear();

    // How many to take next: chunk events, and then as far as the second halves of the moves
    // begun among them (the events of several threads come interleaved), so that no move is
    // read as a deletion and a creation. Halves without a cookie are kept together when
    // adjacent. At most twice chunk.
    size_t ChunkLength(size_t chunk);
    void TakeFront(size_t count, std::vector<Touch>& out);
    // Puts events back in front, to be taken first.
    void PutFront(std::vector<Touch>& touches);
    // Lets go of the room a burst left.
    void Release();

private:
    std::vector<Touch> m_items;
    size_t m_head = 0;
    std::unordered_set<uint32_t> m_open;
};

} // namespace qhv
