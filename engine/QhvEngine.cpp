/*
 * Bridges the program to libQHVLib.so, loaded at run time with dlopen and its exports looked up
 * one by one, and turns its records into QhvFileInfo and FileChangeInfo values. Open loads the
 * library, opens it and lists the volumes. Search then walks each searchable volume, first through
 * a per-user index file that EnsureIndexFile builds and keeps open, and otherwise by walking the
 * volume. Every library call gets an EngineCallbackContext, and OnEngineCallback answers the
 * library's questions through it, passes records and changes on, and wakes the waiting thread on
 * done. m_mutex guards the volume and index tables, m_callbackMutex guards the change receiver,
 * and the stop and shutdown flags are atomics read from library threads.
 */
#include "engine/QhvEngine.h"

#include "qhvlib/qhvlib.h"

#include "platform/CaseFold.h"
#include "platform/Executable.h"
#include "platform/Log.h"
#include "platform/Numbers.h"
#include "platform/PathCodec.h"
#include "platform/UserDirs.h"

#include <dlfcn.h>
#include <string>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <unistd.h>

void ManualResetEvent::Set() {
    // Setting under the lock means a waiter that has just checked m_set cannot miss the
    // notification.
    std::lock_guard lock(m_mutex);
    m_set = true;
    m_condition.notify_all();
}

void ManualResetEvent::Wait() {
    // The predicate lets a Wait that starts after Set return at once, and it absorbs spurious
    // wakeups.
    std::unique_lock lock(m_mutex);
    m_condition.wait(lock, [this] { return m_set; });
}

// One pointer per export, null when the library lacks it.
struct QhvEngine::Api {
    decltype(&::QHVOpen) QHVOpen = nullptr;
    decltype(&::QHVClose) QHVClose = nullptr;
    decltype(&::QHVGetVolumeCount) QHVGetVolumeCount = nullptr;
    decltype(&::QHVGetVolume) QHVGetVolume = nullptr;
    decltype(&::QHVGetVolumePath) QHVGetVolumePath = nullptr;
    decltype(&::QHVGetVolumeLabel) QHVGetVolumeLabel = nullptr;
    decltype(&::QHVGetFileSystem) QHVGetFileSystem = nullptr;
    decltype(&::QHVGetTotalSize) QHVGetTotalSize = nullptr;
    decltype(&::QHVSearchVolume) QHVSearchVolume = nullptr;
    decltype(&::QHVSearchVolumeFast) QHVSearchVolumeFast = nullptr;
    decltype(&::QHVSearchIndexFile) QHVSearchIndexFile = nullptr;
    decltype(&::QHCreateIndexFileEx) QHCreateIndexFileEx = nullptr;
    decltype(&::QHVIndexFileClose) QHVIndexFileClose = nullptr;
    decltype(&::QHVIndexFileEntryCount) QHVIndexFileEntryCount = nullptr;
    decltype(&::QHVIndexFileStopListener) QHVIndexFileStopListener = nullptr;
    decltype(&::QHVFileReferences) QHVFileReferences = nullptr;
    // The member keeps the export's spelling, because dlsym looks the symbol up by this exact
    // text.
    decltype(&::QHVParentDircetoryReferences) QHVParentDircetoryReferences = nullptr;
    decltype(&::QHVIsDir) QHVIsDir = nullptr;
    decltype(&::QHVCreationTime) QHVCreationTime = nullptr;
    decltype(&::QHVLastWriteTime) QHVLastWriteTime = nullptr;
    decltype(&::QHVLastAccessTime) QHVLastAccessTime = nullptr;
    decltype(&::QHVFileAttributes) QHVFileAttributes = nullptr;
    decltype(&::QHVFileSize) QHVFileSize = nullptr;
    decltype(&::QHVFileName) QHVFileName = nullptr;
};

