#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

// The toolkit's view of the application's language: the current code and the layout text
// table (language code -> key -> UTF-8 text) that the inflater and the widgets translate with.
// The application fills both; the toolkit only reads them. Header-only so that the
// settings layer can fill them without linking the toolkit.
namespace duic {

using LanguageTextTable = std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;

namespace detail {
inline std::string& ToolkitLanguageStore() {
    static std::string code;
    return code;
}
} // namespace detail

inline void SetToolkitLanguage(std::string code) {
    detail::ToolkitLanguageStore() = std::move(code);
}
inline const std::string& GetToolkitLanguage() {
    return detail::ToolkitLanguageStore();
}

inline LanguageTextTable& GetToolkitTextTable() {
    static LanguageTextTable table;
    return table;
}

// The layout text table's entry for the toolkit language, when there is a non-empty one.
inline std::string TranslateText(std::string_view text) {
    const std::string& code = GetToolkitLanguage();
    if (code.empty()) return std::string(text);
    const LanguageTextTable& table = GetToolkitTextTable();
    const auto language = table.find(code);
    if (language == table.end()) return std::string(text);
    const auto entry = language->second.find(text);
    if (entry == language->second.end() || entry->second.empty()) return std::string(text);
    return entry->second;
}

// True when some language's table has the text as a key, so that it reads differently from one
// language to the next.
inline bool IsTranslationKey(std::string_view text) {
    for (const auto& [code, texts] : GetToolkitTextTable())
        if (texts.find(text) != texts.end()) return true;
    return false;
}

} // namespace duic
