/*
 * Inflates a layout only to collect its problems: each attribute a widget refuses becomes "<tag>
 * attr", in inflate order. The tree that is built is dropped on return.
 */
#include "duic/inflate/LayoutLint.h"

#include "duic/core/Widget.h"
#include "duic/inflate/Inflater.h"

#include <memory>

namespace duic {

std::vector<std::string> LintLayout(std::string_view xml, const WidgetFactoryMap& factories,
                                    InflateContext& context) {
    std::vector<std::string> problems;
    const RefusedAttributeFn report = [&problems](std::string_view tag, std::string_view attrName) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on literal + string.
        std::string problem = "<";
        problem += tag;
        problem += "> ";
        problem += attrName;
        problems.push_back(std::move(problem));
    };
    std::unique_ptr<Widget> root;
    std::string error;
    // A failed inflate adds its error text after the refusals found up to that point.
    if (!InflateFromString(root, xml, factories, context, &error, &report)) problems.push_back(error);
    return problems;
}

} // namespace duic