namespace {

// The length of a NUL-terminated UTF-16 string, eight units at a time: every record's
// name and folder is measured. Aligned 16-byte reads never reach into another page, so
// reading past the terminator is harmless, as C libraries measure strings; the address
// and thread checkers are told so.
__attribute__((no_sanitize("address", "thread"))) size_t Length16(const char16_t* s) {
#if defined(__SSE2__)
    const auto address = reinterpret_cast<uintptr_t>(s);
    // An odd address would put the 16-bit lanes of an aligned block out of step with the string's
    // units, so only even addresses take the vector path.
    if ((address & 1) == 0) {
        const __m128i zero = _mm_setzero_si128();
        auto* p = reinterpret_cast<const __m128i*>(address & ~uintptr_t(15));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(p), zero)));
        // Drops the bytes of the first block that lie before s. For example, s at 0x1006 loads the
        // block at 0x1000 and clears mask bits 0 to 5; a terminator at byte 0x100A sets bits 10
        // and 11, so ctz is 10 and the length is (0x100A - 0x1006) / 2 = 2.
        mask &= ~0u << (address & 15);
        while (mask == 0)
            mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(++p), zero)));
        // ctz gives the byte offset of the first zero lane inside block p, because each 16-bit
        // lane sets two mask bits.
        const auto end = reinterpret_cast<uintptr_t>(p) + static_cast<unsigned>(__builtin_ctz(mask));
        return (end - address) / 2;
    }
#endif
    return std::char_traits<char16_t>::length(s);
}

const char16_t* Lower() {
    return platform::LowerTable();
}

bool EndsWithFolded(std::u16string_view name, std::u16string_view suffix) {
    // Compares unit by unit through the platform's lower-case table, so ".TXT" ends "a.txt".
    if (suffix.size() > name.size()) return false;
    const char16_t* lower = Lower();
    const size_t start = name.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); ++i)
        if (lower[name[start + i]] != lower[suffix[i]]) return false;
    return true;
}

bool ContainsFolded(std::u16string_view name, std::u16string_view needle) {
    const char16_t* lower = Lower();
    if (needle.size() > name.size()) return false;
    // A naive scan from every start position, folded like EndsWithFolded; an empty needle matches
    // at position 0.
    for (size_t i = 0; i + needle.size() <= name.size(); ++i) {
        size_t j = 0;
        while (j < needle.size() && lower[name[i + j]] == lower[needle[j]]) ++j;
        if (j == needle.size()) return true;
    }
    return false;
}

// The record passes the query the way the library's pattern means it.
bool MatchesQuery(std::u16string_view name, const std::u16string& query) {
    if (query.empty()) return true;
    // This is the same "*." test as MakePattern, so the local check agrees with the pattern the
    // library got. "*.txt" checks the suffix ".txt", while "*." alone (size 2) is searched as
    // plain text.
    if (query.size() > 2 && query[0] == u'*' && query[1] == u'.')
        return EndsWithFolded(name, std::u16string_view(query).substr(1));
    return ContainsFolded(name, query);
}

void AppendJoined(std::u16string& out, std::u16string_view folder, std::u16string_view name) {
    out.assign(folder);
    // Adds a separator only between a non-empty folder and name that lacks one. "/" and "a" give
    // "/a", "docs" and "a" give "docs/a", an empty folder gives the name alone, and an empty name
    // leaves the folder as it is.
    if (!out.empty() && out.back() != u'/' && !name.empty()) out.push_back(u'/');
    out.append(name);
}

// Mount path to a file-name key: "/" gives "-", "/home/a" gives "home-a", every byte
// outside [A-Za-z0-9_.] (and a leading '.') as \xNN, so two mount points never share a key.
std::string EscapeMountPath(const std::string& path) {
    size_t start = 0, end = path.size();
    while (start < end && path[start] == '/') ++start;
    while (end > start && path[end - 1] == '/') --end;
    // Every path made only of slashes, "/" included, gives "-".
    if (start == end) return "-";
    static const char kHex[] = "0123456789abcdef";
    std::string key;
    for (size_t i = start; i < end; ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        // Only '/' becomes '-', and a literal '-' is escaped. So "/a-b" gives "a\x2db" while
        // "/a/b" gives "a-b", and the two never collide.
        if (c == '/') {
            key.push_back('-');
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                   (c == '.' && i != start)) {
            key.push_back(static_cast<char>(c));
        } else {
            key += "\\x";
            key.push_back(kHex[c >> 4]);
            key.push_back(kHex[c & 15]);
        }
    }
    // A file name holds at most 255 bytes; a very long key keeps its start and a hash.
    if (key.size() > 200) {
        // The hash covers the whole key, so two long keys with the same first 150 bytes still
        // differ in the 16 hex digits after the '-'. The result is 150 + 1 + 16 = 167 bytes.
        uint64_t h = 1469598103934665603ull;
        for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        std::string tail = "-";
        for (int shift = 60; shift >= 0; shift -= 4) tail.push_back(kHex[(h >> shift) & 15]);
        key = key.substr(0, 150) + tail;
    }
    return key;
}

} // namespace

QhvEngine::QhvEngine(std::string libraryPath) : m_libraryPath(std::move(libraryPath)) {}

