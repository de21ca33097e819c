/*
 * Passes batches from one reading thread to one reporting thread. The four batches made at
 * construction move between the free queue (Fill takes, Give returns) and the full queue (Ship
 * adds, Take removes), all under one mutex. A side's wait flag is set only while it blocks, so the
 * other notifies it only then, after unlocking.
 */
#include "qhvlib/RecordPipe.h"

namespace qhv {

RecordPipe::Batch::Batch() : m_names(new char16_t[kNameUnits]) {
    m_entries.reserve(kRecords);
}

void RecordPipe::Batch::Clear() {
    m_nameUnits = 0;
    m_entries.clear();
    m_folders.clear();
    m_paths.clear();
    m_folder = {kNone, 0};
    m_ends = false;
    m_damaged = false;
}

void RecordPipe::Batch::StartFolder(std::u16string_view path) {
    m_folder = {static_cast<uint32_t>(m_paths.size()), static_cast<uint32_t>(path.size())};
    m_paths.append(path);
    m_paths.push_back(0);
}

bool RecordPipe::Batch::Add(const uint8_t* record, const uint8_t* limit, const BlockContext& block) {
    // The entry is made first so the record reads straight into its place. m_folders grows only
    // once the record reads whole, so its size counts the finished entries that DropUnfinished
    // keeps.
    Entry& e = m_entries.emplace_back();
    if (!ReadRecord(record, limit, block, e.record.fields)) {
        m_entries.pop_back();
        return false;
    }
    // full() keeps kMaxNameUnits + 1 units free, so this name and its terminator always fit.
    char16_t* name = m_names.get() + m_nameUnits;
    e.record.fields.CopyName(name);
    e.record.name = name;
    m_nameUnits += e.record.fields.nameUnits + 1;
    m_folders.push_back(m_folder);
    // Only a folder's first record gets its path; the records after it get kNone.
    m_folder = {kNone, 0};
    return true;
}

void RecordPipe::Batch::Seal() {
    // Views are made only here, after every path is appended, because appending may move m_paths.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Folder& f = m_folders[i];
        m_entries[i].folder =
            f.start == kNone ? std::u16string_view() : std::u16string_view(m_paths.data() + f.start, f.units);
    }
}

RecordPipe::RecordPipe() {
    for (size_t i = 0; i < kBatches; ++i) {
        m_storage.push_back(std::make_unique<Batch>());
        m_free.push_back(m_storage.back().get());
    }
}

RecordPipe::~RecordPipe() = default;

RecordPipe::Batch* RecordPipe::Fill() {
    std::unique_lock lock(m_mutex);
    while (!m_closed && m_free.empty()) {
        m_fillerWaits = true;
        m_forFiller.wait(lock);
    }
    m_fillerWaits = false;
    if (m_closed) return nullptr;
    Batch* batch = m_free.front();
    m_free.pop_front();
    lock.unlock();
    // The batch now belongs to this side alone, so it is cleared outside the lock.
    batch->Clear();
    return batch;
}

void RecordPipe::Ship(Batch* batch) {
    batch->Seal();
    bool wake;
    {
        std::lock_guard lock(m_mutex);
        m_full.push_back(batch);
        wake = m_takerWaits;
    }
    if (wake) m_forTaker.notify_one();
}

void RecordPipe::Finish() {
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_forTaker.notify_one();
}

RecordPipe::Batch* RecordPipe::Take() {
    std::unique_lock lock(m_mutex);
    while (!m_finished && m_full.empty()) {
        m_takerWaits = true;
        m_forTaker.wait(lock);
    }
    m_takerWaits = false;
    // After Finish, batches still queued are handed out before null is returned.
    if (m_full.empty()) return nullptr;
    Batch* batch = m_full.front();
    m_full.pop_front();
    return batch;
}

void RecordPipe::Give(Batch* batch) {
    bool wake;
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(batch);
        wake = m_fillerWaits && m_free.size() >= kWakeFiller;
    }
    if (wake) m_forFiller.notify_one();
}

void RecordPipe::Close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_forFiller.notify_one();
}

} // namespace qhv
