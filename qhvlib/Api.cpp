#include "qhvlib/qhvlib.h"

extern "C" {
void* QHVOpen(void) noexcept {
    return nullptr;
}
void QHVClose(void) noexcept {}
unsigned QHVGetVolumeCount(void) noexcept {
    return 0;
}
void* QHVGetVolume(unsigned) noexcept {
    return nullptr;
}
const char16_t* QHVGetVolumePath(void*) noexcept {
    return nullptr;
}
const char16_t* QHVGetVolumeLabel(void*) noexcept {
    return nullptr;
}
int QHVGetFileSystem(void*) noexcept {
    return 0;
}
uint64_t QHVGetTotalSize(void*) noexcept {
    return 0;
}
void* QHCreateIndexFileEx(void*, const char16_t*, bool, QhvLibCallback, void*) noexcept {
    return nullptr;
}
int QHVSearchIndexFile(void*, QhvLibCallback, void*) noexcept {
    return -1;
}
int QHVSearchVolume(void*, QhvLibCallback, void*) noexcept {
    return -1;
}
int QHVSearchVolumeFast(void*, QhvLibCallback, void*) noexcept {
    return -1;
}
void QHVIndexFileStopListener(void*) noexcept {}
void QHVIndexFileClose(void*) noexcept {}
uint64_t QHVFileReferences(const void*) noexcept {
    return 0;
}
uint64_t QHVParentDircetoryReferences(const void*) noexcept {
    return 0;
}
uint64_t QHVFileSize(const void*) noexcept {
    return 0;
}
int QHVIsDir(const void*) noexcept {
    return 0;
}
uint32_t QHVFileAttributes(const void*) noexcept {
    return 0;
}
const char16_t* QHVFileName(const void*) noexcept {
    return nullptr;
}
const uint64_t* QHVLastWriteTime(const void*) noexcept {
    return nullptr;
}
const uint64_t* QHVCreationTime(const void*) noexcept {
    return nullptr;
}
const uint64_t* QHVLastAccessTime(const void*) noexcept {
    return nullptr;
}
}
