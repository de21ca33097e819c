#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The per-user key-value file (store.ini in the config folder): "[group]" headers, each
// followed by "key=value" lines; group names may hold spaces, values are one line each.
// Blank lines and lines starting with '#' or ';' are ignored. The file is private (0600)
// and replaced whole on every save, through a temporary file renamed over it, so a crash
// or a full disk never leaves half a file.
namespace platform {

class KeyValueStore {
public:
    // Reads the file. Missing, unreadable, not a regular file, larger than kMaxFileBytes or
    // not in the format above: an empty store, and false. A symbolic link is not followed,
    // so a store pointed elsewhere is replaced by the next save instead of written through.
    bool Load(const std::string& path);
    // Replaces the file with this store; creates its folder (0700) when missing. False,
    // with the old file left as it was, on any failure.
    bool Save(const std::string& path) const;

    // The whole text as Save writes it, and its reverse (false, store empty, on any line
    // that is not in the format or on text that is not UTF-8).
    std::string Format() const;
    bool Parse(std::string_view text);

    // Empty when absent.
    std::string Get(std::string_view group, std::string_view key) const;
    // False, nothing changed, for a name or value the file cannot hold: control
    // characters, '[' or ']' in a group name, '=' in a key, blanks at either end, text
    // that is not UTF-8, or an empty group name or key.
    bool Set(std::string_view group, std::string_view key, std::string_view value);

    static constexpr size_t kMaxFileBytes = 64 * 1024; // a few ids; anything larger is not ours

private:
    using Entries = std::vector<std::pair<std::string, std::string>>;
    std::vector<std::pair<std::string, Entries>> m_groups; // in file order
};

// The store's place: UserConfigDir() + "/store.ini"; empty without a config folder.
std::string KeyValueStorePath();

} // namespace platform
