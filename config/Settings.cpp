#include "config/Settings.h"

#include "config/DriveRoot.h"
#include "platform/Log.h"
#include "platform/Numbers.h"
#include "platform/PathCodec.h"
#include "platform/UserDirs.h"
#include "platform/Utf.h"

#include <glib.h>

#include <algorithm>

namespace {

std::string_view Trim(std::string_view s) {
    constexpr std::string_view blanks = " \t\r\n";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

void ParseBool(std::string_view v, bool& field) {
    if (v == "1" || v == "true" || v == "yes")
        field = true;
    else if (v == "0" || v == "false" || v == "no")
        field = false;
}

bool ParseInt(std::string_view v, int32_t& field) {
    return platform::ParseInt32(v, field);
}

bool HasLineBreak(std::string_view v) {
    return v.find_first_of("\r\n") != std::string_view::npos;
}

// A value holding CR or LF would start a line of its own, so such a value is never written.
void AppendLine(std::string& out, std::string_view key, std::string_view value) {
    if (HasLineBreak(value)) return;
    out.append(key).append("=").append(value).append("\n");
}

const char* Flag(bool b) {
    return b ? "1" : "0";
}

} // namespace

AppSettings& GetSettings() {
    static AppSettings settings;
    return settings;
}

std::u16string GetSettingsPath() {
    const std::string dir = platform::UserConfigDir();
    if (dir.empty()) return {};
    return platform::PathToWide(dir + "/settings.ini");
}

void ParseSettingsText(std::string_view text, AppSettings& s) {
    // An editor may have put a byte-order mark in front of the first key.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    bool hasX = false, hasY = false, hasW = false, hasH = false;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        std::string_view raw = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (raw.ends_with('\r')) raw.remove_suffix(1); // CR LF line ends
        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        const size_t eq = raw.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = Trim(raw.substr(0, eq));
        const std::string_view value = Trim(raw.substr(eq + 1));
        // A path may end in blanks: it is read as written (the writer puts none before it).
        // Line breaks go with the blanks in front, in any order: the normal form would drop a
        // leading CR and leave the blanks after it, which the next load would drop.
        std::string_view path = raw.substr(eq + 1);
        path.remove_prefix(std::min(path.size(), path.find_first_not_of(" \t\r\n")));

        if (key == "theme") {
            if (value == "dark")
                s.theme = 1;
            else if (value == "light")
                s.theme = 0;
        } else if (key == "window.x") {
            hasX = ParseInt(value, s.windowX);
        } else if (key == "window.y") {
            hasY = ParseInt(value, s.windowY);
        } else if (key == "window.w") {
            hasW = ParseInt(value, s.windowW);
        } else if (key == "window.h") {
            hasH = ParseInt(value, s.windowH);
        } else if (key == "window.maximized") {
            ParseBool(value, s.windowMaximized);
        } else if (key == "filterDrive") {
            s.filterDrive = NormalizeDriveRoot(platform::PathToWide(path));
        } else if (key == "language") {
            s.language = value;
        } else if (key == "autoStart") {
            ParseBool(value, s.autoStart);
        } else if (key == "showFloatingOnStartup") {
            ParseBool(value, s.showFloatingOnStartup);
        } else if (key == "minimizeToTrayOnClose") {
            ParseBool(value, s.minimizeToTrayOnClose);
        } else if (key == "updateFrequency") {
            s.updateFrequency = value;
        } else if (key == "updateLastCheck") {
            platform::ParseLeadingInt64(value, s.updateLastCheck);
        } else if (key == "lastNewsId") {
            ParseInt(value, s.lastNewsId);
        } else if (key == "lastVersion") {
            s.lastVersion = Utf8ToWide(value);
        } else if (key == "history") {
            if (!value.empty()) s.history.push_back(Utf8ToWide(value));
        }
    }
    if (hasX && hasY && hasW && hasH && s.windowW >= 100 && s.windowH >= 80) {
        s.windowValid = true;
    } else {
        s.windowValid = false;
        s.windowX = s.windowY = s.windowW = s.windowH = 0;
        s.windowMaximized = false;
    }
}

std::string FormatSettingsText(const AppSettings& s) {
    std::string out;
    AppendLine(out, "theme", s.theme ? "dark" : "light");
    if (s.windowValid) {
        AppendLine(out, "window.x", platform::FormatInt(s.windowX));
        AppendLine(out, "window.y", platform::FormatInt(s.windowY));
        AppendLine(out, "window.w", platform::FormatInt(s.windowW));
        AppendLine(out, "window.h", platform::FormatInt(s.windowH));
        AppendLine(out, "window.maximized", Flag(s.windowMaximized));
    }
    // A mount point is a file name: its bytes go out unchanged, valid UTF-8 or not.
    AppendLine(out, "filterDrive", platform::WideToPath(NormalizeDriveRoot(s.filterDrive)));
    if (!s.language.empty()) AppendLine(out, "language", s.language);
    AppendLine(out, "autoStart", Flag(s.autoStart));
    AppendLine(out, "showFloatingOnStartup", Flag(s.showFloatingOnStartup));
    AppendLine(out, "minimizeToTrayOnClose", Flag(s.minimizeToTrayOnClose));
    AppendLine(out, "updateFrequency", s.updateFrequency);
    AppendLine(out, "updateLastCheck", platform::FormatInt(s.updateLastCheck));
    AppendLine(out, "lastNewsId", platform::FormatInt(s.lastNewsId));
    if (!s.lastVersion.empty()) AppendLine(out, "lastVersion", WideToUtf8(s.lastVersion));
    size_t written = 0;
    for (const std::u16string& entry : s.history) {
        if (written == kMaxHistoryEntries) break;
        if (entry.empty() || entry.find_first_of(u"\r\n") != std::u16string::npos) continue;
        AppendLine(out, "history", WideToUtf8(entry));
        ++written;
    }
    return out;
}

bool LoadSettings(const std::u16string& path) {
    const std::string file = platform::WideToPath(path);
    if (file.empty()) return false;
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) return false;
    AppSettings& s = GetSettings();
    s.loaded = true;
    ParseSettingsText(std::string_view(contents, length), s);
    g_free(contents);
    return true;
}

bool SaveSettings(const std::u16string& path) {
    const std::string file = platform::WideToPath(path);
    if (file.empty()) return false;
    const std::string dir = platform::ParentPath(file);
    if (!dir.empty() && !platform::MakePrivateDirs(dir)) return false;
    const std::string text = FormatSettingsText(GetSettings());
    // A temporary file, written, synced and renamed over the old one: a crash or a full
    // disk leaves the previous settings in place instead of an empty file. 0600 because
    // the search history is private.
    GError* error = nullptr;
    const auto flags =
        static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE);
    if (!g_file_set_contents_full(file.c_str(), text.data(), static_cast<gssize>(text.size()), flags, 0600,
                                  &error)) {
        platform::DebugLog(std::string("[QHV][Settings] save failed: ") + (error ? error->message : "?"));
        g_clear_error(&error);
        return false;
    }
    return true;
}
