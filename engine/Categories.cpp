/*
 * Sorts file names into category indexes and tells system paths apart. A file's extension after
 * its last dot is lower-cased through the platform table and looked up in a hash table built once
 * from a fixed extension list; folders, names without an extension and unknown extensions get
 * fixed categories. IsSystemPath checks fixed root prefixes, trash and lost+found folders at the
 * top of a given volume, and the user's own trash folder.
 */
#include "engine/Categories.h"

#include "platform/CaseFold.h"
#include "platform/PathCodec.h"
#include "platform/UserDirs.h"

#include <array>
#include <string>

namespace {

struct ExtensionCategory {
    std::u16string_view extension; // with its dot, lower case
    int category;
};

// Table order matters only for duplicates, and there are none.
constexpr ExtensionCategory kExtensionCategoryTable[] = {
    {u".png", 0},  {u".jpg", 0},    {u".jpeg", 0},  {u".gif", 0},   {u".bmp", 0},  {u".svg", 0},
    {u".ico", 0},  {u".webp", 0},   {u".tiff", 0},  {u".tif", 0},   {u".psd", 0},  {u".ai", 0},
    {u".fig", 0},  {u".raw", 0},    {u".heic", 0},  {u".pdf", 1},   {u".doc", 1},  {u".docx", 1},
    {u".xls", 1},  {u".xlsx", 1},   {u".ppt", 1},   {u".pptx", 1},  {u".txt", 1},  {u".rtf", 1},
    {u".odt", 1},  {u".ods", 1},    {u".odp", 1},   {u".csv", 1},   {u".md", 1},   {u".markdown", 1},
    {u".cpp", 2},  {u".c", 2},      {u".h", 2},     {u".hpp", 2},   {u".cs", 2},   {u".java", 2},
    {u".py", 2},   {u".js", 2},     {u".ts", 2},    {u".tsx", 2},   {u".jsx", 2},  {u".rs", 2},
    {u".go", 2},   {u".rb", 2},     {u".php", 2},   {u".swift", 2}, {u".kt", 2},   {u".lua", 2},
    {u".sql", 2},  {u".sh", 2},     {u".bat", 2},   {u".cmd", 2},   {u".ps1", 2},  {u".reg", 2},
    {u".xml", 2},  {u".json", 2},   {u".yaml", 2},  {u".yml", 2},   {u".toml", 2}, {u".ini", 2},
    {u".cfg", 2},  {u".conf", 2},   {u".html", 2},  {u".css", 2},   {u".scss", 2}, {u".less", 2},
    {u".vue", 2},  {u".svelte", 2}, {u".cmake", 2}, {u".make", 2},  {u".asm", 2},  {u".proto", 2},
    {u".mp4", 3},  {u".avi", 3},    {u".mkv", 3},   {u".mov", 3},   {u".wmv", 3},  {u".flv", 3},
    {u".webm", 3}, {u".m4v", 3},    {u".mpg", 3},   {u".mpeg", 3},  {u".3gp", 3},  {u".ogv", 3},
    {u".mp3", 4},  {u".wav", 4},    {u".flac", 4},  {u".aac", 4},   {u".ogg", 4},  {u".wma", 4},
    {u".m4a", 4},  {u".opus", 4},   {u".ape", 4},   {u".aiff", 4},  {u".alac", 4}, {u".zip", 5},
    {u".rar", 5},  {u".7z", 5},     {u".tar", 5},   {u".gz", 5},    {u".bz2", 5},  {u".xz", 5},
    {u".lz", 5},   {u".lz4", 5},    {u".zst", 5},   {u".arj", 5},   {u".cab", 5},  {u".iso", 5},
    {u".dmg", 5},  {u".pkg", 5},
};
// Pins the entry count at 110, well below the 512 slots, so probing always meets an empty slot.
static_assert(std::size(kExtensionCategoryTable) == 110);

// Longest extension of the table, without its dot ("markdown"); anything longer is "Other".
constexpr size_t kMaxExtension = 8;

// Open addressing over the extensions without their dots; built once, read without locks.
class ExtensionMap {
public:
    // Every slot starts empty (category -1); each extension is hashed without its dot and placed
    // by linear probing in the next free slot.
    ExtensionMap() {
        for (auto& slot : m_slots) slot.category = -1;
        for (const auto& e : kExtensionCategoryTable) {
            const std::u16string_view key = e.extension.substr(1);
            size_t i = Hash(key) & kMask;
            while (m_slots[i].category >= 0 && Key(m_slots[i]) != key) i = (i + 1) & kMask;
            // Only a duplicate extension stops here, and the entry already stored is kept.
            if (m_slots[i].category >= 0) continue; // first category wins
            m_slots[i].length = static_cast<uint8_t>(key.size());
            // Copied into the slot's fixed text array, which holds up to kMaxExtension units.
            key.copy(m_slots[i].text, key.size());
            m_slots[i].category = static_cast<int8_t>(e.category);
        }
    }

