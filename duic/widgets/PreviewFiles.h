#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the preview host reads from a file by itself: the extension lists and the text head.
namespace duic {

// ".ext" of a path: from the last '.' when that dot follows the last '/' or '\', is not the
// first character after it and not the last character; empty otherwise.
std::u16string_view PreviewExtension(std::u16string_view path);

bool IsImagePreviewExtension(std::u16string_view path);
bool IsTextPreviewExtension(std::u16string_view path);

// The most bytes of a text file that are shown.
inline constexpr size_t kTextHeadBytes = 262144;

// The note after a UTF-8 or single-byte text that was cut.
extern const char16_t kTextHeadNote[];

// Decodes the first bytes of a file of the given size: UTF-16 with a byte-order mark,
// else UTF-8 (after an optional mark), else the locale's single-byte code page (Windows-1252
// when the locale is UTF-8). Nothing for binary data (a NUL byte outside UTF-16).
std::optional<std::u16string> DecodeTextHead(std::string_view head, uint64_t fileSize);

// Reads and decodes the head of a regular file; nothing when it cannot be read, is not a
// regular file (a FIFO never blocks the caller) or is not text.
std::optional<std::u16string> ReadTextPreview(const std::string& path);

// Opens a regular file for reading without blocking on FIFOs or devices; -1 otherwise.
// The size goes to *size.
int OpenRegularFile(const std::string& path, uint64_t* size);

// Reads up to maxBytes from the start of a descriptor; false on a read error.
bool ReadHead(int fd, size_t maxBytes, std::string& out);

} // namespace duic
