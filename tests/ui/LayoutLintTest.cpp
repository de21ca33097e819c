#include "duic/inflate/LayoutLint.h"
#include "duic/core/InflateContext.h"
#include "duic/inflate/TagTable.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/LayoutFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Every shipped layout inflates, and every attribute in it is one its widget knows: a
// misspelt name would otherwise be ignored without a word.
TEST(ShippedLayouts, EveryTagAndAttributeIsKnown) {
    const std::filesystem::path ui = std::filesystem::path(HOP_SOURCE_ROOT) / "ui";
    std::unique_ptr<duic::IRenderDevice> device = duic::CreateCairoRenderDevice();
    const duic::WidgetFactoryMap factories = duic::BuildWidgetFactories();
    for (const auto& entry : std::filesystem::directory_iterator(ui)) {
        if (entry.path().extension() != ".xml") continue;
        std::string xml;
        ASSERT_TRUE(duic::ReadFileToString(entry.path().string(), xml)) << entry.path();
        duic::InflateContext context;
        context.device = device.get();
        context.baseDir = ui.string();
        EXPECT_EQ(duic::LintLayout(xml, factories, context), std::vector<std::string>{}) << entry.path();
    }
}

} // namespace
