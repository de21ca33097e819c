/*
 * Swaps in a log sink that stores each line, and puts back the sink it replaced on destruction.
 */
#pragma once

#include "platform/Log.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Collects the debug log while alive.
class LogCapture {
public:
    LogCapture() {
        m_previous = platform::SetLogSink([this](std::string_view line) {
            // The mutex orders sink calls against Count and Lines.
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
        });
    }
    ~LogCapture() { platform::SetLogSink(std::move(m_previous)); }
    int Count(std::string_view part) {
        std::lock_guard lock(m_mutex);
        // Counts the lines that contain part anywhere; an empty part counts every line.
        return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        }));
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    platform::LogSink m_previous;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
