#include "platform/Log.h"

#include "platform/Utf.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

namespace platform {
namespace {

std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}

std::atomic<bool> g_sinkSet{false};

LogSink& Sink() {
    static LogSink sink;
    return sink;
}

bool StderrEnabled() {
    static const bool enabled = [] {
        const char* v = std::getenv("HOPVANE_DEBUG");
        return v && std::strcmp(v, "1") == 0;
    }();
    return enabled;
}

} // namespace

void DebugLog(std::string_view utf8Line) {
    std::lock_guard lock(SinkMutex());
    if (Sink()) {
        Sink()(utf8Line);
        return;
    }
    if (!StderrEnabled()) return;
    std::string line(utf8Line);
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    // One write per line so lines of different threads never interleave.
    [[maybe_unused]] auto n = write(STDERR_FILENO, line.data(), line.size());
}

void DebugLog(std::u16string_view line) {
    DebugLog(WideToUtf8(line));
}

bool DebugLogEnabled() {
    return g_sinkSet.load(std::memory_order_relaxed) || StderrEnabled();
}

LogSink SetLogSink(LogSink sink) {
    std::lock_guard lock(SinkMutex());
    LogSink previous = std::move(Sink());
    Sink() = std::move(sink);
    g_sinkSet.store(static_cast<bool>(Sink()), std::memory_order_relaxed);
    return previous;
}

} // namespace platform
