/*
 * Keeps one primary instance per display. The constructor opens a per-display lock file in the
 * instance folder and takes a non-blocking flock on it; the holder listens on a Unix socket with
 * the same stem. A later start calls HandOver, which keeps retrying the lock and otherwise sends
 * "activate" with an optional startup id, then waits for "ok\n". The primary's loop calls
 * AcceptActivation to read one request from a peer of the same user, and Activation::Confirm
 * answers it. The destructor removes the socket before releasing the lock.
 */
#include "platform/SingleInstance.h"

#include "platform/Log.h"
#include "platform/UserDirs.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::string_view kVerb = "activate";
// The primary's answer once it has served a request.
constexpr std::string_view kServed = "ok\n";
// A shortened stem is 40 bytes, then "_h" and 16 hex digits: 58 bytes, within the 64-byte limit.
constexpr size_t kMaxStemBytes = 64;
constexpr size_t kStemPrefixBytes = 40;
// How long the primary waits for the request line of an accepted connection.
constexpr int kReadTimeoutMs = 500;
// A later start waiting for the lock looks again this often: a primary ending takes 0.5 to 3 s
// to write its index back, so the wait is short against that and the polls cost nothing.
constexpr auto kLockRetryDelay = std::chrono::milliseconds(50);

bool FillAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // The address is zeroed and the path must be shorter than sun_path, so a terminating NUL
    // always follows it.
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

std::string SocketPathFor(std::string_view display) {
    const std::string folder = InstanceFolder();
    if (folder.empty()) return {};
    return folder + "/" + InstanceFileStem(display) + ".sock";
}

uint64_t Fnv1a(std::string_view text) {
    // These are the 64-bit FNV-1a offset basis and prime; the hash is used to shorten long display
    // names.
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Clamped to 0 so that poll never gets a negative, unbounded wait.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

SingleInstance::SingleInstance(std::string_view display) : m_display(display) {
    const std::string folder = InstanceFolder();
    if (folder.empty() || !MakePrivateDirs(folder)) {
        DebugLog("single instance: no folder for the instance lock; running without one");
        return;
    }
    const std::string stem = folder + "/" + InstanceFileStem(display);
    m_socketPath = stem + ".sock";
    // The lock lives on this descriptor, which stays open for the object's life; O_NOFOLLOW
    // refuses a symbolic link planted at the path.
    UniqueFd lock(open((stem + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) {
        DebugLog("single instance: cannot open the instance lock; running without one");
        return;
    }
    m_lockFile = std::move(lock);
    m_primary = TryLock();
}

SingleInstance::~SingleInstance() {
    StopListening();
    m_lockFile.reset();
}

bool SingleInstance::TryLock() {
    int result;
    // flock can be interrupted by a signal before it decides; it is then tried again.
    do result = flock(m_lockFile.get(), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Another process holds the lock, so this start is not primary.
        if (errno == EWOULDBLOCK) return false;
        DebugLog("single instance: cannot take the instance lock; running without one");
        // Any other failure lets this start run as primary without a socket, so a broken lock
        // blocks no start.
        return true;
    }
    Listen();
    return true;
}

void SingleInstance::Listen() {
    sockaddr_un address;
    if (!FillAddress(m_socketPath, address)) {
        DebugLog("single instance: socket path too long; later starts cannot activate this one");
        return;
    }
    UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener) return;
    // Holding the lock, any socket file here was left by an instance that has ended.
    unlink(address.sun_path);
    if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener.get(), 8) != 0) {
        DebugLog("single instance: cannot listen for activation requests");
        return;
    }
    m_listen = std::move(listener);
}

void SingleInstance::StopListening() {
    // Removed while the lock is still held, so a newer primary's socket is safe.
    if (!m_listen) return;
    m_listen.reset();
    unlink(m_socketPath.c_str());
}

