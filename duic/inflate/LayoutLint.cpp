#include "duic/inflate/LayoutLint.h"

#include "duic/core/Widget.h"
#include "duic/inflate/Inflater.h"

#include <memory>

namespace duic {

std::vector<std::string> LintLayout(std::string_view xml, const WidgetFactoryMap& factories,
                                    InflateContext& context) {
    std::vector<std::string> problems;
    const RefusedAttributeFn report = [&problems](std::string_view tag, std::string_view attrName) {
        problems.push_back("<" + std::string(tag) + "> " + std::string(attrName));
    };
    std::unique_ptr<Widget> root;
    std::string error;
    if (!InflateFromString(root, xml, factories, context, &error, &report)) problems.push_back(error);
    return problems;
}

} // namespace duic
