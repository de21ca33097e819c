/*
 * Produces repeatable synthetic file records for tests. BaseNames loads a pool of names once.
 * MakeName draws one name from it and sometimes alters it. Generate walks a stack of folders
 * depth-first, sending each folder's files and then its subfolders to an emit callback. One
 * Random, seeded from Options, drives every choice. So for one names list, the same Options give
 * the same rows in the same order, and adding or reordering any draw shifts every later row.
 */
#pragma once

// Synthetic volumes for tests and benchmarks: real file names (the names list of the
// project's data folder when present), folder trees of realistic depth, about 3 % names
// with units above 127 and a few with bytes that are not UTF-8.

#include "engine/QhvEngine.h"
#include "platform/PathCodec.h"
#include "tests/support/SplitMix.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace rowgen {

// nonAscii, invalidBytes and wildcardUnits are tested against a single draw as consecutive bands.
// With the defaults that is below 0.03, then below 0.032, then below 0.034, so at most one
// alteration applies per name.
struct Options {
    size_t rows = 100000;
    uint64_t seed = 1;
    double nonAscii = 0.03;
    double invalidBytes = 0.002;
    double wildcardUnits = 0.002; // names holding a '*' or a '?'
    unsigned filesPerFolder = 10;
    int volume = 0;
    std::u16string root = u"/";
    // The first record gets this fileReference, and each later record, file or folder, takes the
    // next number.
    uint64_t firstReference = 16;
};

// Salt 1: the rows the tests were written against.
class Random : public testing_support::SplitMix {
public:
    explicit Random(uint64_t seed) : SplitMix(seed, 1) {}
};

// The list is built once per process by the static initialiser. The environment variable wins over
// the compiled-in path, and lines that are empty, "." or "..", or that hold a '/' are skipped.
// With fewer than 100 usable names, 220 fallback names ("0_README.md" … "9_CMakeLists.txt") are
// appended to whatever was read.
inline const std::vector<std::u16string>& BaseNames() {
    static const std::vector<std::u16string> names = [] {
        std::vector<std::u16string> out;
        const char* env = std::getenv("HOPVANE_NAMES_FILE");
#ifdef HOP_NAMES_FILE
        std::ifstream in(env ? env : HOP_NAMES_FILE);
#else
        // With neither source the stream opens an empty path, fails, and the loop reads nothing.
        std::ifstream in(env ? env : "");
#endif
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line == "." || line == ".." || line.find('/') != std::string::npos) continue;
            out.push_back(platform::PathToWide(line));
        }
        if (out.size() < 100) {
            // Without the list: a small mix of typical names.
            const char* fallback[] = {
                "README.md",      "main.cpp",   "index.html", "photo.JPG",     "Makefile",   "notes.txt",
                "archive.tar.gz", "setup.py",   "song.mp3",   "movie.mkv",     "report.pdf", "data.csv",
                "config.yaml",    ".gitignore", "LICENSE",    "lib.so",        "image.png",  "Document.DOCX",
                "style.css",      "app.js",     "build.log",  "CMakeLists.txt"};
            for (int k = 0; k < 10; ++k)
                for (const char* f : fallback)
                    out.push_back(platform::PathToWide(std::to_string(k) + "_" + f));
        }
        return out;
    }();
    return names;
}

