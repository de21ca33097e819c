#include "tests/support/PeakMemory.h"

#include <fstream>
#include <string>

namespace testing_support {

namespace {

// A "Vm…:" line of /proc/self/status in KiB, -1 when missing.
long StatusKb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

} // namespace

long PeakRiseKb(const std::function<void()>& fn) {
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
    const long before = StatusKb("VmRSS:");
    fn();
    const long peak = StatusKb("VmHWM:");
    return before < 0 || peak < 0 ? -1 : peak - before;
}

} // namespace testing_support
