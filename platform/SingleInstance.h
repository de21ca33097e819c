#pragma once

#include "platform/UniqueFd.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// One running program per logon session and display. The first start holds an flock on
// "<instance folder>/<display>.lock" and listens on the Unix socket "<display>.sock" beside
// it; a later start finds the lock taken, sends "activate <startup-id>\n" over the socket so
// the first one comes to the front, and ends. The lock dies with its process, so a killed
// instance never blocks the next start.
namespace platform {

// Longest request line read, newline included.
inline constexpr size_t kMaxActivationLine = 512;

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

    // Accepts one waiting connection and reads its request: the startup id ("" when the
    // request carried none), or nothing when no connection was waiting, the peer is another
    // user or the request is not valid. Waits for the line only briefly.
    std::optional<std::string> AcceptActivation();

private:
    UniqueFd m_lock;
    UniqueFd m_listen;
    std::string m_socketPath;
    bool m_primary = true;
};

// Asks the primary for the display to activate, passing the startup id (dropped when it is
// not a valid token). False when it could not be reached; the caller ends either way.
bool SendActivation(std::string_view display, std::string_view startupId);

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
