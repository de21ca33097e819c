#pragma once

#include <functional>
#include <string>

namespace testing_support {

// Runs fn and returns how far the resident memory of this process rose at its peak above
// where it stood before, in KiB; -1 when /proc cannot tell.
long PeakRiseKb(const std::function<void()>& fn);

// Resident KiB of this process's mappings whose first line in /proc/self/smaps (range,
// permissions, ..., name) the predicate takes; -1 when none is.
long MappedKb(const std::function<bool(const std::string& header)>& which);
// Of the mappings of the file at path.
long MappedKb(const std::string& path);

} // namespace testing_support
