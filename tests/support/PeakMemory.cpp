/*
 * Reads this process's memory figures from /proc: how far resident memory peaks during a call, and
 * the resident size of chosen mappings.
 */
#include "tests/support/PeakMemory.h"

#include <cstdio>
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
    // Writing 5 resets VmHWM to the current resident size, so the later peak belongs to fn; for
    // example, 100000 before and a peak of 130000 give 30000.
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
    const long before = StatusKb("VmRSS:");
    fn();
    const long peak = StatusKb("VmHWM:");
    return before < 0 || peak < 0 ? -1 : peak - before;
}

long MappedKb(const std::function<bool(const std::string& header)>& which) {
    std::ifstream smaps("/proc/self/smaps");
    long total = -1;
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long from = 0, to = 0;
        // Only a mapping's header parses as two hex numbers, and the Rss lines that follow count
        // only if the predicate took that header.
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2) { // a mapping's first line
            inside = which(line);
            if (inside && total < 0) total = 0;
        } else if (inside && line.rfind("Rss:", 0) == 0) {
            total += std::stol(line.substr(4));
        }
    }
    return total;
}

long MappedKb(const std::string& path) {
    return MappedKb([&](const std::string& header) {
        return header.size() >= path.size() &&
               header.compare(header.size() - path.size(), path.size(), path) == 0;
    });
}

} // namespace testing_support
