/*
 * Turns a parsed layout document into a widget tree. InflateFromString parses the text, collects
 * Style, Res and Template elements from the whole document into a local InflateResources, points
 * the context at it and runs ElementInflater over the root. For each element, ElementInflater
 * merges styles with the element's own attributes, derives a font, calls the tag's factory, sets
 * the remaining attributes through resource lookup and translation, then recurses into the
 * children. One running byte count and one widget count per document enforce the limits declared
 * in the header. RetranslateTree later reapplies the translation sources that were recorded during
 * inflation.
 */
#include "duic/inflate/Inflater.h"

#include "duic/core/Language.h"
#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/core/Widget.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/LayoutFiles.h"
#include "platform/Log.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace duic {

namespace {

using AttrList = std::vector<std::pair<std::string_view, std::string_view>>;

// The family of an element without a font in its context: fontconfig's UI alias, which the
// language tables use as well.
constexpr char16_t kDefaultFamily[] = u"Sans";
// Used both as the size of the default font and as the base for relative sizes when the context
// has no font.
constexpr int32_t kDefaultFontSize = 14;

bool IsFontAttribute(std::string_view name) {
    return name == "font" || name == "fontFamily" || name == "fontSize" || name == "fontBold";
}

// A font size of a layout, absolute or relative to base, held to 0..kMaxLayoutFontSize.
int32_t LayoutFontSize(std::string_view value, int32_t base) {
    // A leading sign makes the number an offset from base: with base 14, a parsed -20 gives -6,
    // which is clamped to 0. The value must not be empty, because value[0] is read; DeriveFont
    // checks for that first.
    const int64_t n = ParseTruncatedInt(value);
    const int64_t size = value[0] == '+' || value[0] == '-' ? base + n : n;
    return int32_t(std::clamp<int64_t>(size, 0, kMaxLayoutFontSize));
}

// A translated attribute whose value (for "items", one of its pieces) is a key of some language.
bool HoldsTranslationKey(std::string_view attrName, std::string_view value) {
    // For "items", the value counts if any ';' piece is a key: in "a;KEY;b", only the middle piece
    // needs to be a key.
    if (attrName != "items") return IsTranslationKey(value);
    for (;;) {
        const size_t semi = value.find(';');
        if (IsTranslationKey(value.substr(0, semi))) return true;
        if (semi == std::string_view::npos) return false;
        value.remove_prefix(semi + 1);
    }
}

// A null error pointer means the caller does not want the message.
void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Step 3 of an element: the font its factory is called with. True when any font attribute
// was given; resolvedBytes adds up the values as resolved, which the expansion cap charges.
bool DeriveFont(const InflateContext& context, const AttrList& merged, FontDesc& desc,
                size_t& resolvedBytes) {
    // Starts from the inherited font, so attributes change only what they name.
    if (context.font) {
        desc = context.font->Desc();
    } else {
        desc = FontDesc{};
        desc.family = kDefaultFamily;
        desc.size = kDefaultFontSize;
    }
    // Relative sizes are always taken from the inherited size, not from a size set earlier in the
    // same list: two "fontSize" values of "+2" over 14 give 16, not 18.
    const int32_t relativeBase = context.font ? context.font->Desc().size : kDefaultFontSize;
    bool changed = false;
    // Merged runs from style to own attributes, so a later attribute overwrites an earlier one.
    for (const auto& [name, raw] : merged) {
        if (!IsFontAttribute(name)) continue;
        const std::string value = ResolveResourceRef(context, raw);
        resolvedBytes += value.size();
        if (name == "fontFamily") {
            desc.family = DecodeUtf8(value);
        } else if (name == "fontSize") {
            // An empty fontSize is skipped and does not count as a change.
            if (value.empty()) continue;
            desc.size = LayoutFontSize(value, relativeBase);
        } else if (name == "fontBold") {
            desc.bold = ParseBool(value);
        } else {
            // "family,size,style": no blanks trimmed; commas past the second are dropped.
            std::string_view rest = value;
            const size_t c1 = rest.find(',');
            const std::string_view family = rest.substr(0, c1);
            std::string_view size;
            std::string style;
            if (c1 != std::string_view::npos) {
                rest.remove_prefix(c1 + 1);
                const size_t c2 = rest.find(',');
                size = rest.substr(0, c2);
                if (c2 != std::string_view::npos) {
                    rest.remove_prefix(c2 + 1);
                    for (char ch : rest)
                        if (ch != ',') style += ch;
                }
            }
            if (!family.empty()) desc.family = DecodeUtf8(family);
            // Unlike fontSize, a size in the combined form is absolute: a sign is not added to the
            // base.
            if (!size.empty()) desc.size = std::clamp(ParseTruncatedInt(size), 0, kMaxLayoutFontSize);
            // Any other non-empty style, such as "italic", clears bold.
            if (!style.empty()) desc.bold = style == "bold" || style == "true" || style == "1";
        }
        changed = true;
    }
    return changed;
}

// The recursive worker; the lint passes a reporter of refused attributes.
class ElementInflater {
public:
    ElementInflater(const WidgetFactoryMap& factories, InflateContext& context, std::string* error,
                    const RefusedAttributeFn* onRefused)
        : m_factories(factories), m_context(context), m_error(error), m_onRefused(onRefused) {}

