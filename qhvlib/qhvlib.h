/* The C interface of libQHVLib.so: volumes, one index file per volume, enumeration of
 * every file record and (from index listeners) change notifications.
 *
 * Handles are opaque. Returned strings and times are owned by the library and valid only
 * until the next call that could change them: copy them at once. A record (types 9 and 10)
 * and what its accessors return live as long as the callback that hands it out. Strings are UTF-16 and
 * NUL-terminated. File names are converted losslessly (bytes that are not UTF-8 become U+DC80..U+DCFF). Times
 * are FILETIME: 100 ns ticks since 1601-01-01 UTC. */
#ifndef QHVLIB_H
#define QHVLIB_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#define QHV_NOEXCEPT noexcept
extern "C" {
#else
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <uchar.h>
#define QHV_NOEXCEPT
#endif

#if defined(QHVLIB_BUILDING)
#define QHV_API __attribute__((visibility("default")))
#else
#define QHV_API
#endif

/* Callback of every call that reports progress: (type, data, context) -> reply.
 *   1, 2  done (1 finished, 2 abandoned or failed); no data
 *   3     cancel query: reply 1 to stop
 *   4     data: const void** slot; receives null or a QHVPatternReply*
 *   5-7   data: uint64_t* slot
 *   8     data: uint8_t* slot
 *   9     data: QHVFoundRecord*, one file record
 *   10    data: QHVChangeRecord*, one change (from a listener thread)
 *   11    data: const uint64_t*, sent by an enumeration before its first record: the
 *         records hold every change batch of the index up to this number (0: none)
 *   12    data: const uint64_t*, sent from the listener thread before the type-10 reports
 *         of one batch: its number
 * A listener applies changes to the index in batches, numbered 1, 2, ... per index in the
 * order it applies them, and reports each batch once it is applied: a report may come after
 * an enumeration that already holds it. Other types may be added; reply 1 to those unknown. */
typedef int (*QhvLibCallback)(int type, void* data, void* context);

enum {
    QHV_DONE = 1,
    QHV_ABANDONED = 2,
    QHV_CANCEL_QUERY = 3,
    QHV_PATTERN = 4,
    QHV_FOUND = 9,
    QHV_CHANGE = 10,
    QHV_CHANGES_HELD = 11,
    QHV_CHANGE_BATCH = 12,
};

/* Change reasons of type 10. */
enum {
    QHV_DELETED = 1,
    QHV_CREATED = 2,
    QHV_RENAMED = 3,
    QHV_MODIFIED = 4,
};

/* Type 9: one record and the full path of its folder. The records of one folder come one
 * after another with the same string, valid while they come; the next folder's string lies
 * at another address, so a caller may tell folders apart by it. */
typedef struct QHVFoundRecord {
    const void* record;
    const char16_t* folder;
} QHVFoundRecord;

/* Type 10: one change. `path` is the full path of the file after the change (for a
 * delete, the path it had; the record of a deleted file is the one the index held).
 * `oldPath` is the full path before a rename (reason 3), null otherwise; it lets a caller
 * tell hard links of one inode apart. A renamed folder is reported once: the paths below
 * it change with it. */
typedef struct QHVChangeRecord {
    int32_t reason;
    const void* record;
    const char16_t* path;
    const char16_t* oldPath;
} QHVChangeRecord;

/* Type 4 reply. */
typedef struct QHVPatternReply {
    const char16_t* pattern;
    uint64_t zero;
} QHVPatternReply;

/* File-system codes of QHVGetFileSystem: 1 = ext2/3/4, xfs, btrfs, f2fs (the index is kept
 * between runs); 2 = vfat, exfat, ntfs3, fuseblk and 3 = other local block file systems
 * (rebuilt every run). */

QHV_API void* QHVOpen(void) QHV_NOEXCEPT;
QHV_API void QHVClose(void) QHV_NOEXCEPT;

QHV_API unsigned QHVGetVolumeCount(void) QHV_NOEXCEPT;
QHV_API void* QHVGetVolume(unsigned index) QHV_NOEXCEPT;
QHV_API const char16_t* QHVGetVolumePath(void* volume) QHV_NOEXCEPT;
QHV_API const char16_t* QHVGetVolumeLabel(void* volume) QHV_NOEXCEPT;
QHV_API int QHVGetFileSystem(void* volume) QHV_NOEXCEPT;
QHV_API uint64_t QHVGetTotalSize(void* volume) QHV_NOEXCEPT;

/* Builds (or, with keepBetweenRuns, reuses) the index file of a volume. Reports type 1
 * before it returns; null on failure, when the build was cancelled (type 3), or when the
 * index file is held by another process. From then on every change of the volume is
 * reported as type 10 (with the same callback and context) from a library thread, until
 * QHVIndexFileStopListener; a reused index is first compared with the disk and each
 * difference reported. After a quiet spell a change is reported at once; while changes
 * keep coming they are gathered for 20 ms at a time. Writes to a file are reported when it
 * is closed, at most once per 100 ms. */
QHV_API void* QHCreateIndexFileEx(void* volume, const char16_t* indexPath, bool keepBetweenRuns,
                                  QhvLibCallback callback, void* context) QHV_NOEXCEPT;
/* Enumerate every record (type 9 on the caller's thread, then 1 or 2); 0 = started. -1 (after
 * type 2) when the index file changed since it was opened, as another process writing to it
 * does: records reported before that was seen stand, nothing more is read from the file, and
 * every later call gives -1 at once. Close the index and create it again: the file is then
 * checked whole and reused, or the volume walked anew. */
QHV_API int QHVSearchIndexFile(void* index, QhvLibCallback callback, void* context) QHV_NOEXCEPT;
QHV_API int QHVSearchVolume(void* volume, QhvLibCallback callback, void* context) QHV_NOEXCEPT;
QHV_API int QHVSearchVolumeFast(void* volume, QhvLibCallback callback, void* context) QHV_NOEXCEPT;
/* How many records the index held when it was opened or built: what an enumeration of it
 * will report, give or take the changes since. 0 for no index. */
QHV_API uint64_t QHVIndexFileEntryCount(void* index) QHV_NOEXCEPT;
/* After it returns, no type 10 arrives for this index. */
QHV_API void QHVIndexFileStopListener(void* index) QHV_NOEXCEPT;
QHV_API void QHVIndexFileClose(void* index) QHV_NOEXCEPT;

/* Record accessors (a null record reads as 0 or null). */
QHV_API uint64_t QHVFileReferences(const void* record) QHV_NOEXCEPT;
QHV_API uint64_t QHVParentDircetoryReferences(const void* record) QHV_NOEXCEPT;
QHV_API uint64_t QHVFileSize(const void* record) QHV_NOEXCEPT;
QHV_API int QHVIsDir(const void* record) QHV_NOEXCEPT;
QHV_API uint32_t QHVFileAttributes(const void* record) QHV_NOEXCEPT;
QHV_API const char16_t* QHVFileName(const void* record) QHV_NOEXCEPT;
QHV_API const uint64_t* QHVLastWriteTime(const void* record) QHV_NOEXCEPT;
QHV_API const uint64_t* QHVCreationTime(const void* record) QHV_NOEXCEPT;
QHV_API const uint64_t* QHVLastAccessTime(const void* record) QHV_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */

static_assert(offsetof(QHVFoundRecord, record) == 0 && offsetof(QHVFoundRecord, folder) == 8);
static_assert(offsetof(QHVChangeRecord, reason) == 0 && offsetof(QHVChangeRecord, record) == 8 &&
              offsetof(QHVChangeRecord, path) == 16 && offsetof(QHVChangeRecord, oldPath) == 24);
static_assert(offsetof(QHVPatternReply, pattern) == 0 && offsetof(QHVPatternReply, zero) == 8 &&
              sizeof(QHVPatternReply) == 16);
#endif

#endif /* QHVLIB_H */
