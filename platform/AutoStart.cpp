/*
 * Writes or removes the desktop entry that starts the program at logon. SetAutostartEntry finds
 * the path under the user's config folder and picks the program, an AppImage or else the
 * executable. FormatAutostartEntry then builds the key file: it quotes the program for the Exec
 * line and escapes every value for the key-file syntax. The result is written with an atomic
 * replace.
 */
#include "platform/AutoStart.h"

#include "platform/AtomicFile.h"
#include "platform/Executable.h"
#include "platform/UserDirs.h"
#include "platform/Utf.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool IsUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const size_t n = DecodeUtf8Sequence(s, i, cp);
        // A zero length marks an invalid sequence, and any one of them rejects the whole string.
        if (n == 0) return false;
        i += n;
    }
    return true;
}

bool IsRegularFile(const char* path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes.
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string AutostartEntryPath() {
    const std::string config = UserConfigHome();
    if (config.empty()) return {};
    // Avoids a doubled slash when the config folder already ends in '/'.
    return config + (config.back() == '/' ? "" : "/") + "autostart/" + kAppId + ".desktop";
}

std::string AutostartProgram() {
    const char* image = std::getenv("APPIMAGE");
    if (image && image[0] == '/' && IsRegularFile(image)) return image;
    return ExecutablePath();
}

std::string QuoteExecArgument(std::string_view argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        // "/opt/a%b" becomes "/opt/a%%b" inside the quotes, since a lone % would be read as a
        // field code.
        if (c == '%') out += '%';
        out += c;
    }
    return out + '"';
}

std::string EscapeKeyFileValue(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c == ' ' && i == 0)
            out += "\\s";
        else
            out += c;
    }
    return out;
}

std::string FormatAutostartEntry(std::string_view program, std::string_view name) {
    if (program.empty() || !IsUtf8(program) || !IsUtf8(name)) return {};
    // GLib looks for the program of an Exec line before it expands "%%", so it refuses an
    // entry whose program names a '%'. Such a program is an argument of env instead, and
    // arguments GLib expands like every other launcher.
    std::string exec = program.find('%') == std::string_view::npos ? "" : "/usr/bin/env ";
    exec += QuoteExecArgument(program);
    exec += ' ';
    exec += kAutostartArguments;
    std::string out = "[Desktop Entry]\nType=Application\n";
    out += "Name=" + EscapeKeyFileValue(name) + "\n";
    // The quoted Exec string is escaped again as a key-file value, so the backslash added before
    // '$' is stored doubled: $ ends up as \\$ in the file.
    out += "Exec=" + EscapeKeyFileValue(exec) + "\n";
    out += std::string("Icon=") + kAppId + "\n";
    out += "Terminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
    return out;
}

bool SetAutostartEntry(bool enable, std::string_view name) {
    const std::string path = AutostartEntryPath();
    if (path.empty()) return false;
    // errno is read only when unlink failed; an entry that is already absent counts as removed.
    if (!enable) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    const std::string entry = FormatAutostartEntry(AutostartProgram(), name);
    // An empty entry means the program path was empty or was not valid UTF-8.
    if (entry.empty() || !MakePrivateDirs(ParentPath(path))) return false;
    return ReplaceFileAtomically(path, entry);
}

} // namespace platform
