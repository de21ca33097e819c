#pragma once

#include "duic/core/InflateContext.h"

#include <array>
#include <memory>
#include <string_view>

// The layout tags in factory order, each with the factory of its class. A class still to
// be written has no factory in its row, so its tag is unknown to the inflater until its
// row is filled in TagTable.cpp.
namespace duic {

using MakeWidgetFn = std::unique_ptr<Widget> (*)(InflateContext& context);

struct LayoutTag {
    std::string_view tag;
    MakeWidgetFn make; // null while the class is not built
};

inline constexpr size_t kLayoutTagCount = 43;
const std::array<LayoutTag, kLayoutTagCount>& LayoutTags();

// Every tag with a factory, registered in table order.
WidgetFactoryMap BuildWidgetFactories();
// Inserts the tag when absent, then replaces its factory.
void RegisterWidgetFactory(WidgetFactoryMap& factories, std::string_view tag, WidgetFactory factory);

} // namespace duic
