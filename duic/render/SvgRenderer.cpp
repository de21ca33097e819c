/*
 * Reads a small subset of SVG by plain string scanning and rasterises it with Cairo.
 * ParseSvgDocument first gathers class rules from style blocks and one colour per gradient. It
 * then reads the svg element's size, then path and rect shapes styled through those tables, then
 * base64 pictures from image elements, all into an SvgDocument. RenderSvgToBitmap parses the text
 * and sizes a bitmap from the requested width and height. It fills each shape with a solid colour
 * or the tint, then paints the pictures last, each decoded near its drawn size within a shared
 * pixel budget.
 */
#include "duic/render/SvgRenderer.h"

#include "duic/render/BoundedImageDecoder.h"
#include "duic/render/CairoBitmap.h"
#include "duic/render/Saturate.h"
#include "duic/render/SvgPathData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

namespace duic {

namespace {

constexpr int kMaxSide = 32767;

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

float Atof(std::string_view s) {
    return ParseFloat(s);
}

// A number as Atof reads it; a value that is not finite counts as missing.
float FiniteOr(std::string_view s, float missing) {
    // "1e40" overflows to infinity and so reads as missing.
    const float v = Atof(s);
    return std::isfinite(v) ? v : missing;
}

// Where the tag that starts at pos ends: after its ">", or, when another "<" comes first, at
// that "<", so that a tag left open never reads past the next element.
size_t TagEnd(std::string_view text, size_t pos) {
    // For "<rect x='1' <path ...>" the rect's tag stops just before "<path".
    const size_t end = text.find_first_of("<>", pos + 1);
    if (end == std::string_view::npos) return text.size();
    return text[end] == '>' ? end + 1 : end;
}

std::string_view TagAt(std::string_view text, size_t pos) {
    return text.substr(pos, TagEnd(text, pos) - pos);
}

// Whether the "<" at lt starts an element of that name.
bool IsElementAt(std::string_view text, size_t lt, std::string_view name) {
    // The name must be followed by white space, '/' or '>', so "<paths" is not a path; text ending
    // right after the name does not match.
    const size_t after = lt + 1 + name.size();
    return text.compare(lt + 1, name.size(), name) == 0 && after < text.size() &&
           (IsWhite(text[after]) || text[after] == '/' || text[after] == '>');
}

// Calls fn(name, value) for every attribute with a value, in order.
void ForEachAttribute(std::string_view tag,
                      const std::function<bool(std::string_view, std::string_view)>& fn) {
    // Stops early when fn returns false; attributes without '=' are skipped.
    size_t i = 1;                                                                     // past "<"
    while (i < tag.size() && !IsWhite(tag[i]) && tag[i] != '/' && tag[i] != '>') ++i; // the element name
    while (i < tag.size()) {
        while (i < tag.size() && IsWhite(tag[i])) ++i;
        if (i >= tag.size() || tag[i] == '>') return;
        const size_t nameStart = i;
        while (i < tag.size() && tag[i] != '=' && !IsWhite(tag[i]) && tag[i] != '>') ++i;
        if (i >= tag.size() || tag[i] != '=') {
            if (i == nameStart) ++i; // a lone "/"
            continue;
        }
        const std::string_view name = tag.substr(nameStart, i - nameStart);
        ++i; // "="
        std::string_view value;
        // An unclosed quote takes the rest of the tag as the value.
        if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
            const char quote = tag[i++];
            size_t close = tag.find(quote, i);
            if (close == std::string_view::npos) close = tag.size();
            value = tag.substr(i, close - i);
            i = close + 1;
        } else {
            const size_t start = i;
            while (i < tag.size() && tag[i] != ' ' && tag[i] != '/' && tag[i] != '>') ++i;
            value = tag.substr(start, i - start);
        }
        if (!fn(name, value)) return;
    }
}

// Stops at the first '=' and skips characters outside the alphabet, such as line breaks. Each 8
// bits gathered give a byte: for "TWE=", T and W (19, 22) give 77, then E gives 97.
std::vector<uint8_t> DecodeBase64(std::string_view s) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        if (c == '=') break;
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else
            continue;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}

