#pragma once

#include "qhvlib/Watcher.h"

namespace qhv {

// A watch per folder; needs no privilege. Null when no inotify instance is left.
std::unique_ptr<Watcher> MakeInotifyWatcher(uint64_t rootInode);

} // namespace qhv
