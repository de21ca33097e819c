/*
 * Holds pending Touch events in one vector with a head index. TakeFront moves events out from the
 * head and compacts only once half the storage is consumed. PutFront reinserts events at the head,
 * and ChunkLength sizes each take so rename halves stay together.
 */
#include "qhvlib/TouchQueue.h"

#include <algorithm>
#include <iterator>

namespace qhv {

void TouchQueue::clear() {
    m_items.clear();
    m_head = 0;
}

size_t TouchQueue::ChunkLength(size_t chunk) {
    m_open.clear();
    auto note = [&](const Touch& t) {
        if (!t.cookie) return;
        if (t.flags & Touch::kMovedFrom) m_open.insert(t.cookie);
        if (t.flags & Touch::kMovedTo) m_open.erase(t.cookie);
    };
    size_t take = std::min(size(), chunk);
    for (size_t i = 0; i < take; ++i) note((*this)[i]);
    const size_t most = std::min(size(), take + chunk);
    // Extends past chunk while a moved-from cookie awaits its moved-to, or while the last event
    // taken is a moved-from, up to twice chunk. With chunk 100 and a move opened at 99 and closed
    // at 130, it takes 131.
    while (take < most && (!m_open.empty() || ((*this)[take - 1].flags & Touch::kMovedFrom)))
        note((*this)[take++]);
    return take;
}

void TouchQueue::TakeFront(size_t count, std::vector<Touch>& out) {
    const auto first = m_items.begin() + static_cast<ptrdiff_t>(m_head);
    out.assign(std::make_move_iterator(first),
               std::make_move_iterator(first + static_cast<ptrdiff_t>(count)));
    m_head += count;
    if (m_head == m_items.size()) {
        clear();
    } else if (m_head * 2 >= m_items.size()) {
        m_items.erase(m_items.begin(), m_items.begin() + static_cast<ptrdiff_t>(m_head));
        m_head = 0;
    }
}

void TouchQueue::PutFront(std::vector<Touch>& touches) {
    m_items.insert(m_items.begin() + static_cast<ptrdiff_t>(m_head), std::make_move_iterator(touches.begin()),
                   std::make_move_iterator(touches.end()));
    touches.clear();
}

void TouchQueue::Release() {
    if (m_head) m_items.erase(m_items.begin(), m_items.begin() + static_cast<ptrdiff_t>(m_head));
    m_head = 0;
    m_items.shrink_to_fit();
    std::unordered_set<uint32_t>().swap(m_open);
}

} // namespace qhv