// strtoul(s, nullptr, 16) over at most the given text.
unsigned long HexNumber(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (IsWhite(s[i]) || s[i] == '\f' || s[i] == '\v')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // The 0x prefix is skipped only when a hex digit follows it, so "0x" alone reads as 0.
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && i + 2 < s.size() &&
        HexValue(s[i + 2]) >= 0)
        i += 2;
    unsigned long v = 0;
    for (; i < s.size() && HexValue(s[i]) >= 0; ++i) v = v * 16 + unsigned(HexValue(s[i]));
    // A minus sign negates modulo the range of unsigned long, as strtoul does.
    return negative ? 0ul - v : v;
}

// sscanf's %d: leading white space, a sign and digits; saturates instead of overflowing.
bool ScanInt(std::string_view s, size_t& i, int& out) {
    while (i < s.size() && (IsWhite(s[i]) || s[i] == '\f' || s[i] == '\v')) ++i;
    size_t p = i;
    bool negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
    const size_t digits = p;
    long long v = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        // Capping at 2^40 keeps the accumulation from overflowing; "999999999999999" is capped,
        // then clamped to 2147483647.
        v = std::min(v * 10 + (s[p] - '0'), 1ll << 40);
        ++p;
    }
    if (p == digits) return false;
    out = int(std::clamp(negative ? -v : v, -(1ll << 31), (1ll << 31) - 1));
    i = p;
    return true;
}

// sscanf's %f: leading white space, then a decimal number.
bool ScanFloat(std::string_view s, size_t& i, float& out) {
    while (i < s.size() && (IsWhite(s[i]) || s[i] == '\f' || s[i] == '\v')) ++i;
    size_t p = i;
    // from_chars takes a '-' but not a '+', so a plus sign is stepped over here.
    if (p < s.size() && s[p] == '+') ++p;
    float v = 0;
    auto [end, ec] = std::from_chars(s.data() + p, s.data() + s.size(), v);
    if (ec == std::errc::invalid_argument) return false;
    out = v; // out of range reads as the saturated value, as strtof gives
    i = size_t(end - s.data());
    return true;
}

uint32_t Pack(int a, int r, int g, int b) {
    return uint32_t(a & 0xFF) << 24 | uint32_t(r & 0xFF) << 16 | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF);
}

// Applies the class rule, then the element's own fill and opacity.
void Style(const SvgDocument& doc, std::string_view tag, SvgShape& shape) {
    // The class value is looked up whole, so class="a b" matches only a rule named "a b".
    if (auto cls = FindSvgAttribute(tag, "class")) {
        if (auto it = doc.styleRules.find(std::string(*cls)); it != doc.styleRules.end()) {
            if (it->second.hasFill) {
                shape.fill = it->second.fill;
                shape.hasFill = true;
            }
            if (it->second.hasOpacity) shape.opacity = it->second.opacity;
        }
    }
    // An explicit fill replaces the class fill; fill="none" or an unknown gradient clears hasFill,
    // so the shape is not drawn.
    if (auto fill = FindSvgAttribute(tag, "fill"); fill && !fill->empty())
        shape.fill = ResolveSvgPaint(doc, *fill, shape.hasFill);
    if (auto opacity = FindSvgAttribute(tag, "opacity"); opacity && !opacity->empty())
        shape.opacity = FiniteOr(*opacity, shape.opacity);
}

bool IsUsableSize(float v) {
    return v > 0 && std::isfinite(v);
}

} // namespace

size_t FindSvgElement(std::string_view text, std::string_view name, size_t from) {
    while (from < text.size()) {
        const size_t lt = text.find('<', from);
        if (lt == std::string_view::npos) return std::string_view::npos;
        if (IsElementAt(text, lt, name)) return lt;
        from = lt + 1;
    }
    return std::string_view::npos;
}

