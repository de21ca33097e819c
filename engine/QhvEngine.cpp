#include "engine/QhvEngine.h"

void ManualResetEvent::Set() {
    std::lock_guard lock(m_mutex);
    m_set = true;
    m_condition.notify_all();
}

void ManualResetEvent::Wait() {
    std::unique_lock lock(m_mutex);
    m_condition.wait(lock, [this] { return m_set; });
}

struct QhvEngine::Api {};

QhvEngine::QhvEngine(std::string libraryPath) : m_libraryPath(std::move(libraryPath)) {}
QhvEngine::~QhvEngine() {
    Close();
}
bool QhvEngine::Open() {
    return false;
}
bool QhvEngine::Search(std::u16string, int, SearchCallback) {
    return false;
}
void QhvEngine::RequestStop() {
    m_stopRequested = true;
}
void QhvEngine::BeginShutdown() {
    m_shuttingDown = true;
    m_stopRequested = true;
}
void QhvEngine::Close() {}
void QhvEngine::SetFileChangeCallback(FileChangeCallback callback) {
    std::lock_guard lock(m_callbackMutex);
    m_fileChangeCallback = std::move(callback);
}
bool QhvEngine::LoadLibraryAndResolve() {
    return false;
}
void QhvEngine::RefreshVolumes() {}
bool QhvEngine::SearchIndex(int, const std::u16string&, SearchCallback*) {
    return false;
}
bool QhvEngine::SearchVolume(int, const std::u16string&, SearchCallback*) {
    return false;
}
bool QhvEngine::EnsureIndexFile(int) {
    return false;
}
std::u16string QhvEngine::GetIndexFilePath(const VolumeInfo&, int) const {
    return {};
}
QhvFileInfo QhvEngine::MakeFileInfo(const void*, const char16_t*, int) const {
    return {};
}
FileChangeInfo QhvEngine::MakeFileChangeInfo(const void*, int) const {
    return {};
}
int QhvEngine::OnEngineCallback(int, void*, void*) {
    return 0;
}
std::u16string QhvEngine::MakePattern(const std::u16string&) {
    return {};
}
bool QhvEngine::HasIndex(int) const {
    return false;
}