std::optional<Activation> SingleInstance::AcceptActivation() {
    if (!m_listen) return std::nullopt;
    UniqueFd connection;
    // The listener is non-blocking, so with no pending connection this returns nothing at once.
    // The connection is non-blocking too, so the reads below are bounded by the deadline.
    do connection.reset(accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    while (!connection && errno == EINTR);
    if (!connection) return std::nullopt;

    ucred peer{};
    socklen_t peerSize = sizeof(peer);
    // Only a peer running as this process's effective user can activate it; others are dropped
    // unanswered.
    if (getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != geteuid())
        return std::nullopt;

    char buffer[kMaxActivationLine];
    size_t used = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
    for (;;) {
        const ssize_t n = read(connection.get(), buffer + used, sizeof(buffer) - used);
        if (n > 0) {
            // Only the bytes just read are searched, since earlier ones held no newline; anything
            // after the first newline is ignored.
            const void* newline = std::memchr(buffer + used, '\n', static_cast<size_t>(n));
            used += static_cast<size_t>(n);
            if (newline) {
                const size_t length = static_cast<size_t>(static_cast<const char*>(newline) - buffer);
                std::optional<std::string> id = ParseActivationLine(std::string_view(buffer, length));
                if (!id) return std::nullopt;
                return Activation(std::move(*id), std::move(connection));
            }
            if (used == sizeof(buffer)) return std::nullopt; // too long: cut off
            continue;
        }
        if (n == 0) return std::nullopt;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
        // Nothing is ready to read yet: wait up to the rest of the 500 ms, then read again.
        const int left = MillisecondsLeft(deadline);
        if (left == 0) return std::nullopt;
        pollfd waitFor{connection.get(), POLLIN, 0};
        poll(&waitFor, 1, left);
    }
}

void Activation::Confirm() {
    if (!m_connection) return;
    // The sender waits for these few bytes: the socket has room for them.
    ssize_t n;
    // MSG_DONTWAIT keeps this from blocking, and MSG_NOSIGNAL avoids SIGPIPE when the sender has
    // already left; a failed send is not reported.
    do n = send(m_connection.get(), kServed.data(), kServed.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    // A sender that got fewer than three bytes then sees the end of the connection and reports
    // NotServed.
    m_connection.reset();
}

LaterStart SingleInstance::HandOver(std::string_view startupId, Deadline deadline) {
    if (m_primary) return LaterStart::Primary;
    for (;;) {
        // The primary may have ended meanwhile; then this start takes over.
        if (TryLock()) {
            m_primary = true;
            return LaterStart::Primary;
        }
        switch (SendActivation(m_display, startupId, deadline)) {
        case Handover::Served:
            return LaterStart::Activated;
        case Handover::NoAnswer:
            return LaterStart::NoAnswer;
        case Handover::NotServed:
            // The primary was closing or not yet listening: sleep, then try the lock again, until
            // the deadline.
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return LaterStart::StillClosing;
        std::this_thread::sleep_for(kLockRetryDelay);
    }
}

Handover SendActivation(std::string_view display, std::string_view startupId, Deadline deadline) {
    const std::string path = SocketPathFor(display);
    sockaddr_un address;
    // With no instance folder, or a path too long for an address, there is nothing to talk to, and
    // this is reported as NotServed.
    if (path.empty() || !FillAddress(path, address)) return Handover::NotServed;
    std::string line(kVerb);
    // An invalid startup id is left out, so the request is a bare "activate".
    if (IsValidStartupId(startupId)) {
        line += ' ';
        line += startupId;
    }
    line += '\n';

    UniqueFd socketFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socketFd) return Handover::NotServed;
    // A primary that stopped accepting must not hang this start.
    const timeval timeout{2, 0};
    setsockopt(socketFd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    int connected;
    do connected = connect(socketFd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    while (connected != 0 && errno == EINTR);
    // No socket, or nobody behind it: a primary ending, or one not yet listening.
    if (connected != 0) return Handover::NotServed;
    size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = send(socketFd.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Handover::NotServed;
        sent += static_cast<size_t>(n);
    }

    // The answer, or the end of a connection the primary dropped (it was closing its socket,
    // or its loop had ended).
    char answer[kServed.size()];
    size_t got = 0;
    while (got < sizeof(answer)) {
        const int left = MillisecondsLeft(deadline);
        if (left == 0) return Handover::NoAnswer;
        pollfd waitFor{socketFd.get(), POLLIN, 0};
        const int ready = poll(&waitFor, 1, left);
        if (ready < 0 && errno != EINTR) return Handover::NotServed;
        // A timeout or an interrupted poll loops back, and the next pass computes the remaining
        // time.
        if (ready <= 0) continue;
        const ssize_t n = read(socketFd.get(), answer + got, sizeof(answer) - got);
        if (n < 0 && errno == EINTR) continue;
        // The primary closing before three bytes arrived means it did not serve this request, so
        // HandOver retries the lock.
        if (n <= 0) return Handover::NotServed;
        got += static_cast<size_t>(n);
    }
    return std::string_view(answer, sizeof(answer)) == kServed ? Handover::Served : Handover::NotServed;
}

std::string InstanceDisplayName() {
    const char* x11 = std::getenv("DISPLAY");
    if (x11 && *x11) {
        // ":0" and ":0.0" are the same display; only the screen differs.
        std::string name(x11);
        // For "host:10.2" the last colon is found and the screen suffix is cut, leaving "host:10".
        const size_t colon = name.rfind(':');
        if (colon != std::string::npos) {
            const size_t dot = name.find('.', colon);
            if (dot != std::string::npos) name.resize(dot);
        }
        return name;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) return wayland;
    return {};
}

std::string StartupIdFromEnvironment() {
    // DESKTOP_STARTUP_ID is preferred over XDG_ACTIVATION_TOKEN when both are set.
    for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return {};
}

std::string InstanceFolder() {
    std::string runtime = UserRuntimeDir();
    if (!runtime.empty()) return runtime;
    const std::string cache = UserCacheDir();
    if (cache.empty()) return {};
    // A home folder may be shared by several hosts; each runs its own instances.
    char host[256] = {};
    // One byte is kept back so the name stays terminated. On failure the host part is empty,
    // giving "instance-_none".
    if (gethostname(host, sizeof(host) - 1) != 0) host[0] = '\0';
    return cache + "/instance-" + InstanceFileStem(host);
}

std::string InstanceFileStem(std::string_view display) {
    // '_' only ever starts "_XX" or "_h" in a display's stem, so no display gives this.
    if (display.empty()) return "_none";
    std::string stem;
    // Letters, digits, '.' and '-' stay; every other byte becomes '_' and two hex digits, so ":0"
    // gives "_3A0".
    for (unsigned char c : display) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '-') {
            stem += static_cast<char>(c);
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            stem += '_';
            stem += kHex[c >> 4];
            stem += kHex[c & 0xf];
        }
    }
    if (stem.size() <= kMaxStemBytes) return stem;
    // "_h" never occurs in an escaped name, so a shortened name cannot equal a full one.
    static constexpr char kHex[] = "0123456789abcdef";
    const uint64_t hash = Fnv1a(display);
    // For a display that escapes to over 64 bytes, the first 40 bytes are kept, followed by the
    // hash of the original display in 16 lowercase hex digits.
    stem.resize(kStemPrefixBytes);
    stem += "_h";
    for (int shift = 60; shift >= 0; shift -= 4) stem += kHex[(hash >> shift) & 0xf];
    return stem;
}

std::optional<std::string> ParseActivationLine(std::string_view line) {
    if (!line.starts_with(kVerb)) return std::nullopt;
    std::string_view rest = line.substr(kVerb.size());
    // "activate" and "activate " both carry no id; "activatex" and "activate a b" are refused.
    if (rest.empty()) return std::string();
    if (rest.front() != ' ') return std::nullopt;
    rest.remove_prefix(1);
    if (rest.empty()) return std::string();
    if (!IsValidStartupId(rest)) return std::nullopt;
    return std::string(rest);
}

bool IsValidStartupId(std::string_view id) {
    // An id must be one to 255 printable ASCII bytes with no space.
    if (id.empty() || id.size() > 255) return false;
    for (unsigned char c : id) {
        if (c < 0x21 || c > 0x7e) return false;
    }
    return true;
}

} // namespace platform
