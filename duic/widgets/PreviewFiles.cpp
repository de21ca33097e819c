/*
 * Reads and classifies files for the previews: extension tests pick the branch, OpenRegularFile
 * and ReadHead read from the start of a regular file without blocking on special files, and
 * DecodeTextHead chooses an encoding for the bytes read. ReadTextPreview chains ReadFileHead and
 * DecodeTextHead; ReadSmallFile reads whole files for the picture branch.
 */
#include "duic/widgets/PreviewFiles.h"

#include "platform/UniqueFd.h"
#include "platform/Utf.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace duic {

const char16_t kTextHeadNote[] = u"\r\n\r\n...（仅显示文件开头）";

namespace {

constexpr std::u16string_view kImageExtensions[] = {u".bmp", u".gif", u".ico", u".jpeg", u".jpg",
                                                    u".png", u".svg", u".tif", u".tiff", u".webp"};
constexpr std::u16string_view kTextExtensions[] = {
    u".txt",  u".md",  u".markdown", u".ini", u".json", u".xml", u".csv",  u".log", u".cfg", u".conf",
    u".yaml", u".yml", u".bat",      u".cmd", u".ps1",  u".reg", u".html", u".htm", u".css", u".js",
    u".ts",   u".cpp", u".c",        u".h",   u".hpp",  u".cs",  u".py",   u".java"};

// Extensions are compared ASCII-lower-cased: every listed one is ASCII.
bool EqualsAsciiNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t c = a[i];
        // Only a is folded: b is always a list entry, all lower-case, so ".JPG" matches ".jpg";
        // non-ASCII units are compared unchanged.
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        if (c != b[i]) return false;
    }
    return true;
}

template <size_t N> bool InList(std::u16string_view path, const std::u16string_view (&list)[N]) {
    const std::u16string_view ext = PreviewExtension(path);
    if (ext.empty()) return false;
    return std::any_of(std::begin(list), std::end(list),
                       [&](std::u16string_view e) { return EqualsAsciiNoCase(ext, e); });
}

std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string out;
    if (bytes.size() < 4) return out;
    // Skips the 2-byte mark and drops an odd last byte: 7 bytes give (7-2)/2 = 2 units; under 4
    // bytes (the mark plus at most one byte) gives empty text.
    const size_t n = (bytes.size() - 2) / 2;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const auto b0 = uint8_t(bytes[2 + 2 * i]);
        const auto b1 = uint8_t(bytes[3 + 2 * i]);
        out.push_back(bigEndian ? char16_t(b0 << 8 | b1) : char16_t(b1 << 8 | b0));
    }
    return out;
}

bool DecodeStrictUtf8(std::string_view s, std::u16string& out) {
    out.clear();
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const size_t len = platform::DecodeUtf8Sequence(s, i, cp);
        // Any invalid sequence fails the whole decode, so the caller falls back to the single-byte
        // code page.
        if (len == 0) return false;
        platform::AppendUtf16(out, cp);
        i += len;
    }
    return true;
}

// Windows-1252; its five unassigned bytes map to the C1 controls, as Windows does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::u16string DecodeSingleByte(std::string_view s) {
    const char* charset = nullptr;
    // g_get_charset is true for a UTF-8 locale, whose bytes already failed as UTF-8, so only a
    // non-UTF-8 charset is tried; a failed g_convert also falls through to the table.
    if (!g_get_charset(&charset) && charset) {
        gsize written = 0;
        gchar* utf8 = g_convert(s.data(), gssize(s.size()), "UTF-8", charset, nullptr, &written, nullptr);
        if (utf8) {
            std::u16string out = Utf8ToWide(std::string_view(utf8, written));
            g_free(utf8);
            return out;
        }
    }
    std::u16string out;
    out.reserve(s.size());
    for (char ch : s) {
        const auto c = uint8_t(ch);
        // Bytes 0x80 to 0x9F come from the table; every other byte becomes the code point of the
        // same value, so 0xE9 gives U+00E9.
        out.push_back(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : char16_t(c));
    }
    return out;
}

} // namespace

std::u16string_view PreviewExtension(std::u16string_view path) {
    const size_t slash = path.find_last_of(u"/\\");
    const size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
    const size_t dot = path.rfind(u'.');
    // "a.b/c": the last dot is in a directory name, so there is no extension.
    if (dot == std::u16string_view::npos || dot < nameStart) return {};
    // ".bashrc" and "notes." give empty; "photo.JPG" gives ".JPG", its case kept for the caller to
    // fold.
    if (dot == nameStart || dot + 1 == path.size()) return {};
    return path.substr(dot);
}