QhvEngine::~QhvEngine() {
    Close();
}

bool QhvEngine::Open() {
    if (!LoadLibraryAndResolve()) return false;
    // m_opened holds what QHVOpen returns. Null means failure, and IsOpen and Search test it.
    m_opened = m_api->QHVOpen();
    if (!m_opened) return false;
    // The volume list exists only after a successful open; a failed open leaves the library loaded
    // but no volumes listed.
    RefreshVolumes();
    return true;
}

bool QhvEngine::LoadLibraryAndResolve() {
    // Returns at once when already loaded, so a second Open resolves nothing again.
    if (m_library) return true;
    // Only beside the program (or where the caller says): never the working folder.
    std::string path = m_libraryPath;
    if (path.empty()) {
        const std::string dir = platform::ExecutableDir();
        if (dir.empty()) return false;
        path = dir + "/libQHVLib.so";
    }
    // RTLD_NOW makes unresolved symbols fail here rather than at the first call, and RTLD_LOCAL
    // keeps the library's symbols out of the global namespace.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    auto api = std::make_unique<Api>();
#define HOP_RESOLVE(name) api->name = reinterpret_cast<decltype(api->name)>(dlsym(library, #name))
    HOP_RESOLVE(QHVOpen);
    HOP_RESOLVE(QHVClose);
    HOP_RESOLVE(QHVGetVolumeCount);
    HOP_RESOLVE(QHVGetVolume);
    HOP_RESOLVE(QHVGetVolumePath);
    HOP_RESOLVE(QHVGetVolumeLabel);
    HOP_RESOLVE(QHVGetFileSystem);
    HOP_RESOLVE(QHVGetTotalSize);
    HOP_RESOLVE(QHVSearchVolume);
    HOP_RESOLVE(QHVSearchVolumeFast);
    HOP_RESOLVE(QHVSearchIndexFile);
    HOP_RESOLVE(QHCreateIndexFileEx);
    HOP_RESOLVE(QHVIndexFileClose);
    HOP_RESOLVE(QHVIndexFileEntryCount);
    HOP_RESOLVE(QHVIndexFileStopListener);
    HOP_RESOLVE(QHVFileReferences);
    HOP_RESOLVE(QHVParentDircetoryReferences);
    HOP_RESOLVE(QHVIsDir);
    HOP_RESOLVE(QHVCreationTime);
    HOP_RESOLVE(QHVLastWriteTime);
    HOP_RESOLVE(QHVLastAccessTime);
    HOP_RESOLVE(QHVFileAttributes);
    HOP_RESOLVE(QHVFileSize);
    HOP_RESOLVE(QHVFileName);
#undef HOP_RESOLVE
    // Only these four exports are required. Every other pointer may stay null, and each use either
    // tests it or is reached only after a check, as EnsureIndexFile checks QHVSearchIndexFile.
    if (!api->QHVOpen || !api->QHVClose || !api->QHVGetVolumeCount || !api->QHVGetVolume) {
        dlclose(library);
        return false;
    }
    m_library = library;
    m_api = std::move(api);
    return true;
}

void QhvEngine::CloseIndexes() {
    if (m_api) {
        // Every listener is stopped before any handle is closed. The contexts are freed only after
        // the handles, so the library never calls back into a freed context. The caller holds
        // m_mutex.
        for (void* handle : m_indexHandles)
            if (handle && m_api->QHVIndexFileStopListener) m_api->QHVIndexFileStopListener(handle);
        for (void* handle : m_indexHandles)
            if (handle && m_api->QHVIndexFileClose) m_api->QHVIndexFileClose(handle);
    }
    m_indexHandles.clear();
    m_indexContexts.clear();
    for (auto& count : m_entryCounts) count = 0;
}