// The first attribute of that name wins; a present but empty value comes back as an empty view,
// not nullopt.
std::optional<std::string_view> FindSvgAttribute(std::string_view tag, std::string_view name) {
    std::optional<std::string_view> found;
    ForEachAttribute(tag, [&](std::string_view n, std::string_view v) {
        if (n != name) return true;
        found = v;
        return false;
    });
    return found;
}

std::string_view FindCssProperty(std::string_view body, std::string_view name) {
    // A match must start the property, after ';', '{', white space or the start of the body, and
    // be followed by ':'. So "opacity" does not match inside "fill-opacity", and "fill" does not
    // match "fill-rule".
    for (size_t at = body.find(name); at != std::string_view::npos; at = body.find(name, at + 1)) {
        if (at > 0) {
            const char before = body[at - 1];
            if (before != ';' && before != '{' && !IsWhite(before)) continue;
        }
        size_t i = at + name.size();
        while (i < body.size() && IsWhite(body[i])) ++i;
        if (i >= body.size() || body[i] != ':') continue;
        ++i;
        while (i < body.size() && IsWhite(body[i])) ++i;
        size_t end = i;
        while (end < body.size() && body[end] != ';' && body[end] != '}') ++end;
        while (end > i && IsWhite(body[end - 1])) --end;
        return body.substr(i, end - i);
    }
    return {};
}

uint32_t ParseSvgColor(std::string_view v, bool& hasColor) {
    // hasColor is false only for empty text and "none"; any other form counts as a colour, and
    // unreadable ones give opaque black.
    hasColor = false;
    if (v.empty()) return 0;
    if (v == "none") return 0;
    hasColor = true;
    // "#FF8000" gives 0xFFFF8000: the six digits with full alpha.
    if (v.size() == 7 && v[0] == '#') return 0xFF000000u | uint32_t(HexNumber(v.substr(1)) & 0xFFFFFF);
    if (v.size() == 4 && v[0] == '#') {
        // Each short digit is doubled, 0xA becoming 0xAA through x 17; a non-hex digit reads as 0.
        auto digit = [&](size_t i) { return std::max(0, HexValue(v[i])) * 17; };
        return Pack(255, digit(1), digit(2), digit(3));
    }
    if (v.starts_with("rgb(")) {
        int c[3];
        size_t i = 4;
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) {
            ok = ScanInt(v, i, c[k]);
            // The comma must follow the number directly, so "rgb(1 ,2,3)" fails and reads as
            // black; the closing parenthesis is not checked.
            if (ok && k < 2) ok = i < v.size() && v[i++] == ',';
        }
        // Each channel is clamped, so an out-of-range value cannot spill into its neighbours.
        if (ok)
            return Pack(255, std::clamp(c[0], 0, 255), std::clamp(c[1], 0, 255), std::clamp(c[2], 0, 255));
        return 0xFF000000u;
    }
    return 0xFF000000u; // names and other forms are not read
}

uint32_t ResolveSvgPaint(const SvgDocument& doc, std::string_view value, bool& hasColor) {
    // A gradient reference resolves to the one colour stored for that id, taken up to ')'; an
    // unknown id gives no fill.
    if (value.starts_with("url(#")) {
        std::string_view id = value.substr(5);
        id = id.substr(0, id.find(')'));
        if (auto it = doc.gradients.find(std::string(id)); it != doc.gradients.end()) {
            hasColor = true;
            return it->second;
        }
        hasColor = false;
        return 0;
    }
    return ParseSvgColor(value, hasColor);
}

