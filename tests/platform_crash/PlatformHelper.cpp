// A small program the process tests start: it installs the crash handler and fails in the
// way its first argument names, or runs as a single-instance client or server.
#include "platform/CrashReport.h"
#include "platform/SingleInstance.h"
#include "platform/ThreadAltStack.h"
#include "platform/UserDirs.h"
#include "tests/support/Waits.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Not null, so that the sanitizer builds fault instead of reporting a null store.
constexpr uintptr_t kBadAddress = 0x10;

void WriteBadAddress() {
    volatile uintptr_t address = kBadAddress;
    *reinterpret_cast<volatile int*>(address) = 1;
}

void CrashingThread(const char* name) {
    platform::ThreadAltStack altStack;
    pthread_setname_np(pthread_self(), name);
    WriteBadAddress();
}

int Recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    int (*volatile next)(int) = Recurse;
    return next(depth + 1) + frame[0];
}

void* Overflow(void*) {
    platform::ThreadAltStack altStack;
    pthread_setname_np(pthread_self(), "overflow");
    Recurse(0);
    return nullptr;
}

int RunCrash(const std::string& mode) {
    if (mode == "segv-main") {
        WriteBadAddress();
    } else if (mode == "segv-thread") {
        std::thread(CrashingThread, "crash-worker").join();
    } else if (mode == "throw-thread") {
        std::thread([] {
            platform::ThreadAltStack altStack;
            throw std::runtime_error("boom in worker");
        }).join();
    } else if (mode == "two-threads") {
        std::atomic<int> ready{0};
        auto body = [&ready](const char* name) {
            platform::ThreadAltStack altStack;
            pthread_setname_np(pthread_self(), name);
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            WriteBadAddress();
        };
        std::thread a(body, "crash-a");
        std::thread b(body, "crash-b");
        a.join();
        b.join();
    } else if (mode == "overflow-thread") {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 256 * 1024);
        pthread_t thread;
        if (pthread_create(&thread, &attributes, Overflow, nullptr) != 0) return 10;
        pthread_join(thread, nullptr);
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "folder-gone") {
        // The folder vanishes after start-up: the handler must still end the process.
        const std::string folder = platform::CrashDumpFolder();
        if (folder.empty() || rmdir(folder.c_str()) != 0) return 11;
        FILE* blocker = std::fopen(folder.c_str(), "w");
        if (!blocker) return 12;
        std::fclose(blocker);
        WriteBadAddress();
    } else {
        return 2;
    }
    return 0;
}

// Runs as the program would at start: a secondary hands its activation over and ends once it
// was served, a primary prints and serves each activation ("activated <id>") until its
// standard input closes.
int RunInstance(const std::string& display) {
    platform::SingleInstance instance(display);
    if (!instance.isPrimary()) {
        const platform::LaterStart outcome =
            instance.HandOver(platform::StartupIdFromEnvironment(),
                              std::chrono::steady_clock::now() + testing_support::kStateWait);
        std::printf("secondary %s\n", outcome == platform::LaterStart::Activated ? "sent" : "unsent");
        return 0;
    }
    std::printf("primary\n");
    std::fflush(stdout);
    for (;;) {
        pollfd watch[2] = {{STDIN_FILENO, POLLIN, 0}, {instance.listenFd(), POLLIN, 0}};
        if (poll(watch, instance.listenFd() >= 0 ? 2 : 1, -1) < 0) continue;
        if (watch[0].revents) {
            char c;
            if (read(STDIN_FILENO, &c, 1) <= 0) return 0;
        }
        if (watch[1].revents & POLLIN) {
            if (auto request = instance.AcceptActivation()) {
                std::printf("activated %s\n", request->startupId().c_str());
                std::fflush(stdout);
                request->Confirm();
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "instance") return argc > 2 ? RunInstance(argv[2]) : 2;
    platform::InstallCrashHandler();
    return RunCrash(mode);
}
