/*
 * Sends each debug line either to an installed sink or, when HOPVANE_DEBUG is exactly "1", to
 * standard error, both under one mutex. DebugLog copies a line only when it holds a control
 * character, which it escapes first. g_sinkSet mirrors whether a sink is set, so DebugLogEnabled
 * answers without taking the lock.
 */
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
    // The variable is read once, on first use; changing it later has no effect.
    static const bool enabled = [] {
        const char* v = std::getenv("HOPVANE_DEBUG");
        return v && std::strcmp(v, "1") == 0;
    }();
    return enabled;
}

// For example, "\xC2\x85" (U+0085) counts as a control, while "\xC2\xA0" (U+00A0) does not.
bool IsControl(std::string_view text, size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080 to U+009F in UTF-8: C2 80 to C2 9F.
    return c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80;
}

// The line with its control characters (a file name may hold any) as escapes, so that an
// event never spans lines or drives a terminal; one line feed at its end stays.
std::string EscapeControls(std::string_view line) {
    const size_t body = line.ends_with('\n') ? line.size() - 1 : line.size();
    std::string out;
    out.reserve(line.size() + 16);
    constexpr char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < body; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (!IsControl(line, i)) {
            out.push_back(line[i]);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == 0xC2) {
            const auto next = static_cast<unsigned char>(line[++i]);
            out += "\\u00";
            out.push_back(kHex[next >> 4]);
            out.push_back(kHex[next & 15]);
        } else {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    if (body != line.size()) out.push_back('\n');
    return out;
}

void Write(std::string_view utf8Line) {
    // The sink runs under this lock, so it must not call DebugLog or SetLogSink.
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

} // namespace

void DebugLog(std::string_view utf8Line) {
    // The closing '\n' is left out of the scan, so an ordinary line is passed on without a copy.
    const size_t body = utf8Line.ends_with('\n') ? utf8Line.size() - 1 : utf8Line.size();
    for (size_t i = 0; i < body; ++i) {
        if (IsControl(utf8Line, i)) {
            Write(EscapeControls(utf8Line));
            return;
        }
    }
    Write(utf8Line);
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
    // An empty function installed here counts as no sink, so the flag clears and the standard
    // error fallback comes back.
    g_sinkSet.store(static_cast<bool>(Sink()), std::memory_order_relaxed);
    return previous;
}

} // namespace platform
