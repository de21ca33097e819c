#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the previews read from a file by themselves: the extension lists and the text head,
// for the preview host and the result view's pane alike.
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

// The first bytes of a file and the size of the whole file (at least the bytes read).
struct FileHead {
    std::string bytes;
    uint64_t fileSize = 0;

    // More of the file follows the bytes read.
    bool Cut() const { return fileSize > bytes.size(); }
};

// Reads up to maxBytes from the start of a regular file, opened as OpenRegularFile does;
// nothing when it cannot be opened or read.
std::optional<FileHead> ReadFileHead(const std::string& path, size_t maxBytes);

// Where the text starts: after a UTF-8 byte-order mark, else at 0.
size_t Utf8TextStart(std::string_view bytes);

// The bytes without an incomplete UTF-8 sequence at the very end. Only for a head cut off
// inside a character: at the real end of a file such bytes are broken text.
std::string_view TrimCutUtf8(std::string_view bytes);

// Opens a regular file for reading without blocking on FIFOs or devices; -1 otherwise.
// The size goes to *size.
int OpenRegularFile(const std::string& path, uint64_t* size);

// Reads up to maxBytes from the start of a descriptor; false on a read error.
bool ReadHead(int fd, size_t maxBytes, std::string& out);

// The whole of a regular file of 1 to maxBytes bytes, opened as OpenRegularFile does;
// nothing when it is empty, larger or cannot be read. *opened tells whether it was opened.
std::optional<std::string> ReadSmallFile(const std::string& path, uint64_t maxBytes, bool* opened = nullptr);

} // namespace duic
