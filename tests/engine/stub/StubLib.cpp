/*
 * Implements the search library's exported functions over one shared StubState, so a test scripts
 * volumes, records and failures through StubControl() and afterwards reads counters of what the
 * engine called. Volume handles are pointers into state.volumes, and an index handle is the volume
 * handle passed to QHCreateIndexFileEx, so both map back to a volume number by pointer difference.
 * Both searches go through Enumerate, which asks for a pattern, optionally reports held changes,
 * sends every scripted record as found and ends with done. The record accessors read fields of a
 * StubRecord straight through the opaque pointer.
 */
#include "tests/engine/stub/StubControl.h"

namespace {
// The one state every exported function and StubControl() share; nothing here resets it, so
// counters accumulate across calls until a test changes them.
StubState state;

// Position of a handle within state.volumes, valid only for pointers into that array; for example
// &state.volumes[2] gives 2.
int VolumeNumber(void* volume) {
    return static_cast<int>(static_cast<StubVolume*>(volume) - state.volumes);
}

// Plays one search and always returns 0, whatever the callback answers.
int Enumerate(int volume, QhvLibCallback callback, void* context) {
    // The log wraps after 16 entries: the 17th search overwrites slot 0 while searchedCount keeps
    // counting.
    state.searchedVolumes[state.searchedCount++ % 16] = volume;
    // The callback answers the pattern query by writing a QHVPatternReply pointer into this slot;
    // a slot left null means no pattern.
    void* slot = nullptr;
    callback(QHV_PATTERN, &slot, context);
    state.patternGiven = slot != nullptr;
    // Cleared first so that a search without a pattern does not keep the previous search's text.
    state.pattern[0] = 0;
    if (slot) {
        const char16_t* p = static_cast<QHVPatternReply*>(slot)->pattern;
        // Copies at most 31 characters and then terminates, so a longer pattern is cut to fit the
        // 32-slot buffer.
        int n = 0;
        while (p[n] && n < 31) state.pattern[n] = p[n], ++n;
        state.pattern[n] = 0;
    }
    // Indexed by volume number, so changesHeld covers only volumes 0 to 7.
    if (state.reportsHeld) callback(QHV_CHANGES_HELD, &state.changesHeld[volume], context);
    for (int i = 0; i < state.recordCount; ++i) {
        // Each record is paired with the folder at the same index; an unset folder is passed as
        // null.
        QHVFoundRecord found{&state.records[i], state.folders[i]};
        callback(QHV_FOUND, &found, context);
    }
    callback(QHV_DONE, nullptr, context);
    return 0;
}
} // namespace

