// The shipped icon files, read and drawn by the toolkit's own icon reader: a path it cannot
// read or a shape without a fill is silently left out of the drawing, so each file is checked
// shape by shape and then rendered at the sizes the view uses.
#include "duic/render/RenderDevice.h"
#include "duic/render/SvgRenderer.h"
#include "platform/UserDirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = HOP_SOURCE_ROOT;
const fs::path kImages = kRoot / "ui" / "image";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

fs::path AppIconSvg() {
    return kRoot / "data/icons/hicolor/scalable/apps" / (std::string(platform::kAppId) + ".svg");
}

// Every icon of ui/image/ and the application icon.
std::vector<fs::path> IconFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kImages))
        if (entry.path().extension() == ".svg") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    files.push_back(AppIconSvg());
    return files;
}

// Elements named name in the text, the way the reader finds them.
size_t CountElements(const std::string& text, const std::string& name) {
    size_t count = 0;
    const std::string open = "<" + name;
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const size_t next = at + open.size();
        if (next < text.size() && std::strchr(" \t\r\n/>", text[next])) ++count;
    }
    return count;
}

std::unique_ptr<duic::IRenderDevice>& Device() {
    static std::unique_ptr<duic::IRenderDevice> device = duic::CreateCairoRenderDevice();
    return device;
}

TEST(IconFiles, EveryIconTheViewAsksForIsThere) {
    for (const char* name : {"file", "folder", "disk", "message", "feedback", "moon", "sun", "settings",
                             "minimize", "maximize", "restore", "close"})
        EXPECT_TRUE(fs::is_regular_file(kImages / (std::string(name) + ".svg"))) << name;
    EXPECT_TRUE(fs::is_regular_file(AppIconSvg()));
}

TEST(IconFiles, EveryShapeIsReadAndFilled) {
    for (const fs::path& file : IconFiles()) {
        SCOPED_TRACE(file.filename().string());
        const std::string text = ReadAll(file);
        duic::SvgDocument doc;
        ASSERT_TRUE(duic::ParseSvgDocument(text.data(), text.size(), doc));
        // A path whose data the reader rejects is dropped without a word.
        EXPECT_EQ(doc.shapes.size(), CountElements(text, "path") + CountElements(text, "rect"));
        for (size_t i = 0; i < doc.shapes.size(); ++i)
            EXPECT_TRUE(doc.shapes[i].hasFill) << "shape " << i << " has no fill and is never drawn";
        EXPECT_EQ(doc.width, doc.height);
        if (file.parent_path() == kImages) {
            EXPECT_EQ(doc.width, 16.f) << "the view's icons are drawn at 16";
        }
    }
}

TEST(IconFiles, RenderVisiblyInsideTheirBitmapAt16And32) {
    ASSERT_TRUE(Device());
    for (const fs::path& file : IconFiles()) {
        for (int size : {16, 32}) {
            SCOPED_TRACE(file.filename().string() + " at " + std::to_string(size));
            duic::Ref<duic::Bitmap> bitmap =
                Device()->LoadSvgFile(file.c_str(), float(size), float(size), duic::Color{}, false);
            ASSERT_TRUE(bitmap);
            ASSERT_EQ(bitmap->Width(), size);
            ASSERT_EQ(bitmap->Height(), size);
            const uint8_t* pixels = bitmap->Pixels();
            int coverage = 0, edge = 0, opaque = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    uint32_t argb;
                    std::memcpy(&argb, pixels + (size_t(y) * size + x) * 4, 4);
                    const int alpha = int(argb >> 24);
                    coverage += alpha;
                    if (alpha >= 200) ++opaque;
                    if (alpha && (x == 0 || y == 0 || x == size - 1 || y == size - 1)) ++edge;
                }
            }
            // The thinnest icon (the minimize bar) covers ten pixels at 16.
            EXPECT_GE(coverage / 255, size / 2);
            EXPECT_GT(opaque, 0) << "nothing is drawn at full strength";
            EXPECT_EQ(edge, 0) << "the drawing runs into the bitmap's edge and is cut off";
        }
    }
}

TEST(AppIcon, PngRenderingsHaveTheirThemeSizes) {
    ASSERT_TRUE(Device());
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const std::string n = std::to_string(size);
        const fs::path png =
            kRoot / "data/icons/hicolor" / (n + "x" + n) / "apps" / (std::string(platform::kAppId) + ".png");
        SCOPED_TRACE(png.string());
        const std::string bytes = ReadAll(png);
        ASSERT_FALSE(bytes.empty());
        duic::Ref<duic::Bitmap> bitmap = Device()->DecodeImage(bytes.data(), bytes.size());
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->Width(), size);
        EXPECT_EQ(bitmap->Height(), size);
    }
}

// The desktop shell ties the window, the launcher and the icon together by these names.
TEST(AppIcon, DesktopEntryNamesTheProgramItsIconAndWindowClass) {
    std::map<std::string, std::string> keys;
    std::istringstream in(ReadAll(kRoot / "data" / (std::string(platform::kAppId) + ".desktop")));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "[Desktop Entry]");
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Exec"], "hopvane");
    EXPECT_EQ(keys["Icon"], platform::kAppId);
    EXPECT_EQ(keys["StartupWMClass"], platform::kAppId);
}

} // namespace
