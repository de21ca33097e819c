#pragma once

#include <functional>
#include <string_view>

// The debug log: one line per event. Written to standard error when HOPVANE_DEBUG=1,
// silent otherwise; tests install a sink to capture the lines.
namespace platform {

void DebugLog(std::string_view utf8Line);
void DebugLog(std::u16string_view line);
// False when a line would go nowhere, so callers on busy paths can skip building it.
bool DebugLogEnabled();

using LogSink = std::function<void(std::string_view line)>;
// Replaces the sink (an empty one restores the default); returns the previous one.
LogSink SetLogSink(LogSink sink);

} // namespace platform
