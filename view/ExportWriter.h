#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ResultModel;

// The visible list as a file: UTF-8 with a byte-order mark, one line per result with name,
// folder, size, modified time and type as the list shows them, every line ending in CR LF.
// CSV separates by ',' and quotes fields; text separates by TAB and writes fields as they
// are. Units that are no character (file-name bytes that are not UTF-8) become U+FFFD.

// The field in UTF-8, between double quotes with inner quotes doubled when it holds a
// comma, a double quote, a line feed or a carriage return.
std::string CsvEscape(std::u16string_view field);

// One line of fields onto out.
void AppendExportLine(std::string& out, bool csv, std::span<const std::u16string_view> fields);

// The chosen name with ".<extension>" appended when its last component has no dot.
std::string WithDefaultExtension(const std::string& path, std::string_view extension);

struct ExportOutcome {
    bool ok = false;
    std::string error; // UTF-8
};

// Streams the header and the rows of the snapshot into the file at path (file-name bytes),
// which is replaced only when all of it was written. rows is a copy of the model's visible
// list taken with epoch, its store epoch, under the row mutex; rows are formatted in
// batches under the mutex, so memory stays bounded whatever the length. Should the rows be
// replaced meanwhile, the export starts over from the list as it is then.
ExportOutcome ExportVisibleRows(const ResultModel& model, std::vector<uint32_t> rows, uint64_t epoch,
                                bool csv, const std::string& path);
