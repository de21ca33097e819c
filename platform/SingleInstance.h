#pragma once

#include "platform/UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// One running program per logon session and display. The first start holds an flock on
// "<instance folder>/<display>.lock" and listens on the Unix socket "<display>.sock" beside
// it; a later start finds the lock taken, sends "activate <startup-id>\n" over the socket and
// waits for the first one's "ok\n", which it sends once its window came to the front. A
// first start that is ending stops listening before its long teardown and drops what it
// accepted unanswered: the later start then waits for the lock and runs as the first. The
// lock dies with its process, so a killed instance never blocks the next start.
namespace platform {

// Longest request line read, newline included.
inline constexpr size_t kMaxActivationLine = 512;

using Deadline = std::chrono::steady_clock::time_point;

// A request the primary accepted. Confirm tells the sender it was served; one that goes
// unconfirmed tells it that nobody will serve it.
class Activation {
public:
    Activation(std::string startupId, UniqueFd connection)
        : m_startupId(std::move(startupId)), m_connection(std::move(connection)) {}

    // "" when the request carried none.
    const std::string& startupId() const { return m_startupId; }
    void Confirm();

private:
    std::string m_startupId;
    UniqueFd m_connection;
};

// What became of a later start.
enum class LaterStart {
    Activated,    // the primary confirmed the request: this start ends
    Primary,      // the primary ended meanwhile: this start took the lock and runs
    StillClosing, // the lock was still held, with nobody serving, when the time was up
    NoAnswer,     // the primary took the request but did not answer in time
};

class SingleInstance {
public:
    // Takes the lock for the display (InstanceDisplayName()). When the instance folder
    // cannot be prepared this start runs as the primary, without a lock.
    explicit SingleInstance(std::string_view display);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another process holds the lock: this start only asks it to activate.
    bool isPrimary() const { return m_primary; }
    // The primary's listening socket (non-blocking, close-on-exec); -1 when there is none.
    int listenFd() const { return m_listen.get(); }
    const std::string& socketPath() const { return m_socketPath; }

    // Accepts one waiting connection and reads its request; nothing when no connection was
    // waiting, the peer is another user or the request is not valid. Waits for the line only
    // briefly.
    std::optional<Activation> AcceptActivation();

    // The primary stops taking requests and removes its socket; the lock stays held.
    // Connections not yet accepted are reset, so their senders wait for the lock.
    void StopListening();

    // For a later start: hands the request to the primary and waits for its answer; while
    // nobody serves it (the primary is ending, or starting and not yet listening) tries to
    // take the lock instead, until the deadline. Primary leaves this object the primary.
    LaterStart HandOver(std::string_view startupId, Deadline deadline);

private:
    // Takes the lock without waiting and, once held, listens; false while another has it.
    bool TryLock();
    void Listen();

    UniqueFd m_lockFile; // open from the start, locked once this start is the primary
    UniqueFd m_listen;
    std::string m_display;
    std::string m_socketPath; // where this display's primary listens
    bool m_primary = true;
};

// What became of one request sent to the primary.
enum class Handover {
    Served,    // confirmed
    NotServed, // nobody listens, or the request was dropped unanswered
    NoAnswer,  // taken, but no answer came before the deadline
};

// Asks the primary for the display to activate, passing the startup id (dropped when it is
// not a valid token), and waits until the deadline for its answer.
Handover SendActivation(std::string_view display, std::string_view startupId, Deadline deadline);

// The display this start belongs to: DISPLAY without its screen number, else
// WAYLAND_DISPLAY, else "".
std::string InstanceDisplayName();

// The id the launcher handed over for focus: DESKTOP_STARTUP_ID, else XDG_ACTIVATION_TOKEN.
std::string StartupIdFromEnvironment();

// The folder of the lock and the socket: $XDG_RUNTIME_DIR/zuvo-hopvane, else a per-host
// folder in the user's cache folder; "" when neither exists.
std::string InstanceFolder();

// The file-name stem for a display: letters, digits, '.' and '-' kept, any other byte as
// "_XX" (hexadecimal), so different displays never share a name; long names are shortened
// with a hash. "_none" for "" (no display), which no display name gives.
std::string InstanceFileStem(std::string_view display);

// A request line without its newline: "activate" or "activate <startup-id>". The startup id,
// or nothing when the line is not such a request.
std::optional<std::string> ParseActivationLine(std::string_view line);

// True for a startup id that can be passed on: 1 to 255 printable ASCII characters, no space.
bool IsValidStartupId(std::string_view id);

} // namespace platform
