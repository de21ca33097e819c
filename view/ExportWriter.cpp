/*
 * Writes the visible result rows to a file as CSV or tab-separated UTF-8. ExportVisibleRows
 * streams the header and the rows through AtomicFileWriter, formatting batches with AppendRows
 * under the model's row mutex and writing out whenever the buffer reaches 1 MiB. AppendExportLine
 * and AppendField turn the five texts of each row into bytes. When the store epoch changes between
 * batches, the file is rewound and the pass starts over from the current visible list. After three
 * such restarts the last pass holds the mutex all the way through, so it always finishes.
 */
#include "view/ExportWriter.h"

#include "config/Language.h"
#include "view/AtomicFileWriter.h"
#include "view/TextFormats.h"
#include "view/model/ResultModel.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace {

// Bounds how long one hold of the mutex lasts, so other users of the model wait for at most one
// batch.
constexpr size_t kBatchRows = 16384;     // rows formatted per hold of the row mutex
constexpr size_t kFlushBytes = 1u << 20; // written out from this size on
// Passes 0 to 2 lock once per batch; pass 3 holds the lock throughout.
constexpr int kRestarts = 3;             // then the last pass holds the mutex throughout

// Writes the UTF-8 form of the units at p (at most 3 bytes per unit); a lone surrogate
// comes out as U+FFFD. With quotes, every '"' is written twice.
template <bool kDoubleQuotes> char* WriteUtf8(char* p, std::u16string_view text) {
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const char32_t u = text[i];
        if (u < 0x80) {
            *p++ = static_cast<char>(u);
            if (kDoubleQuotes && u == u'"') *p++ = '"';
        } else if (u < 0x800) {
            *p++ = static_cast<char>(0xC0 | (u >> 6));
            *p++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four
            // bytes. The ++i uses up the low unit.
            const char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (char32_t(text[++i]) - 0xDC00);
            *p++ = static_cast<char>(0xF0 | (cp >> 18));
            *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // A high surrogate with no low one after it, or a low surrogate on its own, becomes
            // U+FFFD. It takes three bytes, like every other unit from U+0800 up.
            const char32_t cp = u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u;
            *p++ = static_cast<char>(0xE0 | (cp >> 12));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return p;
}

bool NeedsQuotes(std::u16string_view field) {
    for (const char16_t u : field)
        if (u == u',' || u == u'"' || u == u'\n' || u == u'\r') return true;
    return false;
}

// Appends through a pointer into room made beforehand: 3 bytes per unit at most, twice
// that for doubled quotes (a quote is one byte), plus the two quotes around.
void AppendField(std::string& out, std::u16string_view field, bool csv) {
    const size_t start = out.size();
    out.resize(start + 6 * field.size() + 2);
    // The pointer is taken after the resize, because the resize may move the buffer.
    char* p = out.data() + start;
    // Text export never quotes, so a tab or a line break inside a field is written as it is.
    if (csv && NeedsQuotes(field)) {
        *p++ = '"';
        p = WriteUtf8<true>(p, field);
        *p++ = '"';
    } else {
        p = WriteUtf8<false>(p, field);
    }
    // Trims the buffer to the bytes actually written, so the unused room never reaches the file.
    out.resize(static_cast<size_t>(p - out.data()));
}

// Formats rows [from, to) of the snapshot; the row mutex is held.
void AppendRows(std::string& out, const ResultModel& model, std::span<const uint32_t> rows, bool csv,
                std::u16string& folder) {
    const RowStore& store = model.store();
    const uint32_t count = store.rowCount();
    std::u16string name;
    // The list order jumps around the store: fetch records and names ahead of their turn.
    constexpr size_t kRecordAhead = 16, kNameAhead = 8;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Prefetches only rows within the store, so no address past the records is formed.
        if (i + kRecordAhead < rows.size() && rows[i + kRecordAhead] < count)
            __builtin_prefetch(&store.rows[rows[i + kRecordAhead]]);
        if (i + kNameAhead < rows.size() && rows[i + kNameAhead] < count)
            __builtin_prefetch(store.Name(rows[i + kNameAhead]).data());
        const uint32_t r = rows[i];
        // Rows out of range or deleted since the snapshot are skipped, so the file can have fewer
        // lines than the snapshot has rows.
        if (r >= count || store.rows[r].deleted) continue;
        const RowRecord& row = store.rows[r];
        name.clear();
        store.Name(row).AppendTo(name);
        folder.clear();
        store.directories.AppendText(row.directoryIndex, folder);
        // Drops a trailing slash except from the root "/".
        if (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
        const std::u16string size = FormatSize(store.SizeOf(r), row.isDirectory != 0);
        const std::u16string time = FormatTime(row.lastWriteTime);
        const std::u16string type = GetTypeText(name, row.isDirectory != 0);
        const std::array<std::u16string_view, 5> fields{name, folder, size, time, type};
        AppendExportLine(out, csv, fields);
    }
}

} // namespace

