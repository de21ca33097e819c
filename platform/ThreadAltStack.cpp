#include "platform/ThreadAltStack.h"

#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

// Room for the crash report writer and the unwinder, with margin for sanitizer builds.
constexpr size_t kUsableBytes = 128 * 1024;

size_t PageSize() {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<size_t>(page) : 4096;
}

} // namespace

ThreadAltStack::ThreadAltStack() {
    const size_t page = PageSize();
    size_t usable = kUsableBytes;
    const long minimum = sysconf(_SC_SIGSTKSZ);
    if (minimum > 0) usable += static_cast<size_t>(minimum);
    usable = (usable + page - 1) / page * page;

    // One guard page below the stack: an overflow of the handler itself faults cleanly.
    const size_t total = usable + page;
    void* mapping =
        mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) return;
    if (mprotect(mapping, page, PROT_NONE) != 0) {
        munmap(mapping, total);
        return;
    }
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + page;
    stack.ss_size = usable;
    if (sigaltstack(&stack, &m_previous) != 0) {
        munmap(mapping, total);
        return;
    }
    m_mapping = mapping;
    m_mappingSize = total;
}

ThreadAltStack::~ThreadAltStack() {
    if (!m_mapping) return;
    stack_t current{};
    // Put back what was there before, but only while ours is still the thread's stack.
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == static_cast<char*>(m_mapping) + PageSize()) {
        if (m_previous.ss_flags & SS_DISABLE) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        } else {
            m_previous.ss_flags = 0;
            sigaltstack(&m_previous, nullptr);
        }
    }
    munmap(m_mapping, m_mappingSize);
}

} // namespace platform
