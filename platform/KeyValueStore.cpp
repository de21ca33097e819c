/*
 * Keeps an ini-like store as groups of key/value pairs, both in file order. Load reads a
 * size-bounded regular file and passes its text to Parse, which rebuilds the groups and empties
 * them at the first bad line. Save writes Format's text over the file through the atomic replace.
 * Set refuses the names and values that Parse would reject or read back changed, so what it stores
 * survives Save and Load.
 */
#include "platform/KeyValueStore.h"

#include "platform/AtomicFile.h"
#include "platform/UniqueFd.h"
#include "platform/UserDirs.h"
#include "platform/Utf.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// ASCII bytes are checked directly. Anything from 0x80 up must start a valid UTF-8 sequence, and a
// decoder result of 0 rejects the whole string.
bool IsUtf8WithoutControls(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto byte = static_cast<unsigned char>(s[i]);
        if (byte < 0x20 || byte == 0x7F) return false;
        if (byte < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        const size_t n = DecodeUtf8Sequence(s, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// A name or value that reads back as written.
bool Storable(std::string_view s) {
    // Parse trims keys and values, so a blank at either end would be lost on the way back.
    return IsUtf8WithoutControls(s) && Trim(s).size() == s.size();
}

} // namespace

bool KeyValueStore::Load(const std::string& path) {
    // Cleared first so that every failure below leaves an empty store.
    m_groups.clear();
    // Non-blocking so that a FIFO planted at the path cannot hang the caller.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return false;
    struct stat st {};
    // The size is checked here before reading and again while reading, since the file can grow
    // after fstat.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > off_t(kMaxFileBytes)) return false;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kMaxFileBytes) return false;
    }
    return Parse(text);
}

bool KeyValueStore::Parse(std::string_view text) {
    m_groups.clear();
    Entries* current = nullptr;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A final line without '\n' is still read; the remaining text then becomes empty.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = Trim(line);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        bool ok = IsUtf8WithoutControls(line);
        if (ok && line.front() == '[') {
            const std::string_view name = line.substr(1, line.size() - 1);
            // For "[a b]", name is "a b]" and its only bracket is the last character, so it
            // passes. "[]" fails because the name is too short, and "[a]b]" fails because of the
            // inner ']'.
            ok = line.back() == ']' && name.size() > 1 && name.find_first_of("[]") == name.size() - 1;
            if (ok) {
                const std::string group(name.substr(0, name.size() - 1));
                auto it = std::find_if(m_groups.begin(), m_groups.end(),
                                       [&](const auto& g) { return g.first == group; });
                // A repeated header reopens its earlier group, so its keys merge with those of the
                // first occurrence.
                if (it == m_groups.end()) it = m_groups.insert(m_groups.end(), {group, {}});
                current = &it->second;
                continue;
            }
        } else if (ok) {
            const size_t eq = line.find('=');
            // A key line before any header, without '=', or with an empty key fails the whole
            // text.
            ok = current && eq != std::string_view::npos && !Trim(line.substr(0, eq)).empty();
            if (ok) {
                const std::string key(Trim(line.substr(0, eq)));
                const std::string value(Trim(line.substr(eq + 1)));
                auto it = std::find_if(current->begin(), current->end(),
                                       [&](const auto& e) { return e.first == key; });
                if (it == current->end())
                    current->emplace_back(key, value);
                else
                    it->second = value; // the last one wins
                continue;
            }
        }
        m_groups.clear();
        return false;
    }
    return true;
}

std::string KeyValueStore::Format() const {
    std::string out;
    for (const auto& [group, entries] : m_groups) {
        // A blank line between groups, which Parse skips.
        if (!out.empty()) out += '\n';
        out += '[' + group + "]\n";
        for (const auto& [key, value] : entries) out += key + '=' + value + '\n';
    }
    return out;
}

std::string KeyValueStore::Get(std::string_view group, std::string_view key) const {
    for (const auto& [name, entries] : m_groups) {
        if (name != group) continue;
        for (const auto& [k, v] : entries) {
            if (k == key) return v;
        }
    }
    return {};
}

bool KeyValueStore::Set(std::string_view group, std::string_view key, std::string_view value) {
    if (group.empty() || key.empty() || !Storable(group) || !Storable(key) || !Storable(value)) return false;
    // These characters would make the line read back as a header, a comment or a different key.
    if (group.find_first_of("[]") != std::string_view::npos || key.find('=') != std::string_view::npos ||
        key.front() == '[' || key.front() == '#' || key.front() == ';')
        return false;
    auto it = std::find_if(m_groups.begin(), m_groups.end(), [&](const auto& g) { return g.first == group; });
    // New groups and keys go at the end, while a changed value keeps its place, so Format keeps
    // file order.
    if (it == m_groups.end()) it = m_groups.insert(m_groups.end(), {std::string(group), {}});
    for (auto& [k, v] : it->second) {
        if (k == key) {
            v = value;
            return true;
        }
    }
    it->second.emplace_back(key, value);
    return true;
}

bool KeyValueStore::Save(const std::string& path) const {
    if (path.empty()) return false;
    const std::string dir = ParentPath(path);
    // The folder is created private (0700) before the file is written; a path whose parent comes
    // back empty skips this.
    if (!dir.empty() && !MakePrivateDirs(dir)) return false;
    return ReplaceFileAtomically(path, Format());
}

std::string KeyValueStorePath() {
    const std::string dir = UserConfigDir();
    return dir.empty() ? std::string() : dir + "/store.ini";
}

} // namespace platform
