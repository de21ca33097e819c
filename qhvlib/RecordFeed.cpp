#include "qhvlib/RecordFeed.h"

namespace qhv {
__thread const DecodedRecord* t_currentRecord __attribute__((tls_model("initial-exec"))) = nullptr;

RecordFeed::RecordFeed(QhvLibCallback callback, void* context)
    : m_callback(callback), m_context(context), m_previous(t_currentRecord) {
    t_currentRecord = &m_current;
}

RecordFeed::~RecordFeed() {
    t_currentRecord = m_previous;
}

bool RecordFeed::Send(const void* record, const char16_t* folder, const BlockHeader* block) {
    if (++m_sinceQuery == 4096) {
        m_sinceQuery = 0;
        if (m_callback(QHV_CANCEL_QUERY, nullptr, m_context) == 1) return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(record);
    if (block)
        ReadRecord(bytes, *block, m_current.fields);
    else
        ReadRecord(bytes, m_current.fields);
    m_current.fields.CopyName(m_current.name);
    m_current.record = record;
    // A feed started inside the callback (for another enumeration) takes the slot over;
    // this one takes it back for each of its records.
    t_currentRecord = &m_current;
    QHVFoundRecord found{record, folder};
    m_callback(QHV_FOUND, &found, m_context);
    return true;
}

} // namespace qhv
