#pragma once

#include <functional>
#include <map>
#include <string>

// The toolkit's view of the application's language: the current code and the layout text
// table (language code -> key -> UTF-8 text) that the layout inflater translates with.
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

} // namespace duic