    // Template elements are expanded first, so the "T" node itself counts toward neither the depth
    // nor the widget limit. Depth 0 is the root, and kMaxWidgetDepth 64 allows depths 0 to 64.
    std::unique_ptr<Widget> Inflate(const XmlNode& node, int depth, int templateDepth) {
        // Without resources, or without a "template" attribute, a "T" element goes through the
        // factories like any other tag.
        if (node.name == "T" && m_context.resources) {
            if (const std::string* name = node.FindAttribute("template"))
                return Instantiate(node, *name, depth, templateDepth);
        }
        if (depth > kMaxWidgetDepth) {
            SetError(m_error, std::string(kInflateErrorTooDeep) + node.name);
            return nullptr;
        }
        // Counted before the factory is looked up, so every element tried counts toward the
        // document's limit.
        if (++m_widgets > kMaxLayoutWidgets) return TooLarge(node.name);

        const AttrList merged = MergedAttributes(node);

        FontDesc desc;
        size_t fontBytes = 0;
        const bool fontChanged = DeriveFont(m_context, merged, desc, fontBytes);
        // Charged before the font is made: each widget keeps its own.
        if (!Charge(fontBytes)) return TooLarge(node.name);
        // The inherited font is kept here and restored right after the factory call, so the
        // changed font reaches only this widget's factory.
        Ref<Font> saved = m_context.font;
        // With no device, or a CreateFont that returns null, the factory receives the inherited
        // font.
        if (fontChanged && m_context.device) {
            if (Ref<Font> font = m_context.device->CreateFont(desc)) m_context.font = std::move(font);
        }
        std::unique_ptr<Widget> widget;
        // A tag with no factory, or with an empty one, ends up as the unknown-tag error below.
        if (auto it = m_factories.find(node.name); it != m_factories.end() && it->second)
            widget = it->second(m_context);
        // Children and later siblings never inherit an element's font attributes.
        m_context.font = std::move(saved);
        if (!widget) {
            SetError(m_error, std::string(kInflateErrorUnknownTag) + node.name + ">");
            return nullptr;
        }

        bool hasText = false;
        for (const auto& [name, raw] : merged) {
            if (name == "text") hasText = true;
            // Style names the merge source, and font attributes were already used by DeriveFont,
            // so neither reaches SetAttribute.
            if (name == "style" || IsFontAttribute(name)) continue;
            // The resource is resolved before translation, so "{name}" can stand for a translation
            // key.
            const std::string source = ResolveResourceRef(m_context, raw);
            const std::string value = TranslateAttributeValue(name, source);
            if (!Charge(value.size())) return TooLarge(node.name);
            Set(*widget, node.name, name, value);
            // The source recorded is the value before translation, so RetranslateTree can
            // translate it again in another language.
            if (!NoteTranslated(*widget, name, source)) return TooLarge(node.name);
        }
        // Element text is used only when no "text" attribute was merged in, including one that
        // came from a style.
        if (!hasText && !node.text.empty()) {
            const std::string value = TranslateText(node.text);
            if (!Charge(value.size())) return TooLarge(node.name);
            Set(*widget, node.name, "text", value);
            if (!NoteTranslated(*widget, "text", node.text)) return TooLarge(node.name);
        }

        for (const XmlNode& child : node.children) {
            if (IsResourceElement(child)) continue;
            std::unique_ptr<Widget> built = Inflate(child, depth + 1, templateDepth);
            // The partial widget is freed by its unique_ptr, and the error is already set by the
            // failing child.
            if (!built) return nullptr; // the widget and the children built so far go with it
            widget->AddChild(std::move(built));
        }
        // Called after every child has been added.
        widget->OnInflated(m_context);
        return widget;
    }

private:
    std::unique_ptr<Widget> Instantiate(const XmlNode& node, const std::string& name, int depth,
                                        int templateDepth) {
        // Instantiate is reached only when m_context.resources is set, as checked in Inflate.
        const auto it = m_context.resources->templates.find(name);
        if (it == m_context.resources->templates.end()) {
            SetError(m_error, std::string(kInflateErrorNoTemplate) + name);
            return nullptr;
        }
        if (templateDepth >= kMaxTemplateDepth) {
            SetError(m_error, std::string(kInflateErrorTooDeep) + name);
            return nullptr;
        }
        // Charged before the copy, which costs as much as what it holds.
        auto [size, fresh] = m_templateBytes.try_emplace(name, 0);
        // NodeBytes is computed once per template name and cached; every further instantiation
        // charges the cached size again.
        if (fresh) size->second = NodeBytes(it->second);
        if (!Charge(size->second)) return TooLarge(name);
        XmlNode copy = it->second;
        // The T element's attributes are added after the template's own ones. They are therefore
        // applied later and override the template's in DeriveFont; MergedAttributes also takes the
        // last "style".
        for (const auto& attr : node.attributes)
            if (attr.first != "template") copy.attributes.push_back(attr);
        for (const XmlNode& child : node.children)
            if (!IsResourceElement(child)) copy.children.push_back(child);
        // The copy keeps the template root's tag name; the same depth is passed on, so templates
        // add no widget depth, only template depth.
        return Inflate(copy, depth, templateDepth + 1);
    }