void QhvEngine::RefreshVolumes() {
    std::lock_guard lock(m_mutex);
    // The index handles and contexts are per volume, so they are closed before the volume list
    // they are indexed by is rebuilt.
    CloseIndexes();
    m_volumes.clear();
    if (m_opened && m_api->QHVGetVolumeCount && m_api->QHVGetVolume) {
        const unsigned count = m_api->QHVGetVolumeCount();
        for (unsigned i = 0; i < count; ++i) {
            void* handle = m_api->QHVGetVolume(i);
            // libraryIndex keeps the library's position, so it can differ from the position in
            // m_volumes once a null handle or an empty path is skipped.
            if (!handle) continue;
            VolumeInfo v;
            const char16_t* path = m_api->QHVGetVolumePath ? m_api->QHVGetVolumePath(handle) : nullptr;
            const char16_t* label = m_api->QHVGetVolumeLabel ? m_api->QHVGetVolumeLabel(handle) : nullptr;
            if (path) v.path = path;
            if (label) v.label = label;
            v.fileSystem = m_api->QHVGetFileSystem ? m_api->QHVGetFileSystem(handle) : 0;
            v.totalSize = m_api->QHVGetTotalSize ? m_api->QHVGetTotalSize(handle) : 0;
            if (v.path.empty()) continue;
            v.displayName = v.path;
            // "/media/u/USB" with label "USB" shows as "/media/u/USB  USB"; a label that equals
            // the path adds nothing.
            if (!v.label.empty() && v.label != v.path) v.displayName += u"  " + v.label;
            v.libraryIndex = static_cast<int32_t>(i);
            v.handle = handle;
            m_volumes.push_back(std::move(v));
        }
    }
    m_indexHandles.assign(m_volumes.size(), nullptr);
    // The atomics can be neither copied nor moved, so the vector is built anew at the new size
    // with every count 0.
    m_entryCounts = std::vector<std::atomic<uint64_t>>(m_volumes.size());
    m_indexContexts.clear();
    m_indexContexts.resize(m_volumes.size());
}

bool QhvEngine::Search(std::u16string query, int volumeIndex, SearchCallback callback) {
    if (!m_opened || !callback || m_shuttingDown) return false;
    // Clearing at the start means a stop asked of an earlier search does not end this one; Started
    // and Finished are still sent when a stop comes midway.
    m_stopRequested = false;
    callback(SearchEvent::Started, nullptr, 0);
    const int count = static_cast<int>(m_volumes.size());
    // An index outside 0..count-1, such as 5 of 3 volumes, searches every volume.
    const bool one = volumeIndex >= 0 && volumeIndex < count;
    for (int i = one ? volumeIndex : 0; i < (one ? volumeIndex + 1 : count); ++i) {
        if (m_stopRequested) break;
        const int fs = m_volumes[i].fileSystem;
        if (fs < 1 || fs > 3) continue;
        m_currentSearchVolume = i;
        // The volume is walked directly only when its index cannot be built or opened, or when the
        // index search failed.
        if (!SearchIndex(i, query, &callback)) SearchVolume(i, query, &callback);
    }
    m_currentSearchVolume = -1;
    callback(SearchEvent::Finished, nullptr, 0);
    return true;
}

void QhvEngine::RequestStop() {
    m_stopRequested = true;
}

void QhvEngine::BeginShutdown() {
    // Stop is requested too, so a running search ends, while m_shuttingDown also ends a running
    // index build through the cancel query.
    m_shuttingDown = true;
    m_stopRequested = true;
}

void QhvEngine::Close() {
    // Shutdown is flagged before taking m_mutex. A build that holds the lock in EnsureIndexFile is
    // then cancelled on its next cancel query and lets go, so Close does not wait out the whole
    // build.
    BeginShutdown();
    std::lock_guard lock(m_mutex);
    CloseIndexes();
    m_volumes.clear();
    if (m_opened && m_api->QHVClose) m_api->QHVClose();
    m_opened = nullptr;
    // Last: the library's threads were joined by QHVClose.
    if (m_library) dlclose(m_library);
    m_library = nullptr;
    m_api.reset();
}

void QhvEngine::SetFileChangeCallback(FileChangeCallback callback) {
    // Setting under the same lock DeliverChange holds means that once a new callback is set, the
    // old one is neither running nor called again.
    std::lock_guard lock(m_callbackMutex);
    m_fileChangeCallback = std::move(callback);
}

void QhvEngine::DeliverChange(const FileChangeInfo& change) {
    std::lock_guard lock(m_callbackMutex);
    if (m_fileChangeCallback) m_fileChangeCallback(change);
}

bool QhvEngine::HasIndex(int volumeIndex) const {
    std::lock_guard lock(m_mutex);
    return volumeIndex >= 0 && static_cast<size_t>(volumeIndex) < m_indexHandles.size() &&
           m_indexHandles[volumeIndex] != nullptr;
}

uint64_t QhvEngine::IndexEntryCount(int volumeIndex) const {
    // No lock is taken here, so this is safe to call from inside a search callback. A negative
    // volumeIndex sums every volume.
    uint64_t count = 0;
    for (size_t i = 0; i < m_entryCounts.size(); ++i)
        if (volumeIndex < 0 || static_cast<size_t>(volumeIndex) == i) count += m_entryCounts[i].load();
    return count;
}

