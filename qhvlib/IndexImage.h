#pragma once

#include "qhvlib/Format.h"
#include "qhvlib/qhvlib.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qhv {

class ScanResult;

// What an index belongs to; an index of another volume is foreign.
struct VolumeIdentity {
    uint64_t device = 0;
    uint64_t rootInode = 0;
    uint64_t mountHash = 0;
};

uint64_t MountHash(std::string_view mountPath);

// Lays a walk's result out in the index format (equal names stored once). Empty when the
// result does not fit the format.
std::vector<uint64_t> BuildImage(const ScanResult& scan, const VolumeIdentity& identity, uint64_t createdAt);

// A checked, read-only view of an index image (a mapped file or memory).
class IndexImage {
public:
    // Checks the whole image before anything reads it: a truncated, foreign or damaged image
    // gives false. expected, when given, must match the image's volume.
    bool Open(const void* data, size_t size, const VolumeIdentity* expected);
    // Builds the full path of every folder below the volume's mount point.
    void BuildFolders(std::u16string_view rootPath);

    size_t dirCount() const { return m_dirCount; }
    uint64_t entryCount() const { return m_entryCount; }
    const DirRecord* dirs() const { return m_dirs; }
    const EntryRecord* entries() const { return m_entries; }
    const FileHeader* header() const { return m_header; }
    const char16_t* folder(size_t dir) const { return m_folderChars.data() + m_folderOffsets[dir]; }
    std::u16string_view name(uint32_t offset) const { return m_names + offset; }

    // Type 9 for every record on the caller's thread, asking type 3 now and then. False
    // when the caller asked to stop.
    bool Enumerate(QhvLibCallback callback, void* context) const;

private:
    const FileHeader* m_header = nullptr;
    const DirRecord* m_dirs = nullptr;
    const EntryRecord* m_entries = nullptr;
    const char16_t* m_names = nullptr;
    size_t m_dirCount = 0;
    uint64_t m_entryCount = 0;
    std::u16string m_folderChars;
    std::vector<size_t> m_folderOffsets;
};

} // namespace qhv
