#pragma once

#include "qhvlib/Record.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qhv {

// The full path of the folder an enumeration is in, kept as a depth-first walk goes down
// and up the tree: it holds the deepest path only, never every folder's path at once, so
// memory and time stay linear in the records however deep the tree is.
//
// The path handed out for a folder lies at another address than the one handed out for the
// folder before it (two buffers take turns), so a caller may tell folders apart by address;
// each buffer is brought up to date from where it last matched, one or two names per
// folder however long the path.
class PathStack {
public:
    explicit PathStack(std::u16string_view root);

    // Backs up to the folder at this depth (0: the root).
    void Truncate(size_t depth);
    // Goes down into a child of the current folder.
    void Push(std::u16string_view name);
    void Push(const RecordFields& name);
    size_t depth() const { return m_ends.size() - 1; }

    // The current folder's path, NUL-terminated, valid until Publish is called twice more.
    const char16_t* Publish();
    // The same, valid until the path changes.
    std::u16string_view current() const { return m_path; }

private:
    // Puts the separator a child's name needs: only the root's path may end with '/', and
    // an empty one still puts '/' before its children's names.
    void Separate();

    std::u16string m_path;
    std::vector<size_t> m_ends; // where the path of each depth ends
    std::u16string m_out[2];
    size_t m_valid[2] = {0, 0}; // units of each buffer that still match m_path
    int m_last = 1;
};

} // namespace qhv
