#pragma once

#include "duic/core/InflateContext.h"

#include <string>
#include <string_view>
#include <vector>

namespace duic {

// What is wrong with a layout: the inflater's error when it fails, and one "<Tag> name" line
// for each attribute (element text counts as "text") that its widget does not accept, which
// the inflater itself ignores. Empty for a clean layout.
std::vector<std::string> LintLayout(std::string_view xml, const WidgetFactoryMap& factories,
                                    InflateContext& context);

} // namespace duic
