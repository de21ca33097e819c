#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// Every #include "..." of the program's source folders points down the layers of HACKING's
// "Layout" table: a file includes headers of its own layer and of layers listed before it,
// never of one listed after, so each layer builds and tests without those above it.
namespace {

namespace fs = std::filesystem;

// HACKING's "Layout" table, lowest first. A file belongs to the longest folder its path
// starts with, so app/services/ is a layer of its own below app/.
const std::vector<std::string> kLayers = {
    "platform/",     "qhvlib/",       "engine/",       "duic/render/",
    "duic/core/",    "duic/widgets/", "duic/inflate/", "duic/platform/gtk/",
    "config/",       "view/model/",   "view/",         "obpublic/",
    "app/services/", "app/web/",      "app/",
};
// The folders the check reads; tests/ and bench/ may include anything.
const std::vector<std::string> kSourceFolders = {"platform", "qhvlib", "engine",   "duic",
                                                 "config",   "view",   "obpublic", "app"};

bool IsSourceFile(const fs::path& path) {
    static const std::vector<std::string> extensions = {".h", ".hpp", ".c", ".cc", ".cpp", ".in"};
    return std::find(extensions.begin(), extensions.end(), path.extension().string()) != extensions.end();
}

// Index of the longest layer that path starts with; -1 when none does.
int LayerOf(const std::vector<std::string>& layers, std::string_view path) {
    int best = -1;
    for (size_t i = 0; i < layers.size(); ++i) {
        if (!path.starts_with(layers[i])) continue;
        if (best < 0 || layers[i].size() > layers[size_t(best)].size()) best = int(i);
    }
    return best;
}

// The name of a line `#include "name"` (blanks allowed around '#'); empty for any other line.
std::string QuotedInclude(std::string_view line) {
    auto skipBlanks = [&line] {
        while (!line.empty() && std::isblank(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    };
    skipBlanks();
    if (!line.starts_with('#')) return {};
    line.remove_prefix(1);
    skipBlanks();
    if (!line.starts_with("include")) return {};
    line.remove_prefix(7);
    skipBlanks();
    if (!line.starts_with('"')) return {};
    line.remove_prefix(1);
    const size_t close = line.find('"');
    if (close == std::string_view::npos) return {};
    return std::string(line.substr(0, close));
}

// One line per include of a layer listed after the including file's, and one per source
// file in no layer, sorted. Includes of files in no layer (generated headers) are not judged.
std::vector<std::string> LayerBreaks(const fs::path& root, const std::vector<std::string>& folders,
                                     const std::vector<std::string>& layers) {
    std::vector<std::string> breaks;
    for (const std::string& folder : folders) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file() || !IsSourceFile(entry.path())) continue;
            const std::string file = entry.path().lexically_relative(root).generic_string();
            const int layer = LayerOf(layers, file);
            if (layer < 0) {
                breaks.push_back(file + ": in no layer");
                continue;
            }
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                const std::string target = QuotedInclude(line);
                const int targetLayer = LayerOf(layers, target);
                if (targetLayer <= layer) continue;
                std::ostringstream text;
                text << file << ":" << number << ": includes " << target << ", of "
                     << layers[size_t(targetLayer)] << " above " << layers[size_t(layer)];
                breaks.push_back(text.str());
            }
        }
    }
    std::sort(breaks.begin(), breaks.end());
    return breaks;
}

TEST(Layers, EveryIncludeOfTheSourcePointsDown) {
    const fs::path root(HOP_SOURCE_ROOT);
    for (const std::string& layer : kLayers) EXPECT_TRUE(fs::is_directory(root / layer)) << layer;
    std::string list;
    for (const std::string& line : LayerBreaks(root, kSourceFolders, kLayers)) list += "\n  " + line;
    EXPECT_TRUE(list.empty()) << "includes against the layers (HACKING.md, \"Layout\"):" << list;
}

// The check on a tree of its own: includes upwards, a folder inside another that is a layer
// of its own, below or above its parent (the longest folder wins), a stray file; blanks
// around '#', system and generated headers, a file that is not source.
TEST(Layers, NamesTheFileAndTheIncludeOfEachBreak) {
    const testing_support::TempDir tree("hoplayers");
    tree.WriteFile("low/A.h", "#pragma once\n#include <vector>\n#include \"generated.h\"\n");
    tree.WriteFile("low/Up.cpp", "#include \"low/A.h\"\n\n  #  include \"top/T.h\"\n");
    tree.WriteFile("low/notes.txt", "#include \"top/T.h\"\n");
    tree.WriteFile("low/high/H.h", "#include \"top/T.h\"\n");
    tree.WriteFile("top/T.h", "#include \"low/A.h\"\n#include \"top/sub/S.h\"\n#include \"low/high/H.h\"\n");
    tree.WriteFile("top/sub/S.h", "#include \"low/A.h\"\n#include \"top/T.h\"\n");
    tree.WriteFile("stray/X.h", "#pragma once\n");
    const std::vector<std::string> layers = {"low/", "top/sub/", "top/", "low/high/"};
    EXPECT_EQ(LayerBreaks(tree.path(), {"low", "top", "stray"}, layers),
              (std::vector<std::string>{
                  "low/Up.cpp:3: includes top/T.h, of top/ above low/",
                  "stray/X.h: in no layer",
                  "top/T.h:3: includes low/high/H.h, of low/high/ above top/",
                  "top/sub/S.h:2: includes top/T.h, of top/ above top/sub/",
              }));
}

} // namespace