inline std::u16string MakeName(Random& rnd, const Options& options) {
    const auto& names = BaseNames();
    std::u16string name = names[rnd.Below(names.size())];
    // In 30 % of draws "_N" goes before the last dot, as in "report.pdf" → "report_42.pdf". With
    // no dot, or only a leading one as in ".gitignore", it is appended at the end.
    if (rnd.Unit() < 0.3) {
        const size_t dot = name.rfind(u'.');
        const std::u16string number = platform::PathToWide("_" + std::to_string(rnd.Below(10000)));
        name.insert(dot == std::u16string::npos || dot == 0 ? name.size() : dot, number);
    }
    const double r = rnd.Unit();
    if (r < options.nonAscii) {
        static const char16_t* prefixes[] = {u"Отчёт_",   u"文件_",        u"Ärger_",
                                             u"Ünïcode_", u"\u212Aelvin_", u"\u0130stanbul_"};
        static const std::u16string from = u"aeouAEOUcnsik";
        static const std::u16string to = u"äéöüÄÉÖÜçñšıK";
        if (rnd.Below(2) == 0) {
            name.insert(0, prefixes[rnd.Below(6)]);
        } else {
            for (char16_t& c : name) {
                const size_t at = from.find(c);
                if (at != std::u16string::npos) {
                    // Only the first unit found in from is replaced. A 'k' becomes the Kelvin sign
                    // U+212A.
                    c = at + 1 == from.size() ? u'\u212A' : to[at];
                    break;
                }
            }
        }
    } else if (r < options.nonAscii + options.invalidBytes && !name.empty()) {
        // Writes a lone low surrogate in the range DC80–DCFF.
        name[rnd.Below(name.size())] = static_cast<char16_t>(0xDC80 + rnd.Below(128));
    } else if (r < options.nonAscii + options.invalidBytes + options.wildcardUnits && !name.empty()) {
        name[rnd.Below(name.size())] = rnd.Below(2) ? u'*' : u'?';
    }
    return name;
}

// Calls emit(record) for options.rows records, folder by folder as an index walk gives
// them; stops early when emit returns false.
template <typename Emit> void Generate(const Options& options, Emit&& emit) {
    Random rnd(options.seed);
    struct Folder {
        std::u16string path; // with its trailing '/'
        int depth;
    };
    std::u16string root = options.root;
    // The root always ends in '/', so child paths are built by plain concatenation.
    if (root.empty() || root.back() != u'/') root += u'/';
    std::vector<Folder> stack{{root, 0}};
    QhvFileInfo record;
    record.volumeIndex = options.volume;
    uint64_t reference = options.firstReference;
    size_t emitted = 0;
    const uint64_t baseTime = 130645440000000000ull; // 2015
    auto send = [&](const std::u16string& folder, const std::u16string& name, bool isDirectory) {
        record.name = name;
        record.path = folder;
        record.path += name;
        record.isDirectory = isDirectory;
        record.fileReference = reference++;
        // A file's size is 2^k plus under 4096, with k below 30. Folders have size 0.
        record.size = isDirectory ? 0 : (uint64_t(1) << rnd.Below(30)) + rnd.Below(4096);
        record.lastWriteTime = baseTime + rnd.Below(3150000000000000ull);
        ++emitted;
        // The same record object is reused for every call, so emit must copy anything it keeps.
        return emit(static_cast<const QhvFileInfo&>(record));
    };
    while (emitted < options.rows) {
        // If every folder is used up before options.rows is reached, the walk starts again at the
        // root, so folder paths can repeat.
        if (stack.empty()) stack.push_back({root, 0});
        const Folder folder = std::move(stack.back());
        stack.pop_back();
        // Each folder gets between 1 and 2·filesPerFolder files.
        const uint64_t files = 1 + rnd.Below(2 * options.filesPerFolder);
        for (uint64_t k = 0; k < files && emitted < options.rows; ++k)
            if (!send(folder.path, MakeName(rnd, options), false)) return;
        static const int kChildren[] = {0, 0, 1, 1, 2, 3};
        // Children are 0, 0, 1, 1, 2 or 3, a mean of 7/6, so the tree tends to die out. Below
        // depth 12 no folder has children.
        const int children = folder.depth < 12 ? kChildren[rnd.Below(6)] : 0;
        for (int k = 0; k < children && emitted < options.rows; ++k) {
            const std::u16string name = MakeName(rnd, options);
            if (!send(folder.path, name, true)) return;
            // Children are pushed onto the stack, so the last child sent is the first one visited.
            stack.push_back({folder.path + name + u'/', folder.depth + 1});
        }
    }
}

} // namespace rowgen