// The caller holds m_mutex.
void QhvEngine::NoteEntryCount(int volumeIndex) {
    // A volume without an open index, or a library lacking the count export, records 0.
    void* handle = m_indexHandles[volumeIndex];
    m_entryCounts[volumeIndex] =
        handle && m_api->QHVIndexFileEntryCount ? m_api->QHVIndexFileEntryCount(handle) : 0;
}

bool QhvEngine::SearchIndex(int volumeIndex, const std::u16string& query, SearchCallback* callback) {
    if (!EnsureIndexFile(volumeIndex)) return false;
    bool delivered = false;
    // True means the index answered; false sends Search on to walk the volume.
    if (RunSearch(volumeIndex, query, callback, true, &delivered)) return true;
    // The index file changed under the library (another process wrote to it): this search
    // walks the volume, and the next one opens the file again, reusing it when it is a valid
    // index or walking the volume anew. What the index gave first is void, so the receiver
    // lists each file once.
    CloseIndex(volumeIndex);
    if (delivered) {
        // Only volumeIndex is set, which is enough for the receiver to drop that volume's records.
        QhvFileInfo restarted;
        restarted.volumeIndex = volumeIndex;
        (*callback)(SearchEvent::VolumeRestarted, &restarted, 0);
    }
    return false;
}

void QhvEngine::CloseIndex(int volumeIndex) {
    std::lock_guard lock(m_mutex);
    if (volumeIndex < 0 || static_cast<size_t>(volumeIndex) >= m_indexHandles.size()) return;
    // The exchange clears the slot before the library calls, so a second CloseIndex of the same
    // volume finds null and does nothing.
    void* handle = std::exchange(m_indexHandles[volumeIndex], nullptr);
    if (!handle) return;
    m_entryCounts[volumeIndex] = 0;
    if (m_api->QHVIndexFileStopListener) m_api->QHVIndexFileStopListener(handle);
    if (m_api->QHVIndexFileClose) m_api->QHVIndexFileClose(handle);
    // The context is freed only after the listener is stopped and the handle closed, since the
    // library calls back with it until then.
    m_indexContexts[volumeIndex].reset();
}

bool QhvEngine::SearchVolume(int volumeIndex, const std::u16string& query, SearchCallback* callback) {
    if (!m_api || !m_api->QHVSearchVolume || volumeIndex < 0 ||
        static_cast<size_t>(volumeIndex) >= m_volumes.size() || !m_volumes[volumeIndex].handle)
        return false;
    return RunSearch(volumeIndex, query, callback, false);
}

bool QhvEngine::RunSearch(int volumeIndex, const std::u16string& query, SearchCallback* callback,
                          bool useIndex, bool* delivered) {
    // The context lives on this frame, and the library gets its address. It must outlive every
    // callback, which is why success waits on doneEvent before returning.
    EngineCallbackContext context;
    context.engine = this;
    context.searchCallback = callback;
    context.stopFlag = &m_stopRequested;
    context.volumeIndex = volumeIndex;
    context.query = query;
    context.pattern = MakePattern(query);
    context.doneEvent = std::make_unique<ManualResetEvent>();
    int result;
    if (useIndex) {
        void* handle;
        {
            std::lock_guard lock(m_mutex);
            // Only the handle lookup and count update hold m_mutex; the enumeration itself runs
            // without it.
            handle = m_indexHandles[volumeIndex];
            // The index may have been written anew since it was opened.
            NoteEntryCount(volumeIndex);
        }
        result = m_api->QHVSearchIndexFile(handle, &QhvEngine::OnEngineCallback, &context);
    } else {
        result =
            m_api->QHVSearchVolume(m_volumes[volumeIndex].handle, &QhvEngine::OnEngineCallback, &context);
    }
    // delivered is copied before the result is checked, so SearchIndex learns of records given
    // even by a search that then failed.
    if (delivered) *delivered = context.delivered;
    if (result != 0) return false;
    // The library reports done through OnEngineCallback with QHV_DONE or QHV_ABANDONED, which sets
    // this event.
    context.doneEvent->Wait();
    return true;
}