extern "C" {
__attribute__((visibility("default"))) StubState* StubControl() {
    return &state;
}

__attribute__((visibility("default"))) void* QHVOpen() noexcept {
    return &state;
}
__attribute__((visibility("default"))) void QHVClose() noexcept {
    ++state.closeCalls;
}
__attribute__((visibility("default"))) unsigned QHVGetVolumeCount() noexcept {
    return static_cast<unsigned>(state.volumeCount);
}
#ifndef STUB_WITHOUT_GET_VOLUME
__attribute__((visibility("default"))) void* QHVGetVolume(unsigned i) noexcept {
    // A volume marked nullHandle yields a null handle, so the engine's handling of a volume it
    // cannot open can be driven.
    return state.volumes[i].nullHandle ? nullptr : &state.volumes[i];
}
#endif
__attribute__((visibility("default"))) const char16_t* QHVGetVolumePath(void* v) noexcept {
    return static_cast<StubVolume*>(v)->path;
}
__attribute__((visibility("default"))) const char16_t* QHVGetVolumeLabel(void* v) noexcept {
    return static_cast<StubVolume*>(v)->label;
}
__attribute__((visibility("default"))) int QHVGetFileSystem(void* v) noexcept {
    return static_cast<StubVolume*>(v)->fileSystem;
}
__attribute__((visibility("default"))) void*
QHCreateIndexFileEx(void* v, const char16_t*, bool, QhvLibCallback callback, void* context) noexcept {
    ++state.createCalls;
    // The cancel query is asked once at the start of each build, and its answer is kept for the
    // test to inspect.
    state.cancelReplyDuringBuild = callback(QHV_CANCEL_QUERY, nullptr, context);
    // When scripted, a created-change for the first record is delivered before the build finishes,
    // so a change arriving mid-build is exercised.
    if (state.changeDuringBuild) {
        QHVChangeRecord change{QHV_CREATED, &state.records[0], u"/during/build", nullptr};
        callback(QHV_CHANGE, &change, context);
    }
    // A failing build returns null after the cancel query and any change, without sending done or
    // keeping the callback.
    if (state.failIndex) return nullptr;
    state.indexCallback = callback;
    state.indexContext = context;
    // A successful build keeps the callback and context, then signals done before it returns the
    // volume handle as the index handle.
    callback(QHV_DONE, nullptr, context);
    return v;
}
__attribute__((visibility("default"))) int QHVSearchIndexFile(void* index, QhvLibCallback cb,
                                                              void* ctx) noexcept {
    ++state.searchIndexCalls;
    // A failing index search reports the enumeration as abandoned and returns -1 without logging a
    // searched volume.
    if (state.failIndexSearch) {
        cb(QHV_ABANDONED, nullptr, ctx);
        return -1;
    }
    return Enumerate(VolumeNumber(index), cb, ctx);
}
__attribute__((visibility("default"))) int QHVSearchVolume(void* v, QhvLibCallback cb, void* ctx) noexcept {
    ++state.searchVolumeCalls;
    return Enumerate(VolumeNumber(v), cb, ctx);
}
__attribute__((visibility("default"))) void QHVIndexFileStopListener(void*) noexcept {
    // Runs the test's hook synchronously inside the stop call, so a test can act while the engine
    // is within it.
    if (state.duringStopListener) state.duringStopListener(state.duringStopListenerArgument);
}
__attribute__((visibility("default"))) uint64_t QHVIndexFileEntryCount(void*) noexcept {
    return state.entryCount;
}
__attribute__((visibility("default"))) void QHVIndexFileClose(void*) noexcept {
    ++state.indexCloseCalls;
}
__attribute__((visibility("default"))) uint64_t QHVFileReferences(const void* r) noexcept {
    return static_cast<const StubRecord*>(r)->reference;
}
__attribute__((visibility("default"))) uint64_t QHVParentDircetoryReferences(const void* r) noexcept {
    return static_cast<const StubRecord*>(r)->parent;
}
__attribute__((visibility("default"))) uint64_t QHVFileSize(const void* r) noexcept {
    return static_cast<const StubRecord*>(r)->size;
}
__attribute__((visibility("default"))) int QHVIsDir(const void* r) noexcept {
    // Reports a directory when attribute bit 0x10 is set, so a record is scripted as a folder by
    // setting that bit.
    return (static_cast<const StubRecord*>(r)->attributes & 0x10) != 0;
}
__attribute__((visibility("default"))) uint32_t QHVFileAttributes(const void* r) noexcept {
    return static_cast<const StubRecord*>(r)->attributes;
}
__attribute__((visibility("default"))) const char16_t* QHVFileName(const void* r) noexcept {
    return static_cast<const StubRecord*>(r)->name;
}
// Returns a pointer into the record itself, which stays valid as long as the scripted record stays
// in state.
__attribute__((visibility("default"))) const uint64_t* QHVLastWriteTime(const void* r) noexcept {
    return &static_cast<const StubRecord*>(r)->written;
}
__attribute__((visibility("default"))) const uint64_t* QHVCreationTime(const void* r) noexcept {
    return &static_cast<const StubRecord*>(r)->created;
}
}
