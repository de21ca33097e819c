#pragma once

#include "duic/core/Widget.h"
#include "duic/inflate/Inflater.h"
#include "duic/inflate/TagTable.h"
#include "duic/render/RenderDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testing_support {

// A layout of the program's ui/ folder, inflated as the program does it; a failure fails the
// test.
inline std::unique_ptr<duic::Widget>
InflateShipped(duic::IRenderDevice* device, const duic::Ref<duic::Font>& font,
               const std::string& path = HOP_SOURCE_ROOT "/ui/floating_search.xml") {
    duic::InflateContext context;
    context.device = device;
    context.font = font;
    context.baseDir = HOP_SOURCE_ROOT "/ui";
    std::unique_ptr<duic::Widget> root;
    std::string error;
    EXPECT_TRUE(duic::InflateFromFile(root, path, duic::BuildWidgetFactories(), context, &error)) << error;
    return root;
}

} // namespace testing_support
