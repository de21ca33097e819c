/*
 * Builds the one-line system description. GetSystemInfoText takes the kernel release from uname
 * and passes it, with the two standard os-release paths, to SystemInfoText. SystemInfoText reads
 * the first file that loads, asks OsReleaseValue for PRETTY_NAME and then NAME, and appends the
 * release. OsReleaseValue scans the lines and undoes their quoting through ShellWord.
 */
#include "obpublic/SystemInfo.h"

#include "platform/UniqueFd.h"
#include "platform/Utf.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace obpublic {
namespace {

// os-release files are a few hundred bytes.
constexpr size_t kMaxOsReleaseBytes = 64 * 1024;

// One shell word: '...' literal, "..." with \" \\ \$ \` escaped, bare characters with any
// one escaped; unquoted blanks end it (what follows is a comment or junk).
std::string ShellWord(std::string_view v) {
    std::string out;
    size_t i = 0;
    while (i < v.size()) {
        const char c = v[i];
        if (c == '\'') {
            for (++i; i < v.size() && v[i] != '\''; ++i) out += v[i];
            // Steps past the closing quote; when there is no closing quote, i ends beyond the size
            // and the outer loop stops.
            ++i;
        } else if (c == '"') {
            for (++i; i < v.size() && v[i] != '"'; ++i) {
                // Only these four characters lose their backslash inside double quotes, so
                // "a\"b\n" yields a"b\n with the \n kept as two characters.
                if (v[i] == '\\' && i + 1 < v.size() && std::strchr("\"\\$`", v[i + 1])) ++i;
                out += v[i];
            }
            ++i;
        } else if (c == '\\' && i + 1 < v.size()) {
            out += v[i + 1];
            i += 2;
        } else if (c == ' ' || c == '\t') {
            break;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

bool ReadSmallFile(const std::string& path, std::string& text) {
    // O_NONBLOCK keeps a FIFO at the path from blocking; a read that then fails with EAGAIN counts
    // as a failure, like any error other than EINTR.
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
        text.append(buffer, static_cast<size_t>(n));
        // A file over 64 KiB is rejected, and the caller moves on to the next path.
        if (text.size() > kMaxOsReleaseBytes) return false;
    }
}

} // namespace

std::string OsReleaseValue(std::string_view text, std::string_view key) {
    std::string value;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The '=' must follow the key directly, so the key NAME matches neither PRETTY_NAME=...
        // nor "NAME =x"; later lines overwrite earlier ones.
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
            value = ShellWord(line.substr(key.size() + 1));
    }
    return value;
}

std::u16string SystemInfoText(const std::vector<std::string>& osReleasePaths,
                              std::string_view kernelRelease) {
    std::string name;
    for (const std::string& path : osReleasePaths) {
        std::string text;
        if (!ReadSmallFile(path, text)) continue;
        name = OsReleaseValue(text, "PRETTY_NAME");
        if (name.empty()) name = OsReleaseValue(text, "NAME");
        break; // only the first file that exists counts
    }
    // Also reached when a file was read but held neither key, so kernel 6.1.0 gives "Linux Build
    // 6.1.0".
    if (name.empty()) name = "Linux";
    if (!kernelRelease.empty()) name += " Build " + std::string(kernelRelease);
    return Utf8ToWide(name);
}

std::u16string GetSystemInfoText() {
    utsname system{};
    // A failing uname gives an empty release, so nothing is appended.
    const std::string release = uname(&system) == 0 ? system.release : "";
    return SystemInfoText({"/etc/os-release", "/usr/lib/os-release"}, release);
}

} // namespace obpublic