bool QhvEngine::EnsureIndexFile(int volumeIndex) {
    if (!m_api || !m_api->QHCreateIndexFileEx || !m_api->QHVSearchIndexFile || volumeIndex < 0 ||
        static_cast<size_t>(volumeIndex) >= m_volumes.size())
        return false;
    // Held for the whole build: a second search of the volume waits for this one's index.
    std::lock_guard lock(m_mutex);
    if (m_indexHandles[volumeIndex]) return true;
    const VolumeInfo& volume = m_volumes[volumeIndex];
    // Shutdown is checked under the lock, so no build starts once BeginShutdown has been seen.
    if (!volume.handle || volume.fileSystem < 1 || volume.fileSystem > 3 || m_shuttingDown) return false;
    const std::u16string path = GetIndexFilePath(volume, volumeIndex);
    if (path.empty()) return false;
    // Only code 1 keeps its index between runs; the others are indexed anew.
    if (volume.fileSystem != 1) unlink(platform::WideToPath(path).c_str());

    // The context is on the heap and is kept in m_indexContexts after the build, because the
    // index's listener keeps calling back with it to report changes.
    auto context = std::make_unique<EngineCallbackContext>();
    context->engine = this;
    context->stopFlag = &m_stopRequested;
    context->building = true;
    context->volumeIndex = volumeIndex;
    context->doneEvent = std::make_unique<ManualResetEvent>();
    // On a null handle the context is freed when this function returns, and no slot is filled.
    void* handle = m_api->QHCreateIndexFileEx(volume.handle, path.c_str(), volume.fileSystem == 1,
                                              &QhvEngine::OnEngineCallback, context.get());
    if (!handle) return false;
    // The thread waits with m_mutex held, so HasIndex, CloseIndex and another build all wait for
    // this build to finish.
    context->doneEvent->Wait();
    // Once the event is gone, a later QHV_DONE from the listener finds it null and sets nothing.
    context->doneEvent.reset();
    context->building = false;
    // The handle is published only after the build is done, so a search never uses an index still
    // being written.
    m_indexHandles[volumeIndex] = handle;
    m_indexContexts[volumeIndex] = std::move(context);
    NoteEntryCount(volumeIndex);
    return true;
}

std::u16string QhvEngine::GetIndexFilePath(const VolumeInfo& volume, int) const {
    // The volume's position is not used; the file name comes from the mount point alone, so "/"
    // gives "<cache>/vol_-.idx".
    const std::string folder = platform::UserCacheDir();
    if (folder.empty()) return {};
    // The return value is ignored, because a missing folder makes the library fail to open the
    // file and the build report no handle.
    platform::MakePrivateDirs(folder); // a failure shows when the library opens the file
    return platform::PathToWide(folder + "/vol_" + EscapeMountPath(platform::WideToPath(volume.path)) +
                                ".idx");
}

std::u16string QhvEngine::MakePattern(const std::u16string& query) {
    if (query.size() > 2 && query[0] == u'*' && query[1] == u'.') return query;
    if (!query.empty()) return u"*" + query + u"*";
    return {};
}

void QhvEngine::FillFileInfo(QhvFileInfo& info, const void* record, const char16_t* folder,
                             int volumeIndex) const {
    if (!record || !m_api) {
        // A null record or an unloaded library gives an all-default record with volumeIndex -1.
        info = QhvFileInfo();
        return;
    }
    const char16_t* name = m_api->QHVFileName ? m_api->QHVFileName(record) : nullptr;
    if (name)
        info.name.assign(name);
    else
        info.name.clear();
    FillValues(info, record, volumeIndex);

    // A missing or empty folder leaves the name alone as the path.
    if (folder && *folder)
        AppendJoined(info.path, folder, info.name);
    else
        info.path = info.name;
    // A path relative to the volume gets the mount point in front.
    if (volumeIndex >= 0 && static_cast<size_t>(volumeIndex) < m_volumes.size() && !info.path.empty() &&
        info.path[0] != u'/') {
        // The path is moved out first, because AppendJoined assigns its output before reading the
        // name. Folder "docs", name "a.txt" on "/media/u/USB" gives "/media/u/USB/docs/a.txt".
        const std::u16string relative = std::move(info.path);
        AppendJoined(info.path, m_volumes[volumeIndex].path, relative);
    }
}