// Reads only rules of the form .name { ... }, taking their fill and opacity.
void ParseSvgStyleBlock(std::string_view text, SvgDocument& doc) {
    // Each block is read once, and the search for the next starts after it.
    for (size_t pos = FindSvgElement(text, "style", 0); pos != std::string_view::npos;) {
        // The CSS text starts after the style tag and runs to "</style>", or to the end of the
        // text when there is none.
        const size_t start = TagEnd(text, pos);
        const size_t endTag = text.find("</style>", start);
        const size_t end = endTag == std::string_view::npos ? text.size() : endTag;
        pos = endTag == std::string_view::npos ? endTag : FindSvgElement(text, "style", endTag);
        const std::string_view css = text.substr(start, end - start);
        size_t i = 0;
        while (true) {
            const size_t dot = css.find('.', i);
            if (dot == std::string_view::npos) break;
            // The selector name runs from the '.' to '{' or white space. The search resumes after
            // the closing brace, so dots inside a body are not taken as selectors.
            size_t nameEnd = dot + 1;
            while (nameEnd < css.size() && css[nameEnd] != '{' && !IsWhite(css[nameEnd])) ++nameEnd;
            const size_t open = css.find('{', nameEnd);
            if (open == std::string_view::npos) break;
            const size_t close = css.find('}', open);
            if (close == std::string_view::npos) break;
            const std::string_view name = css.substr(dot + 1, nameEnd - dot - 1);
            const std::string_view body = css.substr(open + 1, close - open - 1);
            SvgStyleRule rule;
            rule.fill = ParseSvgColor(FindCssProperty(body, "fill"), rule.hasFill);
            const std::string_view opacity = FindCssProperty(body, "opacity");
            if (const float v = Atof(opacity); !opacity.empty() && std::isfinite(v)) {
                rule.opacity = v;
                rule.hasOpacity = true;
            }
            // A later rule of the same name replaces the earlier one whole; rules with neither
            // property are dropped.
            if (!name.empty() && (rule.hasFill || rule.hasOpacity)) doc.styleRules[std::string(name)] = rule;
            i = close + 1;
        }
    }
}

void ParseSvgGradients(std::string_view text, SvgDocument& doc) {
    // One pass over the elements: every gradient takes the colour of the first stop after it,
    // so the gradients met since the last stop wait for the next one.
    std::vector<std::string_view> waiting;
    for (size_t lt = text.find('<'); lt != std::string_view::npos; lt = text.find('<', lt + 1)) {
        if (IsElementAt(text, lt, "linearGradient") || IsElementAt(text, lt, "radialGradient")) {
            const std::string_view id = FindSvgAttribute(TagAt(text, lt), "id").value_or("");
            if (!id.empty()) waiting.push_back(id);
        } else if (!waiting.empty() && IsElementAt(text, lt, "stop")) {
            const std::string_view color = FindSvgAttribute(TagAt(text, lt), "stop-color").value_or("");
            bool has;
            const uint32_t argb = ParseSvgColor(color, has);
            // An empty stop-color still releases the waiting gradients, which are then left
            // without a colour. "none" is stored as 0, so a fill using it resolves but draws with
            // alpha 0.
            if (!color.empty())
                for (std::string_view id : waiting) doc.gradients[std::string(id)] = argb;
            waiting.clear();
        }
    }
}

