#include "tests/support/TempDir.h"

#include "qhvlib/MappedReads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A file of two pages mapped whole and then cut to nothing, as another process may cut an
// index file: every read of the mapping faults.
class CutMapping {
public:
    explicit CutMapping(const testing_support::TempDir& dir, const char* name)
        : m_size(2 * static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        const std::string path = dir / name;
        m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(m_fd, 0);
        EXPECT_EQ(ftruncate(m_fd, off_t(m_size)), 0);
        m_map = mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, m_fd, 0);
        EXPECT_NE(m_map, MAP_FAILED);
        EXPECT_EQ(ftruncate(m_fd, 0), 0);
    }
    ~CutMapping() {
        munmap(m_map, m_size);
        close(m_fd);
    }
    const volatile uint8_t* at(size_t offset) const {
        return static_cast<const volatile uint8_t*>(m_map) + offset;
    }
    const void* data() const { return m_map; }
    size_t size() const { return m_size; }

private:
    size_t m_size;
    int m_fd = -1;
    void* m_map = MAP_FAILED;
};

// The handler the test puts in place (as the program puts its crash handler): notes the
// fault's address and jumps back to the read.
sigjmp_buf g_back;
std::atomic<const void*> g_seen{nullptr};
void Noting(int, siginfo_t* info, void*) {
    g_seen = info->si_addr;
    siglongjmp(g_back, 1);
}

// Reads one byte; false when the test's handler took the read's fault.
bool Reads(const volatile uint8_t* p) {
    if (sigsetjmp(g_back, 1) != 0) return false;
    [[maybe_unused]] const uint8_t byte = *p;
    return true;
}

} // namespace

// A fault within a guarded read ends the read and the process lives; every other fault of
// a cut file reaches the handler installed before, installed before the guard's or after
// it (in its place, as a crash handler installed later would be).
TEST(MappedReads, GuardedFaultsEndTheReadOthersReachTheHandlerBefore) {
    testing_support::TempDir dir("qhvmapped");
    struct Order {
        const char* what;
        bool guardFirst;
    };
    for (const Order order : {Order{"handler first", false}, Order{"guard first, then the handler", true}}) {
        SCOPED_TRACE(order.what);
        struct sigaction saved {};
        ASSERT_EQ(sigaction(SIGBUS, nullptr, &saved), 0);
        CutMapping guarded(dir, "guarded"), other(dir, "other");
        if (order.guardFirst) {
            EXPECT_TRUE(qhv::ReadGuarded(guarded.data(), guarded.size(), [] {}));
        }
        struct sigaction noting {};
        noting.sa_sigaction = Noting;
        noting.sa_flags = SA_SIGINFO;
        sigemptyset(&noting.sa_mask);
        ASSERT_EQ(sigaction(SIGBUS, &noting, nullptr), 0);
        g_seen = nullptr;

        bool readOn = false;
        EXPECT_FALSE(qhv::ReadGuarded(guarded.data(), guarded.size(), [&] {
            [[maybe_unused]] const uint8_t byte = *guarded.at(guarded.size() - 1);
            readOn = true;
        }));
        EXPECT_FALSE(readOn);
        EXPECT_EQ(g_seen.load(), nullptr);
        // Outside any guard, and inside a guard of another mapping.
        EXPECT_FALSE(Reads(other.at(1)));
        EXPECT_EQ(g_seen.load(), other.at(1));
        g_seen = nullptr;
        bool forwarded = false;
        EXPECT_TRUE(
            qhv::ReadGuarded(guarded.data(), guarded.size(), [&] { forwarded = !Reads(other.at(2)); }));
        EXPECT_TRUE(forwarded);
        EXPECT_EQ(g_seen.load(), other.at(2));
        // Guards nest: the inner one's fault ends the inner read only.
        bool outerReadOn = false;
        EXPECT_TRUE(qhv::ReadGuarded(other.data(), other.size(), [&] {
            EXPECT_FALSE(qhv::ReadGuarded(guarded.data(), guarded.size(),
                                          [&] { [[maybe_unused]] const uint8_t byte = *guarded.at(0); }));
            outerReadOn = true;
        }));
        EXPECT_TRUE(outerReadOn);

        ASSERT_EQ(sigaction(SIGBUS, &saved, nullptr), 0);
    }
}