bool IsImagePreviewExtension(std::u16string_view path) {
    return InList(path, kImageExtensions);
}

bool IsTextPreviewExtension(std::u16string_view path) {
    return InList(path, kTextExtensions);
}

std::optional<std::u16string> DecodeTextHead(std::string_view head, uint64_t fileSize) {
    // An empty head is empty text, not binary: an empty file previews as an empty page.
    if (head.empty()) return std::u16string();
    const auto b0 = uint8_t(head[0]);
    const auto b1 = head.size() > 1 ? uint8_t(head[1]) : 0;
    if (b0 == 0xFF && b1 == 0xFE) return DecodeUtf16(head, false);
    if (b0 == 0xFE && b1 == 0xFF) return DecodeUtf16(head, true);

    const std::string_view body = head.substr(Utf8TextStart(head));
    // Text has no NUL bytes; without this test every binary file would "decode" as Latin.
    if (body.find('\0') != std::string_view::npos) return std::nullopt;

    const bool cut = fileSize > head.size();
    std::u16string text;
    // A head cut inside a character is still UTF-8: drop the partial character only.
    const std::string_view whole = cut ? TrimCutUtf8(body) : body;
    // The fallback decodes the untrimmed body: a cut character becomes one or more single-byte
    // characters.
    if (!DecodeStrictUtf8(whole, text)) text = DecodeSingleByte(body);
    // Keyed to the file size, not to cut: a file of 300000 bytes gets the note, since 300000 >
    // 262144.
    if (fileSize > kTextHeadBytes) text += kTextHeadNote;
    return text;
}

int OpenRegularFile(const std::string& path, uint64_t* size) {
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return -1;
    struct stat st {};
    // A FIFO, directory or device is closed here by the UniqueFd and reported as -1.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    if (size) *size = uint64_t(st.st_size);
    return fd.release();
}

bool ReadHead(int fd, size_t maxBytes, std::string& out) {
    out.resize(maxBytes);
    size_t got = 0;
    while (got < maxBytes) {
        const ssize_t n = ::read(fd, out.data() + got, maxBytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += size_t(n);
    }
    out.resize(got);
    return true;
}

std::optional<std::string> ReadSmallFile(const std::string& path, uint64_t maxBytes, bool* opened) {
    uint64_t size = 0;
    platform::UniqueFd fd(OpenRegularFile(path, &size));
    // Set before the size checks, so a caller can tell a file it could not open from one that is
    // empty or too large.
    if (opened) *opened = bool(fd);
    if (!fd || size == 0 || size > maxBytes) return std::nullopt;
    std::string bytes;
    if (!ReadHead(fd.get(), size_t(size), bytes)) return std::nullopt;
    return bytes;
}

std::optional<FileHead> ReadFileHead(const std::string& path, size_t maxBytes) {
    FileHead head;
    platform::UniqueFd fd(OpenRegularFile(path, &head.fileSize));
    if (!fd || !ReadHead(fd.get(), maxBytes, head.bytes)) return std::nullopt;
    // A file that grew since it was opened has at least what was read.
    head.fileSize = std::max<uint64_t>(head.fileSize, head.bytes.size());
    return head;
}

size_t Utf8TextStart(std::string_view bytes) {
    return bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
}

std::string_view TrimCutUtf8(std::string_view bytes) {
    const size_t n = bytes.size();
    // Only three bytes back: if all three are continuation bytes, any sequence they belong to is
    // complete or broken, and the bytes are kept.
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = uint8_t(bytes[n - back]);
        if ((c & 0xC0) == 0x80) continue; // continuation byte: look further back
        size_t need = 0;
        if ((c & 0xE0) == 0xC0)
            need = 2;
        else if ((c & 0xF0) == 0xE0)
            need = 3;
        else if ((c & 0xF8) == 0xF0)
            need = 4;
        // Example: a head ending E4 B8 finds the lead E4 at back 2; it needs 3 bytes, so both are
        // dropped. An ASCII or stray byte needs 0 and keeps everything.
        return need > back ? bytes.substr(0, n - back) : bytes;
    }
    return bytes;
}

std::optional<std::u16string> ReadTextPreview(const std::string& path) {
    const std::optional<FileHead> head = ReadFileHead(path, kTextHeadBytes);
    if (!head) return std::nullopt;
    return DecodeTextHead(head->bytes, head->fileSize);
}

} // namespace duic
