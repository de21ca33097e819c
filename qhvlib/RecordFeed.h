#pragma once

#include "qhvlib/Record.h"
#include "qhvlib/qhvlib.h"

#include <string_view>

namespace qhv {

// What a record handle of the interface points to: one record read whole, so each accessor
// answers with a field. A handle lives as long as the callback that hands it out.
struct DecodedRecord {
    RecordFields fields;
    char16_t name[kMaxNameUnits + 1];
};

// A handle made from what the index knows of an entry (a change, a folder held in memory).
void Decode(uint64_t folderInode, const EntryInfo& info, std::u16string_view name, DecodedRecord& out);

// Reports records (type 9) to a callback on the calling thread, each read once into the
// feed's handle before its callback.
class RecordFeed {
public:
    RecordFeed(QhvLibCallback callback, void* context) : m_callback(callback), m_context(context) {}
    RecordFeed(const RecordFeed&) = delete;
    RecordFeed& operator=(const RecordFeed&) = delete;

    // Reports one record of a block, asking type 3 every 4096 records; false once the
    // caller asked to stop (the record is then not reported).
    bool Send(const uint8_t* record, const BlockContext& block, const char16_t* folder) {
        if (!Due()) return false;
        ReadRecord(record, block, m_current.fields);
        m_current.fields.CopyName(m_current.name);
        return Deliver(folder);
    }
    // The same for an entry held in memory.
    bool Send(uint64_t folderInode, const EntryInfo& info, std::u16string_view name, const char16_t* folder) {
        if (!Due()) return false;
        Decode(folderInode, info, name, m_current);
        return Deliver(folder);
    }
    // The byte after the record of a block sent last.
    const uint8_t* end() const { return m_current.fields.end; }

private:
    bool Due() {
        if (++m_sinceQuery < 4096) return true;
        m_sinceQuery = 0;
        return m_callback(QHV_CANCEL_QUERY, nullptr, m_context) != 1;
    }
    bool Deliver(const char16_t* folder) {
        QHVFoundRecord found{&m_current, folder};
        m_callback(QHV_FOUND, &found, m_context);
        return true;
    }

    QhvLibCallback m_callback;
    void* m_context;
    uint32_t m_sinceQuery = 0;
    DecodedRecord m_current;
};

} // namespace qhv
