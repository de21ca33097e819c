#pragma once

#include <csignal>
#include <cstddef>

namespace platform {

// An alternate signal stack for the calling thread, so that a stack overflow still reaches
// the crash handler. Every thread the program starts creates one first thing and keeps it
// for its whole run; threads started by libraries have none.
class ThreadAltStack {
public:
    ThreadAltStack();
    ~ThreadAltStack();
    ThreadAltStack(const ThreadAltStack&) = delete;
    ThreadAltStack& operator=(const ThreadAltStack&) = delete;

    bool installed() const { return m_mapping != nullptr; }

private:
    void* m_mapping = nullptr;
    size_t m_mappingSize = 0;
    stack_t m_previous{};
};

} // namespace platform
