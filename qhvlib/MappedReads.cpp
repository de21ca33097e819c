#include "qhvlib/MappedReads.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

namespace qhv {
namespace {

struct Guard {
    uintptr_t begin;
    uintptr_t end;
    sigjmp_buf jump;
};

// The calling thread's innermost guard. Initial-exec: the handler reads it on any thread,
// and the first read of a loaded library's dynamic thread-local storage may allocate.
[[gnu::tls_model("initial-exec")]] thread_local Guard* t_guard = nullptr;

// Every handler ours was installed in front of, the latest first; kept until the library
// is unloaded, since a handler running on another thread may still read an older one.
struct Previous {
    struct sigaction action;
    const Previous* older;
};
std::atomic<const Previous*> g_previous{nullptr};
std::mutex g_installing;

// What the handler before ours would have done.
void Forward(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const Previous* previous = g_previous.load(std::memory_order_acquire);
    const struct sigaction* action = previous ? &previous->action : nullptr;
    const bool withInfo = action && (action->sa_flags & SA_SIGINFO);
    const bool sent = info->si_code <= 0; // by kill or raise, not by a fault
    if (withInfo && action->sa_sigaction) {
        pthread_sigmask(SIG_BLOCK, &action->sa_mask, nullptr);
        action->sa_sigaction(sig, info, context);
    } else if (!withInfo && action && action->sa_handler != SIG_DFL && action->sa_handler != SIG_IGN) {
        pthread_sigmask(SIG_BLOCK, &action->sa_mask, nullptr);
        action->sa_handler(sig);
    } else if (!(sent && action && !withInfo && action->sa_handler == SIG_IGN)) {
        // The default action ends the process: a fault repeats once the handler returns, a
        // sent signal is raised again (it stays blocked until then).
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(sig, &fallback, nullptr);
        if (sent) raise(sig);
    }
    errno = savedErrno;
}

void OnBusError(int sig, siginfo_t* info, void* context) {
    Guard* guard = t_guard;
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    if (guard && info->si_code == BUS_ADRERR && at >= guard->begin && at < guard->end)
        siglongjmp(guard->jump, 1);
    Forward(sig, info, context);
}

bool Ours(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == OnBusError;
}

// Ours in front of whatever handles SIGBUS now, unless it is ours already. Asked before
// each guarded read: a handler installed since took ours' place.
void Install() {
    struct sigaction current {};
    if (sigaction(SIGBUS, nullptr, &current) != 0 || Ours(current)) return;
    std::lock_guard lock(g_installing);
    if (sigaction(SIGBUS, nullptr, &current) != 0 || Ours(current)) return;
    auto* previous = new (std::nothrow) Previous{current, g_previous.load(std::memory_order_relaxed)};
    if (!previous) return;
    g_previous.store(previous, std::memory_order_release);
    struct sigaction ours {};
    ours.sa_sigaction = OnBusError;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    sigaction(SIGBUS, &ours, nullptr);
}

// The engine unloads the library: the handler before ours takes its place again, unless
// another one took it since, and the handlers noted go (nothing guards or forwards now).
struct UninstallAtUnload {
    ~UninstallAtUnload() {
        std::lock_guard lock(g_installing);
        struct sigaction current {};
        const Previous* previous = g_previous.exchange(nullptr);
        if (previous && sigaction(SIGBUS, nullptr, &current) == 0 && Ours(current))
            sigaction(SIGBUS, &previous->action, nullptr);
        while (previous) delete std::exchange(previous, previous->older);
    }
} g_uninstall;

// Puts the thread's outer guard back however the run ends: by returning, by the jump, or
// by an exception.
struct Restore {
    Guard* outer;
    ~Restore() {
        t_guard = outer;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
};

} // namespace

bool RunGuarded(const void* begin, size_t size, void (*run)(void*), void* arg) {
    Install();
    Guard guard;
    guard.begin = reinterpret_cast<uintptr_t>(begin);
    guard.end = guard.begin + size;
    const Restore restore{t_guard};
    // The jump lands here, in this frame: restore stays in scope.
    if (sigsetjmp(guard.jump, 1) != 0) return false;
    t_guard = &guard;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    run(arg);
    return true;
}

} // namespace qhv