    // Target style, then the named style, then the element's own attributes but "style".
    AttrList MergedAttributes(const XmlNode& node) const {
        // The views point into the resources and the node, which must outlive the returned list.
        AttrList merged;
        if (const InflateResources* res = m_context.resources) {
            if (auto it = res->stylesByTarget.find(node.name); it != res->stylesByTarget.end())
                for (const auto& [n, v] : it->second) merged.emplace_back(n, v);
            const std::string* styleName = nullptr;
            // When "style" is repeated, the last one wins.
            for (const auto& [n, v] : node.attributes)
                if (n == "style") styleName = &v;
            if (styleName && !styleName->empty()) {
                if (auto it = res->stylesByName.find(*styleName); it != res->stylesByName.end())
                    for (const auto& [n, v] : it->second) merged.emplace_back(n, v);
            }
        }
        for (const auto& [n, v] : node.attributes)
            if (n != "style") merged.emplace_back(n, v);
        return merged;
    }

    // Keeps a text attribute given as a key, for RetranslateTree; false past the bytes allowed.
    bool NoteTranslated(Widget& widget, std::string_view name, const std::string& source) {
        // Nothing is recorded for attributes that are not translated, or for values with no key,
        // so those are never retranslated.
        if (!IsTranslatedAttribute(name) || !HoldsTranslationKey(name, source)) return true;
        if (!Charge(source.size())) return false;
        widget.translatedAttributes.emplace_back(name, source);
        return true;
    }

