/*
 * Keeps a single UTF-16 path for a depth-first walk. Push appends a name after a '/' and records
 * where that depth ends. Truncate cuts back to a recorded end. Publish copies the path into the
 * next of two alternating NUL-terminated buffers, recopying only the units past the point where
 * that buffer last matched.
 */
#include "qhvlib/PathStack.h"

#include <algorithm>

namespace qhv {

PathStack::PathStack(std::u16string_view root) : m_path(root), m_ends{root.size()} {}

void PathStack::Truncate(size_t depth) {
    if (depth + 1 >= m_ends.size()) return;
    m_ends.resize(depth + 1);
    const size_t length = m_ends.back();
    m_path.resize(length);
    // Either buffer may still count units past the cut as matching; clamping makes its next
    // Publish recopy from the cut onward.
    for (size_t& valid : m_valid) valid = std::min(valid, length);
}

void PathStack::Separate() {
    if (m_path.empty() || m_path.back() != u'/') m_path.push_back(u'/');
}

void PathStack::Push(std::u16string_view name) {
    Separate();
    m_path.append(name);
    m_ends.push_back(m_path.size());
}

void PathStack::Push(const RecordFields& name) {
    Separate();
    const size_t at = m_path.size();
    // One more unit for the terminator CopyName writes.
    m_path.resize(at + name.nameUnits + 1);
    name.CopyName(m_path.data() + at);
    m_path.pop_back();
    m_ends.push_back(m_path.size());
}

const char16_t* PathStack::Publish() {
    const int b = 1 - m_last;
    std::u16string& out = m_out[b];
    const size_t from = std::min(m_valid[b], out.size());
    out.resize(m_path.size() + 1);
    std::copy(m_path.begin() + static_cast<ptrdiff_t>(from), m_path.end(),
              out.begin() + static_cast<ptrdiff_t>(from));
    out[m_path.size()] = 0;
    m_valid[b] = m_path.size();
    m_last = b;
    return out.c_str();
}

} // namespace qhv