void QhvEngine::FillValues(QhvFileInfo& info, const void* record, int volumeIndex) const {
    // Each missing export leaves its field 0 or false. The time exports return pointers, and null
    // pointers also read as 0.
    const Api& api = *m_api;
    info.volumeIndex = volumeIndex;
    info.fileReference = api.QHVFileReferences ? api.QHVFileReferences(record) : 0;
    info.isDirectory = api.QHVIsDir && api.QHVIsDir(record) != 0;
    info.size = api.QHVFileSize ? api.QHVFileSize(record) : 0;
    const uint64_t* written = api.QHVLastWriteTime ? api.QHVLastWriteTime(record) : nullptr;
    info.lastWriteTime = written ? *written : 0;
    const uint64_t* created = api.QHVCreationTime ? api.QHVCreationTime(record) : nullptr;
    info.creationTime = created ? *created : 0;
    info.attributes = api.QHVFileAttributes ? api.QHVFileAttributes(record) : 0;
}

// The records of one folder come one after another with the same folder string, and the
// next folder's string lies at another address (the library builds each folder's path only
// when its records come, reusing its memory), so the front of the path (mount point,
// folder, separator) is built once per folder, told apart by address, and each record only
// puts its name after it. Gives what FillFileInfo gives.
void QhvEngine::FillFound(EngineCallbackContext& context, const void* record, const char16_t* folder) const {
    QhvFileInfo& info = context.scratch;
    const char16_t* name = record && m_api && m_api->QHVFileName ? m_api->QHVFileName(record) : nullptr;
    if (!name || !*name || !folder || !*folder) {
        // Forgetting the folder makes the next record rebuild the prefix, since FillFileInfo has
        // overwritten scratch.path.
        context.scratchFolder = nullptr;
        FillFileInfo(info, record, folder, context.volumeIndex);
        info.folderTag = nullptr;
        return;
    }
    // The folder is told apart by address alone, so a new folder string at the same address as the
    // last one would keep the old prefix.
    if (folder != context.scratchFolder) {
        const int v = context.volumeIndex;
        const std::u16string_view text(folder, Length16(folder));
        if (folder[0] != u'/' && v >= 0 && static_cast<size_t>(v) < m_volumes.size())
            AppendJoined(info.path, m_volumes[v].path, text);
        else
            info.path.assign(text);
        if (info.path.back() != u'/') info.path.push_back(u'/');
        context.scratchFolder = folder;
        context.scratchPrefix = info.path.size();
    }
    info.name.assign(name, Length16(name));
    info.path.resize(context.scratchPrefix);
    info.path.append(info.name);
    info.folderTag = folder;
    FillValues(info, record, context.volumeIndex);
}

QhvFileInfo QhvEngine::MakeFileInfo(const void* record, const char16_t* folder, int volumeIndex) const {
    QhvFileInfo info;
    FillFileInfo(info, record, folder, volumeIndex);
    return info;
}

FileChangeInfo QhvEngine::MakeFileChangeInfo(const void* change, int volumeIndex) const {
    FileChangeInfo info;
    FillFileChangeInfo(info, change, volumeIndex);
    return info;
}

void QhvEngine::FillFileChangeInfo(FileChangeInfo& info, const void* change, int volumeIndex) const {
    // Every field starts anew; the strings keep their room.
    std::u16string keptName = std::move(info.name), keptPath = std::move(info.path),
                   keptOldPath = std::move(info.oldPath);
    // Resetting through a fresh object clears every field, while moving the strings out and back
    // keeps their buffers.
    info = FileChangeInfo();
    info.name = std::move(keptName);
    info.path = std::move(keptPath);
    info.oldPath = std::move(keptOldPath);
    info.name.clear();
    info.path.clear();
    info.oldPath.clear();
    info.volumeIndex = volumeIndex;
    // A null change gives a record with only volumeIndex set.
    if (!change) return;
    const auto* c = static_cast<const QHVChangeRecord*>(change);
    info.reason = c->reason;
    // The paths come from the change record itself; name, references, size and times come from the
    // record it carries, when there is one.
    if (c->path) info.path = c->path;
    if (c->oldPath) info.oldPath = c->oldPath;
    if (c->record && m_api) {
        const Api& api = *m_api;
        const void* r = c->record;
        info.fileReference = api.QHVFileReferences ? api.QHVFileReferences(r) : 0;
        info.parentReference = api.QHVParentDircetoryReferences ? api.QHVParentDircetoryReferences(r) : 0;
        info.size = api.QHVFileSize ? api.QHVFileSize(r) : 0;
        info.isDirectory = api.QHVIsDir && api.QHVIsDir(r) != 0;
        const char16_t* name = api.QHVFileName ? api.QHVFileName(r) : nullptr;
        if (name) info.name = name;
        info.attributes = api.QHVFileAttributes ? api.QHVFileAttributes(r) : 0;
        const uint64_t* written = api.QHVLastWriteTime ? api.QHVLastWriteTime(r) : nullptr;
        info.lastWriteTime = written ? *written : 0;
    }
}