    void Set(Widget& widget, std::string_view tag, std::string_view name, const std::string& value) {
        // Refusals are reported only when a reporter is present, which is the lint's case;
        // inflation goes on either way.
        if (!widget.SetAttribute(name, value) && m_onRefused) (*m_onRefused)(tag, name);
    }

    // Adds bytes the document expands to; false past kMaxLayoutExpansionBytes.
    bool Charge(size_t bytes) {
        // The total is kept for the whole document, so once it passes the limit, every later
        // Charge also fails.
        m_bytes += bytes;
        return m_bytes <= kMaxLayoutExpansionBytes;
    }

    std::unique_ptr<Widget> TooLarge(std::string_view where) {
        SetError(m_error, std::string(kInflateErrorTooLarge) + std::string(where));
        return nullptr;
    }

    // The bytes of a subtree's names, attributes and texts.
    static size_t NodeBytes(const XmlNode& node) {
        // Counts only the stored strings, not container overhead, so this is the same measure
        // Charge uses for values.
        size_t bytes = node.name.size() + node.text.size();
        for (const auto& [n, v] : node.attributes) bytes += n.size() + v.size();
        for (const XmlNode& child : node.children) bytes += NodeBytes(child);
        return bytes;
    }

    const WidgetFactoryMap& m_factories;
    InflateContext& m_context;
    std::string* m_error;
    const RefusedAttributeFn* m_onRefused;
    int m_widgets = 0;
    size_t m_bytes = 0;
    // Cached NodeBytes per template name; the transparent comparator lets find work with
    // non-string keys.
    std::map<std::string, size_t, std::less<>> m_templateBytes;
};

// Walks the whole tree, including widget elements, so a Style, Res or Template nested anywhere
// applies to the whole document.
void ReadResourcesInto(const XmlNode& node, InflateResources& res) {
    if (node.name == "Template") {
        // Its content is never walked: resources inside a template are its own business.
        const std::string* name = node.FindAttribute("name");
        // Only the first child becomes the template; a later Template with the same name replaces
        // it.
        if (name && !name->empty() && !node.children.empty()) res.templates[*name] = node.children.front();
        return;
    }
    if (node.name == "Style") {
        std::string name, target;
        LayoutStyle attrs;
        for (const auto& [n, v] : node.attributes) {
            if (n == "name")
                name = v;
            else if (n == "target")
                target = v;
            else
                attrs.emplace_back(n, v);
        }
        // Attributes of several Styles with the same target or name are appended in document
        // order. A Style that has both a name and a target feeds both tables.
        if (!target.empty()) {
            LayoutStyle& style = res.stylesByTarget[target];
            style.insert(style.end(), attrs.begin(), attrs.end());
        }
        if (!name.empty()) {
            LayoutStyle& style = res.stylesByName[name];
            style.insert(style.end(), attrs.begin(), attrs.end());
        }
    } else if (node.name == "Res") {
        const std::string* name = node.FindAttribute("name");
        const std::string* value = node.FindAttribute("value");
        // Map assignment, so the last Res with a given name wins.
        if (name && value) res.values[*name] = *value;
    }
    for (const XmlNode& child : node.children) ReadResourcesInto(child, res);
}

} // namespace

// out is reset first, so it is null on every failing path.
bool InflateFromFile(std::unique_ptr<Widget>& out, std::string_view path, const WidgetFactoryMap& factories,
                     InflateContext& context, std::string* error) {
    out.reset();
    std::string content;
    const std::string file(path);
    if (!ReadWholeFile(file, content)) {
        SetError(error, std::string(kInflateErrorCannotOpen) + file);
        platform::DebugLog("layout: " + std::string(kInflateErrorCannotOpen) + file);
        return false;
    }
    // Drops the three-byte UTF-8 byte-order mark; the size check alone would let a two-byte file
    // through, and starts_with then rejects it.
    if (content.size() > 2 && content.starts_with("\xEF\xBB\xBF")) content.erase(0, 3);

    // The previous baseDir is restored after the call, so the derived folder does not leak to
    // later inflations.
    std::string savedBaseDir = context.baseDir;
    if (context.baseDir.empty()) {
        const size_t slash = file.find_last_of('/');
        context.baseDir = slash == std::string::npos ? std::string() : file.substr(0, slash);
    }
    const bool ok = InflateFromString(out, content, factories, context, error);
    context.baseDir = std::move(savedBaseDir);
    return ok;
}

