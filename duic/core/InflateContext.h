#pragma once

#include "duic/core/Xml.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What the layout inflater hands to tag factories and to Widget::OnInflated.
namespace duic {

class IRenderDevice;
class Widget;
struct ThemePalette;

// A style's attributes in document order; a name may repeat.
using LayoutStyle = std::vector<std::pair<std::string, std::string>>;

// The resource tables of one document; they live for one InflateFromString call, so styles
// and templates never cross documents. Keys compare byte by byte.
struct InflateResources {
    std::map<std::string, LayoutStyle, std::less<>> stylesByName;
    std::map<std::string, LayoutStyle, std::less<>> stylesByTarget; // keyed by tag
    std::map<std::string, std::string, std::less<>> values;
    std::map<std::string, XmlNode, std::less<>> templates; // a copy of each first child
};

struct InflateContext {
    IRenderDevice* device = nullptr; // null: no font is made and no picture loaded
    // Current font: text controls keep the one they were made with. May be empty.
    Ref<Font> font;
    // When set, copied into the process-wide palette before a document is inflated.
    const ThemePalette* theme = nullptr;
    // The tables of the document being inflated; null outside an InflateFromString call.
    InflateResources* resources = nullptr;
    // Folder of relative file names in attributes ('/' separated); may be empty.
    std::string baseDir;
};

// Makes one widget of a tag, taking font or device from the context as its class needs;
// sets no attribute. Null when the widget could not be made.
using WidgetFactory = std::function<std::unique_ptr<Widget>(InflateContext& context)>;
// Tag (case-sensitive) to factory.
using WidgetFactoryMap = std::map<std::string, WidgetFactory, std::less<>>;

} // namespace duic
