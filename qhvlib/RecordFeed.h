#pragma once

#include "qhvlib/Record.h"
#include "qhvlib/qhvlib.h"

namespace qhv {

// A record as the accessors hand it out, read once.
struct DecodedRecord {
    const void* record = nullptr;
    RecordFields fields;
    char16_t name[kMaxNameUnits + 1];
};

// The record a feed on this thread is reporting, or null. In static TLS (one pointer), so
// an accessor reaches it without calling into the loader, as it would for TLS of a loaded
// library on every call.
extern __thread const DecodedRecord* t_currentRecord __attribute__((tls_model("initial-exec")));
inline const DecodedRecord* CurrentRecord() {
    return t_currentRecord;
}

// Reports records (type 9) to a callback on the calling thread. Each record is read once
// before its callback, and the accessors the callback calls for it answer from that
// reading: enumeration costs one reading per record, not one per field.
class RecordFeed {
public:
    RecordFeed(QhvLibCallback callback, void* context);
    ~RecordFeed();
    RecordFeed(const RecordFeed&) = delete;
    RecordFeed& operator=(const RecordFeed&) = delete;

    // Reports one record, asking type 3 every 4096 records; false once the caller asked
    // to stop (the record is then not reported). block: the record's, when known.
    bool Send(const void* record, const char16_t* folder, const BlockHeader* block = nullptr);
    // The byte after the record sent last.
    const uint8_t* end() const { return m_current.fields.end; }

private:
    QhvLibCallback m_callback;
    void* m_context;
    uint32_t m_sinceQuery = 0;
    DecodedRecord m_current;
    const DecodedRecord* m_previous;
};

} // namespace qhv