    // Probes from the hash slot until it finds the key or an empty slot; with 110 of 512 slots
    // used an empty one always exists, so the loop ends.
    int Find(std::u16string_view key) const {
        size_t i = Hash(key) & kMask;
        while (m_slots[i].category >= 0) {
            if (Key(m_slots[i]) == key) return m_slots[i].category;
            i = (i + 1) & kMask;
        }
        return kCategoryOther;
    }

private:
    // A power of two, so masking the hash stands in for a modulo.
    static constexpr size_t kSize = 512;
    static constexpr size_t kMask = kSize - 1;
    struct Slot {
        char16_t text[kMaxExtension];
        uint8_t length;
        int8_t category;
    };
    static std::u16string_view Key(const Slot& s) { return {s.text, s.length}; }
    // Each unit is mixed in by an xor followed by a multiply; the final shift folds high bits into
    // the low ones that the mask keeps.
    static size_t Hash(std::u16string_view key) {
        uint32_t h = 2166136261u;
        for (char16_t c : key) h = (h ^ c) * 16777619u;
        return h ^ (h >> 15);
    }
    std::array<Slot, kSize> m_slots{};
};

const ExtensionMap& Map() {
    // Built on first use; static initialization is thread-safe, and the map is never written
    // afterwards.
    static const ExtensionMap map;
    return map;
}

} // namespace

// Example: "Report.PDF" has its dot at 6 and an extension length of 3, which folds to "pdf" for
// the lookup; "a.tar.gz" uses "gz"; "notes." and names without a dot are Other.
int FileCategoryIndex(std::u16string_view name, bool isDirectory) {
    if (isDirectory) return kCategoryFolders;
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot + 1 == name.size()) return kCategoryOther;
    const size_t length = name.size() - dot - 1;
    // A longer extension cannot be in the table and would overflow folded.
    if (length > kMaxExtension) return kCategoryOther;
    char16_t folded[kMaxExtension];
    const char16_t* lower = platform::LowerTable();
    // Each UTF-16 unit is folded through the platform's lower-case table.
    for (size_t i = 0; i < length; ++i) folded[i] = lower[name[dot + 1 + i]];
    return Map().Find({folded, length});
}

std::u16string_view GetFileCategory(std::u16string_view name, bool isDirectory) {
    // Indexes kCategoryNames directly, so every index FileCategoryIndex returns must be a valid
    // entry.
    return kCategoryNames[FileCategoryIndex(name, isDirectory)];
}

int CategoryIndexFromName(std::u16string_view category) {
    // Exact linear match over the names; an unknown name maps to Other rather than failing.
    for (int i = 0; i < kCategoryCount; ++i)
        if (kCategoryNames[i] == category) return i;
    return kCategoryOther;
}

namespace {

// Folders of the system itself, on the root volume.
constexpr std::u16string_view kRootSystemPrefixes[] = {
    u"/usr/",  u"/bin/",  u"/sbin/", u"/lib/", u"/lib32/", u"/lib64/", u"/libx32/",
    u"/boot/", u"/snap/", u"/proc/", u"/sys/", u"/dev/",   u"/run/",
};

// True for an empty prefix; the size check keeps compare within text.
bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The rest of the path below the volume root, or nullopt-like false when the path does not
// lie below it (component-wise).
bool BelowRoot(std::u16string_view path, std::u16string_view root, std::u16string_view& rest) {
    while (root.size() > 1 && root.back() == u'/') root.remove_suffix(1);
    // A root that is empty or only slashes means the whole tree: rest is then the path without its
    // leading slash.
    if (root.empty() || root == u"/") {
        if (path.empty() || path[0] != u'/') return false;
        rest = path.substr(1);
        return true;
    }
    // A slash must follow the root directly, so "/media/usb2/x" does not lie below "/media/usb" (a
    // root given as "/media/usb/" is trimmed to that first).
    if (!StartsWith(path, root) || path.size() <= root.size() || path[root.size()] != u'/') return false;
    rest = path.substr(root.size() + 1);
    return true;
}

// "lost+found/", ".Trash/" or ".Trash-<digits>/" followed by at least one more unit.
bool IsVolumeMetadata(std::u16string_view rest) {
    // Example: ".Trash-1000/file" has first component ".Trash-1000", with only digits after the
    // dash, so it is metadata; ".Trash/" alone, with nothing after the slash, is not.
    const size_t slash = rest.find(u'/');
    if (slash == std::u16string_view::npos || slash + 1 == rest.size()) return false;
    const std::u16string_view first = rest.substr(0, slash);
    if (first == u"lost+found" || first == u".Trash") return true;
    // A size of 7 is ".Trash-" with no digits, which does not count.
    if (!StartsWith(first, u".Trash-") || first.size() == 7) return false;
    for (char16_t c : first.substr(7))
        if (c < u'0' || c > u'9') return false;
    return true;
}

const std::u16string& UserTrashPrefix() {
    // Computed once on the first call; an empty data home gives an empty prefix, which turns the
    // trash test off.
    static const std::u16string prefix = [] {
        const std::string data = platform::UserDataHome();
        if (data.empty()) return std::u16string();
        std::u16string p = platform::PathToWide(data);
        while (p.size() > 1 && p.back() == u'/') p.pop_back();
        return p + u"/Trash/";
    }();
    return prefix;
}

} // namespace

bool IsSystemPath(std::u16string_view path, std::u16string_view volumeRoot) {
    // A prefix matches only with something after it: the folder itself stays visible.
    for (std::u16string_view prefix : kRootSystemPrefixes)
        if (path.size() > prefix.size() && StartsWith(path, prefix)) return true;
    std::u16string_view rest;
    // Metadata folders are looked for only in the first component below the volume root, never
    // deeper.
    if (BelowRoot(path, volumeRoot, rest) && IsVolumeMetadata(rest)) return true;
    const std::u16string& trash = UserTrashPrefix();
    // As with the prefixes, the trash folder itself is not a system path; only what lies under it
    // is.
    return !trash.empty() && path.size() > trash.size() && StartsWith(path, trash);
}
