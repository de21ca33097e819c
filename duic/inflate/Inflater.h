#pragma once

#include "duic/core/InflateContext.h"
#include "duic/core/Xml.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The layout inflater: one parsed layout document to a widget tree. Styles (by target tag,
// then by name, then the element's own attributes), named values "{name}", templates "T",
// translated texts and per-element fonts; every other attribute goes to the widget's
// SetAttribute. The first failing element anywhere makes the whole result null, with one of
// the error texts below. UI thread only.
namespace duic {

class Widget;

inline constexpr std::string_view kInflateErrorCannotOpen = "cannot open file: ";   // + path
inline constexpr std::string_view kInflateErrorXml = "xml parse error: ";           // + parser message
inline constexpr std::string_view kInflateErrorUnknownTag = "unknown tag <";        // + tag + ">"
inline constexpr std::string_view kInflateErrorNoTemplate = "template not found: "; // + name
// + the template name, or the tag where widgets nest too deep.
inline constexpr std::string_view kInflateErrorTooDeep = "nesting too deep: ";
// + the template name, or the tag, where the document passed one of the bounds below.
inline constexpr std::string_view kInflateErrorTooLarge = "layout too large: ";

// A template that instantiates itself, directly or inside its own content, would expand
// without end; no sane layout nests templates this deep on one path.
inline constexpr int kMaxTemplateDepth = 32;
// Hand-written layouts nest about ten deep; a deeper tree is taken as a broken file rather
// than painted, laid out and destroyed by recursion of that depth.
inline constexpr int kMaxWidgetDepth = 64;
// Our largest layout makes about 60 widgets and the inflate benchmark 300. Templates inside
// templates multiply: six levels of ten make 1,111,111 widgets (434 MB, 4.6 s) from 1.4 KB,
// so one document may make no more than this.
inline constexpr int kMaxLayoutWidgets = 10000;
// Styles, named values and templates repeat text; one document hands its widgets and its
// template copies no more bytes than two of the largest files the inflater reads.
inline constexpr size_t kMaxLayoutExpansionBytes = size_t(64) << 20;
// Layout texts are 9 to 40 units. Glyphs past FreeType's 65,535 pixels put the canvas's
// Cairo context into error, and far below that large glyphs are slow to make: a line of 62
// glyphs first drew in 74 ms at 256 units, 0.84 s at 1000 and 11 s (218 MB) at 4000. So a
// font size from a layout is held to 0..kMaxLayoutFontSize.
inline constexpr int32_t kMaxLayoutFontSize = 256;

// Reports an attribute the element's widget did not accept (the layout lint).
using RefusedAttributeFn = std::function<void(std::string_view tag, std::string_view attrName)>;

// Reads the file (a leading UTF-8 byte-order mark dropped) and inflates it. An empty
// context baseDir is set, for this call, to the file's folder.
bool InflateFromFile(std::unique_ptr<Widget>& out, std::string_view path, const WidgetFactoryMap& factories,
                     InflateContext& context, std::string* error = nullptr);
// Applies the context's theme, parses, collects the resources and inflates the root.
bool InflateFromString(std::unique_ptr<Widget>& out, std::string_view xml, const WidgetFactoryMap& factories,
                       InflateContext& context, std::string* error = nullptr,
                       const RefusedAttributeFn* onRefused = nullptr);
// One element and its subtree, with the context's current resources.
bool InflateElement(std::unique_ptr<Widget>& out, const XmlNode& node, const WidgetFactoryMap& factories,
                    InflateContext& context, std::string* error = nullptr);

// Fills the tables from every Style, Res and Template of the document, in document order.
void ReadResources(const XmlNode& node, InflateResources& resources);
// "Style", "Res", "Resources", "Template" and "Styles".
bool IsResourceElement(const XmlNode& node);
// "{name}" to the Res value of that name; any other value, or an undefined name, as written.
std::string ResolveResourceRef(const InflateContext& context, std::string_view value);
// Texts ("text", "title", "placeholder", "subtitle", "tooltip") and each ';' piece of
// "items" through TranslateText (duic/core/Language.h); other values unchanged.
std::string TranslateAttributeValue(std::string_view attrName, std::string_view value);
// True for the attributes TranslateAttributeValue translates.
bool IsTranslatedAttribute(std::string_view attrName);

// Sets every attribute of the tree that the inflater translated from a key again, in the
// current language (Widget::translatedAttributes), and tells every widget of the switch
// (Widget::OnLanguageChanged); the caller lays the tree out again and repaints. A text the
// code set since over such an attribute is replaced: the code sets its own texts again.
void RetranslateTree(Widget& root);

} // namespace duic
