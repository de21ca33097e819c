/*
 * Loads the *.json language files into process-wide tables of messages and language info, picks
 * the language that matches the user's UI language, and answers lookups in the current language.
 * LoadLanguages finds a folder. LoadLanguageFolder lists its files in sorted order and hands each
 * one to LoadLanguageFile, which fills the message table, the toolkit's text table and the info
 * table for that file's code. SetLanguage records the choice for Tr, GetLanguageInfo and
 * GetLanguageFont and passes it to the toolkit. The tables are function-local statics that exist
 * from first use, and this code only adds to them.
 */
#include "config/Language.h"

#include "config/TextList.h"
#include "config/UiLanguage.h"
#include "platform/Executable.h"
#include "platform/Numbers.h"
#include "platform/Utf.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <vector>

namespace {

// Empty until SetLanguage runs; while it is empty, Tr returns the keys themselves.
std::string& CurrentLanguage() {
    static std::string code;
    return code;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The suffix test ignores case, so "EN.JSON" passes. A name that is just ".json" passes too, but
// it yields an empty code, which LoadLanguageFolder skips.
bool EndsWithJson(std::string_view name) {
    if (name.size() < 5) return false;
    const std::string_view tail = name.substr(name.size() - 5);
    static constexpr std::string_view kSuffix = ".json";
    for (size_t i = 0; i < 5; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kSuffix[i]) return false;
    }
    return true;
}

// A code ends up in settings.ini as "language=<code>": a control character (a line feed
// above all) in a file name must not reach it.
bool HasControlCharacter(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

// The *.json regular files of the folder (symbolic links followed), sorted bytewise: the
// order decides which of two matching files becomes the automatic choice, and readdir's
// order changes from one file system to the next.
std::vector<std::string> ListLanguageFiles(const std::string& folder) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return names;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        // stat follows symbolic links, so a link to a regular file counts. "." and ".." fail the
        // suffix test.
        if (EndsWithJson(name) && IsRegularFile(folder + "/" + name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

LanguageTable& GetLanguageMsgTables() {
    static LanguageTable table;
    return table;
}

LanguageTable& GetLanguageInfoTables() {
    static LanguageTable table;
    return table;
}

LanguageTable& GetLayoutTextTable() {
    return duic::GetToolkitTextTable();
}

// The first existing folder wins: the data root's Languages folder, then "Languages" and
// "../Languages" relative to the working directory. When none exists, the result is empty.
std::string FindLanguageFolder() {
    const std::string root = platform::DataRoot();
    for (const std::string& candidate : {root.empty() ? std::string() : root + "/Languages",
                                         std::string("Languages"), std::string("../Languages")}) {
        if (!candidate.empty() && IsDirectory(candidate)) return candidate;
    }
    return {};
}

bool LoadLanguageFile(const std::string& code, const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return false;
    const std::unique_ptr<gchar, void (*)(gpointer)> owner(contents, g_free);
    try {
        // Exceptions are turned off here, so a syntax error gives a discarded value instead of a
        // throw, and only bad_alloc needs catching.
        const nlohmann::json root = nlohmann::json::parse(contents, contents + length, nullptr, false, false);
        if (root.is_discarded() || !root.is_object()) return false;
        if (const auto msgs = root.find("msgs"); msgs != root.end() && msgs->is_object()) {
            // operator[] creates the code's table when needed. A second file for the same code
            // merges into it, and its values overwrite earlier ones.
            auto& messages = GetLanguageMsgTables()[code];
            for (const auto& [key, value] : msgs->items()) {
                if (!value.is_string()) continue;
                const std::string& s = value.get_ref<const std::string&>();
                messages[key] = s;
                // Empty keys go into the message table but not into the toolkit's table.
                if (!key.empty()) GetLayoutTextTable()[code][key] = s;
            }
        }
        if (const auto info = root.find("info"); info != root.end() && info->is_object()) {
            auto& values = GetLanguageInfoTables()[code];
            for (const auto& [key, value] : info->items()) {
                // Values that are neither strings nor numbers (booleans, arrays, objects) are
                // ignored. Numbers are kept with 6 significant digits.
                if (value.is_string()) values[key] = value.get_ref<const std::string&>();
                // Locale-free: "12.5" stays "12.5" after GTK has set a comma-decimal locale.
                else if (value.is_number())
                    values[key] = platform::FormatGeneral(value.get<double>(), 6);
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

std::string LoadLanguageFolder(const std::string& folder, const std::string& uiLanguage) {
    std::string selection = "en";
    for (const std::string& name : ListLanguageFiles(folder)) {
        // The code is everything before the last dot: "pt-BR.json" gives "pt-BR".
        const std::string code = name.substr(0, name.rfind('.'));
        if (code.empty() || HasControlCharacter(code)) continue;
        if (!LoadLanguageFile(code, folder + "/" + name)) continue;
        // Files are read in sorted order and each match overwrites the selection, so the
        // bytewise-last matching file wins. With no match, the result stays "en" even when no
        // en.json was loaded.
        if (ListContains(uiLanguage, GetLanguageInfo(code, "code"))) selection = code;
    }
    return selection;
}

void LoadLanguages() {
    const std::string folder = FindLanguageFolder();
    std::string selection = "en";
    // Without a language folder, the selection stays "en" and no table is loaded.
    if (!folder.empty()) selection = LoadLanguageFolder(folder, GetUiLanguageString(GetUserUiLanguage()));
    SetLanguage(selection);
}

bool HasLanguageTable(std::string_view code) {
    const LanguageTable& tables = GetLanguageMsgTables();
    const auto table = tables.find(code);
    // A code counts only when its message table holds at least one entry.
    return table != tables.end() && !table->second.empty();
}

void SetLanguage(const std::string& code) {
    CurrentLanguage() = code;
    duic::SetToolkitLanguage(code);
}

const std::string& GetCurrentLanguage() {
    return CurrentLanguage();
}

std::u16string Tr(std::string_view key) {
    const std::string& code = CurrentLanguage();
    const LanguageTable& tables = GetLanguageMsgTables();
    if (!code.empty()) {
        if (const auto table = tables.find(code); table != tables.end()) {
            // An empty translation counts as missing, so the key itself is returned, converted to
            // UTF-16.
            if (const auto it = table->second.find(key); it != table->second.end() && !it->second.empty()) {
                return Utf8ToWide(it->second);
            }
        }
    }
    return Utf8ToWide(key);
}

std::string GetLanguageInfo(std::string_view code, std::string_view name) {
    const LanguageTable& tables = GetLanguageInfoTables();
    const auto table = tables.find(code);
    // An unknown code or name gives an empty string.
    if (table == tables.end()) return {};
    const auto it = table->second.find(name);
    return it == table->second.end() ? std::string() : it->second;
}

LanguageFont GetLanguageFont(int32_t delta) {
    const std::string& code = CurrentLanguage();
    LanguageFont font;
    // "Sans" is fontconfig's UI alias; Pango falls back per character for other scripts.
    const std::string face = GetLanguageInfo(code, "font");
    font.face = face.empty() ? u"Sans" : Utf8ToWide(face);
    int64_t base = 9;
    // The base size falls back to 9 when "size" is missing or unparseable, lies outside the int32
    // range, or is below 6.
    if (!platform::ParseLeadingInt64(GetLanguageInfo(code, "size"), base) || base > INT32_MAX ||
        base < INT32_MIN)
        base = 9;
    if (base < 6) base = 9;
    // The sum is computed in 64 bits and clamped to at least 8. For example, delta 0 without a
    // size gives 12, "size" 10 with delta -5 gives 8, and delta -10 with base 9 gives 2, raised to
    // 8.
    const int64_t size = std::clamp<int64_t>(int64_t(delta) + base + 3, 8, INT32_MAX);
    font.size = static_cast<int32_t>(size);
    return font;
}
