#pragma once

#include "qhvlib/Watcher.h"

namespace qhv {

// No kernel events at all (no inotify instance left): every folder counts as unwatched and
// is looked at again now and then.
std::unique_ptr<Watcher> MakeRescanWatcher();

} // namespace qhv
