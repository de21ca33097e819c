/*
 * Turns an entry held in memory into a record handle, with its name copied into the handle's own
 * text.
 */
#include "qhvlib/RecordFeed.h"

#include <algorithm>

namespace qhv {

void Decode(uint64_t folderInode, const EntryInfo& info, std::u16string_view name, NamedRecord& out) {
    RecordFields& f = out.fields;
    f.inode = info.inode;
    f.folderInode = folderInode;
    f.size = info.size();
    f.lastWriteTime = info.lastWriteTime;
    f.creationTime = info.creationTime;
    f.attributes = info.attributes();
    // Longer names are cut so the text, kMaxNameUnits + 1 units, keeps room for the terminator.
    f.nameUnits = static_cast<uint32_t>(std::min(name.size(), kMaxNameUnits));
    f.wideName = true;
    f.name = nullptr;
    f.end = nullptr;
    std::copy_n(name.data(), f.nameUnits, out.text);
    out.text[f.nameUnits] = 0;
}

} // namespace qhv
