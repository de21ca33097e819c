#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Crash reports: when the program dies of a fatal signal or an exception that nothing
// caught, one text report (signal, address, registers, backtrace, memory map) is written
// to $XDG_STATE_HOME/Zuvo Hopvane/dumps/ and the process ends: a signal is raised again
// with its default action (so a core can still be taken), a terminate ends with exit code 3.
namespace platform {

inline constexpr int kTerminateExitCode = 3;

// Installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (on an alternate
// stack, set up here for the calling thread) and the terminate handler. Call it first at
// start-up, on the main thread. Everything the handlers need is prepared here, because they
// may run with the heap locked or broken. Later calls do nothing.
void InstallCrashHandler();

// Reads the local UTC offset again for report names; the UI calls it hourly so that a
// change of daylight saving time is picked up.
void RefreshCrashTimeOffset();

// The report folder, "" when it could not be prepared (then no report is written).
std::string CrashDumpFolder();

// Writes the report name for a local time (seconds since 1970 in local time) and a process
// id, "QHV_YYYYMMDD_HHMMSS_<pid>.dmp", NUL-terminated. Returns its length, 0 when `size`
// is too small. Async-signal-safe.
size_t FormatCrashDumpName(char* out, size_t size, int64_t localSeconds, long pid);

} // namespace platform
