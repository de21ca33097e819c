// The exported C functions. Nothing may escape them: every body catches all exceptions
// and answers with the call's failure value.
#include "qhvlib/qhvlib.h"

#include "qhvlib/Index.h"
#include "qhvlib/Record.h"
#include "qhvlib/RecordFeed.h"
#include "qhvlib/Volumes.h"

#include "platform/PathCodec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using qhv::Index;
using qhv::Volume;

// Process-wide state between QHVOpen and QHVClose.
struct Library {
    // Guards opened, volumes and indexes. The volume and record accessors that take a handle read
    // it without this lock.
    std::mutex mutex;
    bool opened = false;
    // Held through unique_ptr so that the addresses QHVGetVolume hands out do not move when the
    // vector grows. QHVClose leaves them alive; only the next first open clears them.
    std::vector<std::unique_ptr<Volume>> volumes;
    std::vector<Index*> indexes; // open indexes, so closing can stop their listeners
};

Library& State() {
    // A function-local static, built on first use; the language makes that initialisation
    // thread-safe.
    static Library library;
    return library;
}

// A record handle is a record read whole (RecordFeed.h): each accessor reads one field.
const qhv::DecodedRecord* Rec(const void* record) {
    return static_cast<const qhv::DecodedRecord*>(record);
}

qhv::CancelQuery CancelQueryOf(QhvLibCallback callback, void* context) {
    // Cancellation is requested when the caller returns exactly 1 to QHV_CANCEL_QUERY; any other
    // answer lets the work go on.
    return [callback, context] { return callback(QHV_CANCEL_QUERY, nullptr, context) == 1; };
}

// Reports the end; -1 for an index file that changed under the enumeration.
int Finish(qhv::Enumerated outcome, QhvLibCallback callback, void* context) {
    // Every outcome other than Whole is reported as QHV_ABANDONED, but only Damaged turns into a
    // return of -1.
    callback(outcome == qhv::Enumerated::Whole ? QHV_DONE : QHV_ABANDONED, nullptr, context);
    return outcome == qhv::Enumerated::Damaged ? -1 : 0;
}

} // namespace