bool ParseSvgDocument(const char* data, size_t length, SvgDocument& doc) {
    // The document is reset first, so a failed parse leaves no stale shapes.
    doc = SvgDocument{};
    if (!data) return false;
    const std::string_view text(data, length);
    // Style rules and gradients must be read before the shapes, whose styling looks them up.
    ParseSvgStyleBlock(text, doc);
    ParseSvgGradients(text, doc);

    const size_t svg = FindSvgElement(text, "svg", 0);
    if (svg == std::string_view::npos) return false;
    const std::string_view svgTag = TagAt(text, svg);
    float w = Atof(FindSvgAttribute(svgTag, "width").value_or(""));
    float h = Atof(FindSvgAttribute(svgTag, "height").value_or(""));
    // viewBox is consulted only when width or height is not positive; its third and fourth numbers
    // fill the missing side. With no usable width and viewBox "0 0 48 32", w becomes 48. Its
    // numbers must be separated by white space: a comma makes the scan fail.
    if (auto viewBox = FindSvgAttribute(svgTag, "viewBox"); viewBox && (!(w > 0) || !(h > 0))) {
        float vb[4];
        size_t i = 0;
        bool all = true;
        for (float& f : vb) all = all && ScanFloat(*viewBox, i, f);
        if (all) {
            if (!(w > 0)) w = vb[2];
            if (!(h > 0)) h = vb[3];
        }
    }
    // Missing, non-positive and non-finite sizes fall back to 24.
    doc.width = IsUsableSize(w) ? w : 24;
    doc.height = IsUsableSize(h) ? h : 24;

    // Shapes are searched only after the svg tag. All paths are collected before all rects, so
    // rects paint over paths whatever their order in the text.
    const size_t body = TagEnd(text, svg);
    for (size_t pos = FindSvgElement(text, "path", body); pos != std::string_view::npos;
         pos = FindSvgElement(text, "path", pos + 1)) {
        const std::string_view tag = TagAt(text, pos);
        const std::string_view d = FindSvgAttribute(tag, "d").value_or("");
        if (d.empty()) continue;
        Ref<CairoPath> path(new CairoPath());
        // A path whose data fails to parse is dropped; the other shapes still draw.
        if (!ParseSvgPathData(d, *path)) continue;
        SvgShape shape{std::move(path)};
        Style(doc, tag, shape);
        doc.shapes.push_back(std::move(shape));
    }
    for (size_t pos = FindSvgElement(text, "rect", body); pos != std::string_view::npos;
         pos = FindSvgElement(text, "rect", pos + 1)) {
        const std::string_view tag = TagAt(text, pos);
        const float x = FiniteOr(FindSvgAttribute(tag, "x").value_or(""), 0);
        const float y = FiniteOr(FindSvgAttribute(tag, "y").value_or(""), 0);
        const float rw = Atof(FindSvgAttribute(tag, "width").value_or(""));
        const float rh = Atof(FindSvgAttribute(tag, "height").value_or(""));
        // Rects need a positive finite width and height; a non-finite x or y reads as 0.
        if (!IsUsableSize(rw) || !IsUsableSize(rh)) continue;
        Ref<CairoPath> path(new CairoPath());
        path->AddRect({x, y, x + rw, y + rh});
        SvgShape shape{std::move(path)};
        Style(doc, tag, shape);
        doc.shapes.push_back(std::move(shape));
    }
    for (size_t pos = FindSvgElement(text, "image", body);
         pos != std::string_view::npos && doc.images.size() < kMaxSvgImages;
         pos = FindSvgElement(text, "image", pos + 1)) {
        const std::string_view tag = TagAt(text, pos);
        std::string_view href;
        ForEachAttribute(tag, [&](std::string_view n, std::string_view v) {
            if (n == "href" || n == "xlink:href") href = v; // the later one wins
            return true;
        });
        const size_t marker = href.find("base64,");
        if (marker == std::string_view::npos) continue;
        SvgImage image;
        image.bytes = DecodeBase64(href.substr(marker + 7));
        if (image.bytes.empty()) continue;
        auto number = [&](const char* name, float fallback) {
            auto v = FindSvgAttribute(tag, name);
            return v ? FiniteOr(*v, fallback) : fallback;
        };
        image.x = number("x", 0);
        image.y = number("y", 0);
        image.width = number("width", doc.width);
        image.height = number("height", doc.height);
        image.opacity = number("opacity", 1);
        doc.images.push_back(std::move(image));
    }
    return !doc.shapes.empty() || !doc.images.empty();
}

