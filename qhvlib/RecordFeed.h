#pragma once

#include "qhvlib/Record.h"
#include "qhvlib/qhvlib.h"

#include <string_view>

namespace qhv {

// How an enumeration ended: every record reported, stopped by the caller, or stopped at
// bytes of the index no longer as checked (those before them were reported).
enum class Enumerated { Whole, Stopped, Damaged };

// What a record handle of the interface points to: one record read whole, so each accessor
// answers with a field. A handle lives as long as the callback that hands it out.
struct DecodedRecord {
    RecordFields fields;
    const char16_t* name = nullptr; // NUL-terminated
};

// A handle with room for its name.
struct NamedRecord : DecodedRecord {
    NamedRecord() { name = text; }
    NamedRecord(const NamedRecord&) = delete;
    NamedRecord& operator=(const NamedRecord&) = delete;
    char16_t text[kMaxNameUnits + 1] = {};
};

// A handle made from what the index knows of an entry (a change, a folder held in memory).
void Decode(uint64_t folderInode, const EntryInfo& info, std::u16string_view name, NamedRecord& out);

// Reports records (type 9) to a callback on the calling thread, each read once into a
// handle before its callback, asking type 3 every 4096 records.
class RecordFeed {
public:
    RecordFeed(QhvLibCallback callback, void* context) : m_callback(callback), m_context(context) {}
    RecordFeed(const RecordFeed&) = delete;
    RecordFeed& operator=(const RecordFeed&) = delete;

    // Reads one record of a block within [record, limit) and reports it; Damaged when
    // it does not read there (nothing is reported).
    Enumerated Send(const uint8_t* record, const uint8_t* limit, const BlockContext& block,
                    const char16_t* folder) {
        if (!ReadRecord(record, limit, block, m_current.fields)) return Enumerated::Damaged;
        m_current.fields.CopyName(m_current.text);
        return Deliver(m_current, folder) ? Enumerated::Whole : Enumerated::Stopped;
    }
    // The same for an entry held in memory.
    bool Send(uint64_t folderInode, const EntryInfo& info, std::u16string_view name, const char16_t* folder) {
        Decode(folderInode, info, name, m_current);
        return Deliver(m_current, folder);
    }
    // The same for a record read already.
    bool Deliver(const DecodedRecord& record, const char16_t* folder) {
        ++m_delivered;
        if (++m_sinceQuery == 4096) {
            m_sinceQuery = 0;
            if (m_callback(QHV_CANCEL_QUERY, nullptr, m_context) == 1) return false;
        }
        QHVFoundRecord found{&record, folder};
        m_callback(QHV_FOUND, &found, m_context);
        return true;
    }
    // The byte after the record of a block sent last.
    const uint8_t* end() const { return m_current.fields.end; }
    // Records handed to Deliver, the last one reported or not.
    uint64_t delivered() const { return m_delivered; }

private:
    QhvLibCallback m_callback;
    void* m_context;
    uint32_t m_sinceQuery = 0;
    uint64_t m_delivered = 0;
    NamedRecord m_current;
};

} // namespace qhv
