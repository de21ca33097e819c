#pragma once

#include <functional>

namespace testing_support {

// Runs fn and returns how far the resident memory of this process rose at its peak above
// where it stood before, in KiB; -1 when /proc cannot tell.
long PeakRiseKb(const std::function<void()>& fn);

} // namespace testing_support