int QhvEngine::OnEngineCallback(int type, void* data, void* context) {
    auto* ctx = static_cast<EngineCallbackContext*>(context);
    // A null context answers 0, which the cancel query reads as "go on".
    if (!ctx) return 0;
    switch (type) {
    case QHV_DONE:
    case QHV_ABANDONED:
        // An index's listener starts right after done; what it reports is no longer
        // part of the build.
        ctx->building = false;
        // The event wakes RunSearch or EnsureIndexFile; it is null once EnsureIndexFile has
        // finished waiting.
        if (ctx->doneEvent) ctx->doneEvent->Set();
        return 1;
    case QHV_CANCEL_QUERY:
        // A build ignores ordinary stops (the index is needed) but not shutdown.
        if (ctx->building) return ctx->engine && ctx->engine->m_shuttingDown ? 1 : 0;
        return ctx->stopFlag && ctx->stopFlag->load() ? 1 : 0;
    case QHV_PATTERN:
        if (!data) return 1;
        // data receives a pointer: null for no pattern, otherwise patternReply. patternReply lives
        // in the context, so the pointer stays valid as long as the context does.
        if (ctx->pattern.empty()) {
            *static_cast<void**>(data) = nullptr;
        } else {
            ctx->patternReply.pattern = ctx->pattern.c_str();
            ctx->patternReply.zero = 0;
            *static_cast<void**>(data) = &ctx->patternReply;
        }
        return 1;
    case 5:
        if (data) *static_cast<uint64_t*>(data) = 0;
        return 1;
    case 6:
    case 7:
        if (data) *static_cast<uint64_t*>(data) = ~uint64_t(0);
        return 1;
    case 8:
        if (data) *static_cast<uint8_t*>(data) = 0;
        return 1;
    case QHV_FOUND: {
        // Records that come after a stop, or to a context without a search callback, are dropped,
        // but 1 is still answered.
        if (!data || !ctx->searchCallback || !ctx->engine || (ctx->stopFlag && ctx->stopFlag->load()))
            return 1;
        const auto* found = static_cast<const QHVFoundRecord*>(data);
        ctx->engine->FillFound(*ctx, found->record, found->folder);
        // The library's pattern is checked again locally with MatchesQuery, so only names that
        // pass reach the receiver.
        if (!MatchesQuery(ctx->scratch.name, ctx->query)) return 1;
        ctx->delivered = true;
        (*ctx->searchCallback)(SearchEvent::Found, &ctx->scratch, 0);
        return 1;
    }
    case QHV_CHANGE:
        if (data && ctx->engine) {
            // During a build, changes are already part of the index being written, so they are
            // neither passed on nor signalled.
            if (ctx->building) return 1; // the index being built already holds it
            FileChangeInfo& change = ctx->changeScratch;
            ctx->engine->FillFileChangeInfo(change, data, ctx->volumeIndex);
            // The batch is the last one announced by QHV_CHANGE_BATCH on this thread, or 0 when
            // none has come.
            change.batch = ctx->changeBatch;
            if (platform::DebugLogEnabled())
                platform::DebugLog(u"[QHV][FileChange] volIdx=" + platform::FormatIntW(change.volumeIndex) +
                                   u" reason=" + platform::FormatIntW(change.reason) + u" path=" +
                                   change.path + u"\n");
            ctx->engine->DeliverChange(change);
        }
        // Only search contexts have a callback. It is told that something changed, without a
        // record.
        if (ctx->searchCallback) (*ctx->searchCallback)(SearchEvent::Change, nullptr, 0);
        return 1;
    case QHV_CHANGE_BATCH:
        // Only the number is kept; the changes that follow are stamped with it.
        if (data) ctx->changeBatch = *static_cast<const uint64_t*>(data);
        return 1;
    case QHV_CHANGES_HELD: {
        if (!data || !ctx->searchCallback || (ctx->stopFlag && ctx->stopFlag->load())) return 1;
        QhvFileInfo held;
        held.volumeIndex = ctx->volumeIndex;
        // This reply is built fresh rather than taken from scratch, so it does not disturb the
        // folder prefix kept for records.
        held.changesHeld = *static_cast<const uint64_t*>(data);
        ctx->delivered = true;
        (*ctx->searchCallback)(SearchEvent::ChangesHeld, &held, 0);
        return 1;
    }
    default:
        return 1;
    }
}
