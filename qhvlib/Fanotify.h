#pragma once

#include "qhvlib/Watcher.h"

namespace qhv {

struct Volume;

// One mark for the whole file system, folders named by file handles. Null without
// CAP_SYS_ADMIN (and CAP_DAC_READ_SEARCH to resolve handles) or where the file system
// cannot report file handles.
std::unique_ptr<Watcher> MakeFanotifyWatcher(const Volume& volume);

} // namespace qhv