std::string CsvEscape(std::u16string_view field) {
    std::string out;
    AppendField(out, field, true);
    return out;
}

void AppendExportLine(std::string& out, bool csv, std::span<const std::u16string_view> fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        // A separator goes before every field but the first.
        if (i) out += csv ? ',' : '\t';
        AppendField(out, fields[i], csv);
    }
    out += "\r\n";
}

std::string WithDefaultExtension(const std::string& path, std::string_view extension) {
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // The path comes back unchanged when it ends in a slash or its last component has a dot, even
    // a leading one. "/a.b/list" becomes "/a.b/list.csv", because the search starts after the last
    // slash.
    if (nameStart == path.size() || path.find('.', nameStart) != std::string::npos) return path;
    std::string out = path;
    out += '.';
    out += extension;
    return out;
}

ExportOutcome ExportVisibleRows(const ResultModel& model, std::vector<uint32_t> rows, uint64_t epoch,
                                bool csv, const std::string& path) {
    ExportOutcome outcome;
    AtomicFileWriter file;
    if (!file.Open(path)) {
        outcome.error = file.error();
        return outcome;
    }
    const std::array<std::u16string, 5> headerTexts{Tr("name"), Tr("path"), Tr("size"), Tr("modified"),
                                                    Tr("type")};
    const std::array<std::u16string_view, 5> header{headerTexts[0], headerTexts[1], headerTexts[2],
                                                    headerTexts[3], headerTexts[4]};
    std::string buffer;
    buffer.reserve(kFlushBytes + 65536);
    std::u16string folder;

    for (int pass = 0;; ++pass) {
        const bool holdThroughout = pass == kRestarts;
        std::unique_lock lock(model.rowMutex(), std::defer_lock);
        if (holdThroughout) {
            lock.lock();
            // The last pass never lets go of the lock, so the snapshot is brought up to date here,
            // before any row is formatted.
            if (model.storeEpoch() != epoch) {
                rows.assign(model.visible().begin(), model.visible().end());
                epoch = model.storeEpoch();
            }
        }
        // Every pass starts the buffer again with the byte-order mark and the header.
        buffer = "\xEF\xBB\xBF";
        AppendExportLine(buffer, csv, header);
        bool replaced = false;
        for (size_t at = 0; at < rows.size();) {
            const size_t end = std::min(rows.size(), at + kBatchRows);
            // Outside the last pass the lock is taken per batch and released after it, so the disk
            // writes below happen unlocked.
            if (!holdThroughout) lock.lock();
            if (model.storeEpoch() != epoch) {
                // Row numbers of the snapshot name other files now: start over.
                rows.assign(model.visible().begin(), model.visible().end());
                epoch = model.storeEpoch();
                replaced = true;
                lock.unlock();
                break;
            }
            AppendRows(buffer, model, std::span<const uint32_t>(rows).subspan(at, end - at), csv, folder);
            if (!holdThroughout) lock.unlock();
            at = end;
            if (buffer.size() >= kFlushBytes) {
                if (!file.Write(buffer)) {
                    outcome.error = file.error();
                    return outcome;
                }
                buffer.clear();
            }
        }
        if (replaced) {
            // A failed rewind ends the export with the writer's error.
            if (!file.Rewind()) {
                outcome.error = file.error();
                return outcome;
            }
            continue;
        }
        // Only the last pass still owns the lock here; it is released before the final write and
        // commit, so that disk work is done without the mutex.
        if (lock.owns_lock()) lock.unlock();
        if (!file.Write(buffer) || !file.Commit()) {
            outcome.error = file.error();
            return outcome;
        }
        outcome.ok = true;
        return outcome;
    }
}