extern "C" {

void* QHVOpen(void) noexcept {
    try {
        Library& lib = State();
        std::lock_guard lock(lib.mutex);
        // An open while already opened keeps the volume list and returns the same handle. An open
        // after QHVClose discovers the volumes again, which destroys the Volume objects and so
        // invalidates volume handles given out earlier.
        if (!lib.opened) {
            lib.volumes.clear();
            for (auto& v : qhv::DiscoverVolumes())
                lib.volumes.push_back(std::make_unique<Volume>(std::move(v)));
            lib.opened = true;
        }
        return &lib;
    } catch (...) {
        return nullptr;
    }
}

void QHVClose(void) noexcept {
    try {
        Library& lib = State();
        std::lock_guard lock(lib.mutex);
        // Every library thread has ended when this returns, so the caller may unload us.
        for (Index* index : lib.indexes) index->StopListener();
        lib.opened = false;
    } catch (...) {
    }
}

unsigned QHVGetVolumeCount(void) noexcept {
    Library& lib = State();
    std::lock_guard lock(lib.mutex);
    return lib.opened ? static_cast<unsigned>(lib.volumes.size()) : 0;
}

void* QHVGetVolume(unsigned index) noexcept {
    Library& lib = State();
    std::lock_guard lock(lib.mutex);
    return lib.opened && index < lib.volumes.size() ? lib.volumes[index].get() : nullptr;
}

const char16_t* QHVGetVolumePath(void* volume) noexcept {
    return volume ? static_cast<Volume*>(volume)->path.c_str() : nullptr;
}

const char16_t* QHVGetVolumeLabel(void* volume) noexcept {
    return volume ? static_cast<Volume*>(volume)->label.c_str() : nullptr;
}

int QHVGetFileSystem(void* volume) noexcept {
    return volume ? static_cast<Volume*>(volume)->fileSystem : 0;
}

uint64_t QHVGetTotalSize(void* volume) noexcept {
    return volume ? static_cast<Volume*>(volume)->totalSize : 0;
}

void* QHCreateIndexFileEx(void* volume, const char16_t* indexPath, bool keepBetweenRuns,
                          QhvLibCallback callback, void* context) noexcept {
    // Missing arguments return null without calling back. A failed create reports QHV_ABANDONED
    // before returning null.
    if (!volume || !indexPath || !callback) return nullptr;
    try {
        auto index = Index::Create(*static_cast<Volume*>(volume), platform::WideToPath(indexPath),
                                   keepBetweenRuns, CancelQueryOf(callback, context));
        if (!index) {
            callback(QHV_ABANDONED, nullptr, context);
            return nullptr;
        }
        {
            Library& lib = State();
            std::lock_guard lock(lib.mutex);
            // Registered before the listener starts, so that a QHVClose from then on can reach and
            // stop it.
            lib.indexes.push_back(index.get());
        }
        callback(QHV_DONE, nullptr, context);
        // Only after done: a caller drops changes while its build runs.
        index->StartListener(callback, context);
        // The caller now owns the index and frees it with QHVIndexFileClose, which also removes it
        // from the list.
        return index.release();
    } catch (...) {
        return nullptr;
    }
}

int QHVSearchIndexFile(void* index, QhvLibCallback callback, void* context) noexcept {
    if (!index || !callback) return -1;
    try {
        return Finish(static_cast<Index*>(index)->Enumerate(callback, context), callback, context);
    } catch (...) {
        return -1;
    }
}

int QHVSearchVolume(void* volume, QhvLibCallback callback, void* context) noexcept {
    if (!volume || !callback) return -1;
    try {
        // The scan-only index lives only within this call and is destroyed after the end has been
        // reported.
        auto index = Index::ScanOnly(*static_cast<Volume*>(volume), CancelQueryOf(callback, context));
        if (!index) return -1;
        return Finish(index->Enumerate(callback, context), callback, context);
    } catch (...) {
        return -1;
    }
}

// Fails with -1 without calling the callback.
int QHVSearchVolumeFast(void*, QhvLibCallback, void*) noexcept {
    return -1;
}

uint64_t QHVIndexFileEntryCount(void* index) noexcept {
    return index ? static_cast<Index*>(index)->entryCount() : 0;
}

void QHVIndexFileStopListener(void* index) noexcept {
    if (index) static_cast<Index*>(index)->StopListener();
}

void QHVIndexFileClose(void* index) noexcept {
    if (!index) return;
    auto* p = static_cast<Index*>(index);
    {
        Library& lib = State();
        std::lock_guard lock(lib.mutex);
        // Removed under the mutex before the delete, so a concurrent QHVClose never walks into a
        // deleted index.
        lib.indexes.erase(std::remove(lib.indexes.begin(), lib.indexes.end(), p), lib.indexes.end());
    }
    delete p;
}

uint64_t QHVFileReferences(const void* record) noexcept {
    return record ? Rec(record)->fields.inode : 0;
}
uint64_t QHVParentDircetoryReferences(const void* record) noexcept {
    return record ? Rec(record)->fields.folderInode : 0;
}
uint64_t QHVFileSize(const void* record) noexcept {
    return record ? Rec(record)->fields.size : 0;
}
int QHVIsDir(const void* record) noexcept {
    return record && (Rec(record)->fields.attributes & qhv::kAttrDirectory) ? 1 : 0;
}
uint32_t QHVFileAttributes(const void* record) noexcept {
    return record ? Rec(record)->fields.attributes : 0;
}
// The name and time pointers point into the record itself rather than into copies.
const char16_t* QHVFileName(const void* record) noexcept {
    return record ? Rec(record)->name : nullptr;
}
const uint64_t* QHVLastWriteTime(const void* record) noexcept {
    return record ? &Rec(record)->fields.lastWriteTime : nullptr;
}
const uint64_t* QHVCreationTime(const void* record) noexcept {
    return record ? &Rec(record)->fields.creationTime : nullptr;
}
// No access time is offered: this returns null for every record.
const uint64_t* QHVLastAccessTime(const void*) noexcept {
    return nullptr;
}

} // extern "C"
