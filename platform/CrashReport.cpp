#include "platform/CrashReport.h"

#include "platform/ThreadAltStack.h"
#include "platform/UserDirs.h"

#include "hopvane_version.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <typeinfo>
#include <ucontext.h>
#include <unistd.h>

// The handlers below run after a fault, possibly with the heap lock held by the failing
// thread. They use only async-signal-safe calls (open, read, write, clock_gettime, ...) and
// the buffers prepared by InstallCrashHandler: no allocation, no stdio, no locale.
namespace platform {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 64;
// A handler that hangs (an unwinder deadlock) must not keep the process alive.
constexpr unsigned kWatchdogSeconds = 10;
// Longest name FormatCrashDumpName writes, with its NUL.
constexpr size_t kMaxNameBytes = 64;

#define HOP_STR2(x) #x
#define HOP_STR(x) HOP_STR2(x)
constexpr char kVersion[] = HOP_STR(HOPVANE_VERSION_MAJOR) "." HOP_STR(HOPVANE_VERSION_MINOR) "." HOP_STR(
    HOPVANE_VERSION_PATCH) "." HOP_STR(HOPVANE_VERSION_BUILD);

char g_path[4096];   // "<folder>/" and, once a report is written, its name
size_t g_nameAt = 0; // where the name starts; 0 when there is no folder
bool g_announce = false;
bool g_installed = false;
std::atomic<long> g_utcOffset{0};
std::atomic<bool> g_claimed{false};
std::atomic<bool> g_finished{false};

// ---- formatting without the C library ----

size_t DecimalDigits(char* out, uint64_t value) {
    char tmp[20];
    size_t n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    for (size_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    return n;
}

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// A small buffered writer on the stack.
class ReportOut {
public:
    explicit ReportOut(int fd) : m_fd(fd) {}
    ~ReportOut() { Flush(); }
    ReportOut(const ReportOut&) = delete;
    ReportOut& operator=(const ReportOut&) = delete;

    ReportOut& Text(const char* text, size_t size) {
        while (size > 0) {
            if (m_size == sizeof(m_buffer)) Flush();
            const size_t room = sizeof(m_buffer) - m_size;
            const size_t n = size < room ? size : room;
            std::memcpy(m_buffer + m_size, text, n);
            m_size += n;
            text += n;
            size -= n;
        }
        return *this;
    }
    ReportOut& Text(const char* text) { return Text(text, std::strlen(text)); }
    ReportOut& Dec(int64_t value) {
        char digits[21];
        size_t n = 0;
        uint64_t magnitude = static_cast<uint64_t>(value);
        if (value < 0) {
            digits[n++] = '-';
            magnitude = 0 - magnitude;
        }
        n += DecimalDigits(digits + n, magnitude);
        return Text(digits, n);
    }
    ReportOut& Hex(uint64_t value) {
        char digits[18] = {'0', 'x'};
        for (int i = 0; i < 16; ++i) digits[17 - i] = "0123456789abcdef"[(value >> (4 * i)) & 0xf];
        return Text(digits, sizeof(digits));
    }
    void Flush() {
        WriteAll(m_fd, m_buffer, m_size);
        m_size = 0;
    }

private:
    int m_fd;
    char m_buffer[1024];
    size_t m_size = 0;
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    month = shifted < 10 ? shifted + 3 : shifted - 9;
    year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

// ---- the report ----

const char* SignalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

void WriteThread(ReportOut& out) {
    out.Text("thread: ").Dec(gettid());
    char name[32];
    ssize_t n = -1;
    const int fd = open("/proc/thread-self/comm", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        n = read(fd, name, sizeof(name));
        close(fd);
    }
    if (n > 0) {
        if (name[n - 1] == '\n') --n;
        out.Text(" ").Text(name, static_cast<size_t>(n));
    }
    out.Text("\n");
}

void WriteRegisters(ReportOut& out, const ucontext_t* context) {
    if (!context) return;
    out.Text("registers:\n");
#if defined(__x86_64__)
    static constexpr struct {
        const char* name;
        int index;
    } kRegisters[] = {
        {"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX},    {"rdx", REG_RDX}, {"rsi", REG_RSI},
        {"rdi", REG_RDI}, {"rbp", REG_RBP}, {"rsp", REG_RSP},    {"r8", REG_R8},   {"r9", REG_R9},
        {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12},    {"r13", REG_R13}, {"r14", REG_R14},
        {"r15", REG_R15}, {"rip", REG_RIP}, {"eflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO},
        {"cr2", REG_CR2},
    };
    for (const auto& reg : kRegisters) {
        out.Text("  ").Text(reg.name).Text(" ").Hex(
            static_cast<uint64_t>(context->uc_mcontext.gregs[reg.index]));
        out.Text("\n");
    }
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i)
        out.Text("  x").Dec(i).Text(" ").Hex(context->uc_mcontext.regs[i]).Text("\n");
    out.Text("  sp ").Hex(context->uc_mcontext.sp).Text("\n");
    out.Text("  pc ").Hex(context->uc_mcontext.pc).Text("\n");
    out.Text("  pstate ").Hex(context->uc_mcontext.pstate).Text("\n");
#endif
}

// The exception that reached the terminate handler, when there is one. Rethrowing the
// current exception neither allocates nor unwinds past this frame.
void WriteCurrentException(ReportOut& out) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return;
    out.Text("exception: ").Text(type->name()).Text("\n");
    try {
        throw;
    } catch (const std::exception& e) {
        out.Text("what: ").Text(e.what()).Text("\n");
    } catch (...) {
    }
}

void CopyFile(int to, const char* path) {
    const int from = open(path, O_RDONLY | O_CLOEXEC);
    if (from < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(from, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        WriteAll(to, buffer, static_cast<size_t>(n));
    }
    close(from);
}

int OpenReportFile() {
    if (g_nameAt == 0) return -1;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t local = static_cast<int64_t>(now.tv_sec) + g_utcOffset.load(std::memory_order_relaxed);
    if (FormatCrashDumpName(g_path + g_nameAt, sizeof(g_path) - g_nameAt, local, getpid()) == 0) return -1;
    return open(g_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// sig == 0: the terminate handler.
void WriteReport(int sig, const siginfo_t* info, const ucontext_t* context) {
    const int fd = OpenReportFile();
    if (fd < 0) return;
    {
        ReportOut out(fd);
        out.Text("Zuvo Hopvane ").Text(kVersion).Text(" crash report\n");
        if (sig != 0) {
            out.Text("signal: ").Dec(sig).Text(" ").Text(SignalName(sig)).Text("\n");
            if (info) {
                out.Text("code: ").Dec(info->si_code).Text("\n");
                out.Text("address: ").Hex(reinterpret_cast<uintptr_t>(info->si_addr)).Text("\n");
            }
        } else {
            out.Text("reason: terminate\n");
            WriteCurrentException(out);
        }
        out.Text("pid: ").Dec(getpid()).Text("\n");
        WriteThread(out);
        WriteRegisters(out, context);
        out.Text("backtrace:\n");
    }
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, fd);
    WriteAll(fd, "maps:\n", 6);
    CopyFile(fd, "/proc/self/maps");
    close(fd);

    if (g_announce) {
        static const char kPrefix[] = "[QHV] crash dump written: ";
        iovec parts[3] = {{const_cast<char*>(kPrefix), sizeof(kPrefix) - 1},
                          {g_path, std::strlen(g_path)},
                          {const_cast<char*>("\n"), 1}};
        [[maybe_unused]] ssize_t n = writev(STDERR_FILENO, parts, 3);
    }
}

// True for the one thread that writes the report; the others wait for it.
bool ClaimReport() {
    return !g_claimed.exchange(true);
}

void WaitForReport() {
    const timespec step{0, 20 * 1000 * 1000};
    for (unsigned i = 0; i < kWatchdogSeconds * 50 && !g_finished.load(); ++i) nanosleep(&step, nullptr);
}

void OnFatalSignal(int sig, siginfo_t* info, void* context);

void Arm(int sig) {
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    // No SA_RESETHAND: a second thread faulting at the same moment would meet the default
    // action and end the process before the report is written. It waits in the handler
    // instead. A fault inside the handler is still fatal at once: every fatal signal is
    // blocked while it runs, and the kernel applies the default action to a blocked fault.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int fatal : kFatalSignals) sigaddset(&action.sa_mask, fatal);
    sigaction(sig, &action, nullptr);
}

void OnFatalSignal(int sig, siginfo_t* info, void* context) {
    if (ClaimReport()) {
        alarm(kWatchdogSeconds);
        WriteReport(sig, info, static_cast<const ucontext_t*>(context));
        g_finished.store(true);
    } else {
        WaitForReport();
    }
    // Die of the same signal with its default action. It stays blocked until the handler
    // returns; a fault then repeats its instruction and ends the process.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    raise(sig);
}

[[noreturn]] void OnTerminate() {
    if (ClaimReport()) {
        alarm(kWatchdogSeconds);
        WriteReport(0, nullptr, nullptr);
        g_finished.store(true);
    } else {
        WaitForReport();
    }
    _exit(kTerminateExitCode);
}

void PrepareFolder() {
    const std::string state = UserStateDir();
    if (state.empty()) return;
    const std::string folder = state + "/dumps";
    if (folder.size() + 1 + kMaxNameBytes > sizeof(g_path)) return;
    if (!MakePrivateDirs(folder)) return;
    std::memcpy(g_path, folder.data(), folder.size());
    g_path[folder.size()] = '/';
    g_nameAt = folder.size() + 1;
}

} // namespace

size_t FormatCrashDumpName(char* out, size_t size, int64_t localSeconds, long pid) {
    if (localSeconds < 0) localSeconds = 0;
    int64_t year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(localSeconds / 86400, year, month, day);
    const auto secondOfDay = static_cast<unsigned>(localSeconds % 86400);

    char name[kMaxNameBytes + 32];
    size_t n = 0;
    auto fixed = [&](uint64_t value, int width) {
        char digits[20];
        const size_t count = DecimalDigits(digits, value);
        for (size_t i = count; i < static_cast<size_t>(width); ++i) name[n++] = '0';
        std::memcpy(name + n, digits, count);
        n += count;
    };
    std::memcpy(name, "QHV_", 4);
    n = 4;
    fixed(static_cast<uint64_t>(year), 4);
    fixed(month, 2);
    fixed(day, 2);
    name[n++] = '_';
    fixed(secondOfDay / 3600, 2);
    fixed(secondOfDay / 60 % 60, 2);
    fixed(secondOfDay % 60, 2);
    name[n++] = '_';
    fixed(static_cast<uint64_t>(pid < 0 ? 0 : pid), 1);
    std::memcpy(name + n, ".dmp", 4);
    n += 4;
    if (n + 1 > size || n + 1 > kMaxNameBytes) return 0;
    std::memcpy(out, name, n);
    out[n] = '\0';
    return n;
}

void RefreshCrashTimeOffset() {
    tzset();
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local)) g_utcOffset.store(local.tm_gmtoff);
}

std::string CrashDumpFolder() {
    return g_nameAt ? std::string(g_path, g_nameAt - 1) : std::string();
}

void InstallCrashHandler() {
    if (g_installed) return;
    g_installed = true;
    PrepareFolder();
    const char* debug = std::getenv("HOPVANE_DEBUG");
    g_announce = debug && std::strcmp(debug, "1") == 0;
    RefreshCrashTimeOffset();
    // The first backtrace() loads the unwinder library; do it now, not inside a handler.
    void* warm[4];
    backtrace(warm, 4);
    // The main thread's alternate stack lives until exit.
    static ThreadAltStack mainStack;
    for (int sig : kFatalSignals) Arm(sig);
    std::set_terminate(OnTerminate);
}

} // namespace platform