// With both sizes requested the picture keeps its aspect and fits inside: a 24 x 24 document asked
// for 48 x 96 gets s = 2 and a 48 x 48 bitmap. With one size, the other follows the scale. With
// none, the document's own size is used at s = 1.
Ref<Bitmap> RenderSvgToBitmap(const char* text, size_t length, float rw, float rh, uint32_t tint,
                              bool useTint) {
    SvgDocument doc;
    if (!ParseSvgDocument(text, length, doc)) return nullptr;
    const double W = doc.width, H = doc.height;
    double s = 1;
    int ow, oh;
    if (rw > 0 && rh > 0) {
        s = std::min(rw / W, rh / H);
        ow = std::max(1, TruncateToInt(s * W));
        oh = std::max(1, TruncateToInt(s * H));
    } else if (rw > 0) {
        s = rw / W;
        ow = TruncateToInt(rw);
        oh = std::max(1, TruncateToInt(s * H));
    } else if (rh > 0) {
        s = rh / H;
        ow = std::max(1, TruncateToInt(s * W));
        oh = TruncateToInt(rh);
    } else {
        ow = TruncateToInt(W);
        oh = TruncateToInt(H);
    }
    // Sizes that truncate to zero or exceed 32767 on a side give no bitmap.
    if (ow < 1 || oh < 1 || ow > kMaxSide || oh > kMaxSide) return nullptr;
    Ref<CairoBitmap> bitmap = CairoBitmap::Create(ow, oh);
    if (!bitmap) return nullptr;

    CairoContextPtr cr(cairo_create(bitmap->Surface()));
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
    // Scaling the context lets shapes and pictures use document units.
    if (s != 1) cairo_scale(cr.get(), s, s);
    for (const SvgShape& shape : doc.shapes) {
        if (!shape.hasFill) continue;
        // A tint replaces both the colour and its alpha; the shape's opacity then scales the
        // alpha, so alpha 255 at opacity 0.5 becomes 127.
        const uint32_t rgb = useTint ? tint : shape.fill;
        const double baseAlpha = double(useTint ? tint >> 24 : shape.fill >> 24);
        const int alpha = std::clamp(TruncateToInt(baseAlpha * shape.opacity), 0, 255);
        cairo_set_source_rgba(cr.get(), ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                              (rgb & 0xFF) / 255.0, alpha / 255.0);
        cairo_new_path(cr.get());
        shape.path->Replay(cr.get());
        cairo_fill(cr.get());
    }
    // The pictures together may declare as many pixels as one picture file shown alone, so
    // that the most they cost is what one such file costs.
    int64_t pixelBudget = kMaxDeclaredPixels;
    for (const SvgImage& image : doc.images) {
        if (!(image.width > 0) || !(image.height > 0)) continue;
        // Decoded at the size it is drawn, at most the bitmap's, however large the picture.
        const auto side = [&](float drawn, int most) {
            // For a picture 100 units wide at s = 0.5 in a 32-pixel-wide bitmap, ceil(50) = 50 is
            // clamped to 32.
            return std::clamp(TruncateToInt(std::ceil(drawn * s)), 1, most);
        };
        const std::string_view bytes(reinterpret_cast<const char*>(image.bytes.data()), image.bytes.size());
        BoundedPixels decoded =
            DecodePixelsToFit(bytes, side(image.width, ow), side(image.height, oh), pixelBudget);
        const int64_t declared = int64_t(decoded.width) * decoded.height;
        // A picture whose declared size exceeds what is left does not reduce the budget.
        if (declared <= pixelBudget) pixelBudget -= declared;
        if (decoded.pixels.empty()) continue;
        // The surface borrows decoded's buffer; it is declared later, so it is destroyed first,
        // before the buffer goes away.
        CairoSurfacePtr surface(cairo_image_surface_create_for_data(
            decoded.pixels.data(), CAIRO_FORMAT_ARGB32, decoded.pixelWidth, decoded.pixelHeight,
            decoded.pixelWidth * 4));
        cairo_save(cr.get());
        cairo_rectangle(cr.get(), image.x, image.y, image.width, image.height);
        cairo_clip(cr.get());
        cairo_translate(cr.get(), image.x, image.y);
        // Maps the decoded pixels onto the drawn width and height, whatever size they were decoded
        // at.
        cairo_scale(cr.get(), image.width / decoded.pixelWidth, image.height / decoded.pixelHeight);
        cairo_set_source_surface(cr.get(), surface.get(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_BILINEAR);
        // Padding the edges keeps bilinear sampling from blending transparent pixels into the
        // picture's border.
        cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
        cairo_paint_with_alpha(cr.get(), std::clamp(double(image.opacity), 0.0, 1.0));
        cairo_restore(cr.get());
    }
    // The context is dropped and the surface flushed before returning, so pending drawing reaches
    // the bitmap's memory.
    cr.reset();
    cairo_surface_flush(bitmap->Surface());
    return bitmap;
}

} // namespace duic