bool InflateFromString(std::unique_ptr<Widget>& out, std::string_view xml, const WidgetFactoryMap& factories,
                       InflateContext& context, std::string* error, const RefusedAttributeFn* onRefused) {
    out.reset();
    // The theme palette is set before any factory runs, so widgets built below see it.
    if (context.theme) SetThemePalette(*context.theme);

    XmlParseResult parsed = ParseXml(xml);
    std::string localError;
    if (!parsed.ok) {
        localError = std::string(kInflateErrorXml) + parsed.error;
    } else {
        InflateResources resources;
        ReadResources(parsed.root, resources);
        // The resources live only during this call, so the previous pointer is put back before
        // they are destroyed.
        InflateResources* saved = context.resources;
        context.resources = &resources;
        // A local error string is used, so the failure is logged even when the caller passed no
        // error pointer.
        out = ElementInflater(factories, context, &localError, onRefused).Inflate(parsed.root, 0, 0);
        context.resources = saved;
    }
    if (out) return true;
    platform::DebugLog("layout: " + localError);
    SetError(error, std::move(localError));
    return false;
}

bool InflateElement(std::unique_ptr<Widget>& out, const XmlNode& node, const WidgetFactoryMap& factories,
                    InflateContext& context, std::string* error) {
    // Uses whatever resources the context already holds, and neither logs nor resets out
    // beforehand.
    out = ElementInflater(factories, context, error, nullptr).Inflate(node, 0, 0);
    return out != nullptr;
}

void ReadResources(const XmlNode& node, InflateResources& resources) {
    ReadResourcesInto(node, resources);
}

// Both Inflate and Instantiate skip these children, so they never become widgets.
bool IsResourceElement(const XmlNode& node) {
    const std::string& n = node.name;
    return n == "Style" || n == "Res" || n == "Resources" || n == "Template" || n == "Styles";
}

std::string ResolveResourceRef(const InflateContext& context, std::string_view value) {
    // "{}" looks up the empty name; "{a}" with no "a" defined comes back as "{a}".
    if (context.resources && value.size() >= 2 && value.front() == '{' && value.back() == '}') {
        const auto& values = context.resources->values;
        if (auto it = values.find(value.substr(1, value.size() - 2)); it != values.end()) return it->second;
    }
    return std::string(value);
}

bool IsTranslatedAttribute(std::string_view attrName) {
    return attrName == "text" || attrName == "title" || attrName == "placeholder" || attrName == "subtitle" ||
           attrName == "tooltip" || attrName == "items";
}

std::string TranslateAttributeValue(std::string_view attrName, std::string_view value) {
    if (!IsTranslatedAttribute(attrName)) return std::string(value);
    if (attrName != "items") return TranslateText(value);
    std::string out;
    for (;;) {
        // Each piece is translated, empty pieces included, and the separators are kept: "A;B;"
        // gives TranslateText("A") + ";" + TranslateText("B") + ";" + TranslateText("").
        const size_t semi = value.find(';');
        out += TranslateText(value.substr(0, semi));
        if (semi == std::string_view::npos) break;
        out += ';';
        value.remove_prefix(semi + 1);
    }
    return out;
}

// Works in pre-order: a widget's OnLanguageChanged runs after its own attributes are reset and
// before any of its children are updated.
void RetranslateTree(Widget& root) {
    for (const auto& [name, source] : root.translatedAttributes)
        root.SetAttribute(name, TranslateAttributeValue(name, source));
    root.OnLanguageChanged();
    for (const std::unique_ptr<Widget>& child : root.children) RetranslateTree(*child);
}

} // namespace duic
