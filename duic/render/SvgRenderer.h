#pragma once

#include "duic/render/CairoPath.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The icon reader: a text scanner (not XML) for a fixed SVG subset of paths, rectangles,
// embedded images, single-class style rules and flat gradient colours. The viewBox sizes the
// document only; transforms, strokes and other elements are ignored.
namespace duic {

struct SvgShape {
    Ref<CairoPath> path;        // winding fill
    uint32_t fill = 0xFF000000; // 0xAARRGGBB
    bool hasFill = false;
    float opacity = 1;
};

struct SvgStyleRule {
    uint32_t fill = 0xFF000000;
    bool hasFill = false;
    float opacity = 1;
    bool hasOpacity = false;
};

struct SvgImage {
    float x = 0, y = 0, width = 0, height = 0, opacity = 1;
    std::vector<uint8_t> bytes;
};

// Embedded pictures after this many are not read: each may cost as much as a picture file
// shown in the preview.
inline constexpr size_t kMaxSvgImages = 8;

struct SvgDocument {
    float width = 24;
    float height = 24;
    std::vector<SvgShape> shapes; // all paths, then all rectangles
    std::unordered_map<std::string, SvgStyleRule> styleRules;
    std::unordered_map<std::string, uint32_t> gradients; // id to the first stop's colour
    std::vector<SvgImage> images;
};

// True when at least one shape or image was read.
bool ParseSvgDocument(const char* text, size_t length, SvgDocument& out);
void ParseSvgStyleBlock(std::string_view text, SvgDocument& doc);
void ParseSvgGradients(std::string_view text, SvgDocument& doc);
// "#rgb", "#rrggbb", "rgb(r,g,b)" (clamped to 0..255) and "none"; anything else is opaque
// black. hasColor is false for the empty text and "none".
uint32_t ParseSvgColor(std::string_view value, bool& hasColor);
// A "url(#id)" gradient reference or a colour.
uint32_t ResolveSvgPaint(const SvgDocument& doc, std::string_view value, bool& hasColor);

// Position of the next element named name at or after from ("<name" followed by white space,
// "/" or ">"), or npos.
size_t FindSvgElement(std::string_view text, std::string_view name, size_t from);
// The value of an attribute within one tag (from the element name to its ">"); nullopt when
// absent. Of repeated attributes the first one counts.
std::optional<std::string_view> FindSvgAttribute(std::string_view tag, std::string_view name);
// The value of a property in a CSS rule body; empty when absent.
std::string_view FindCssProperty(std::string_view body, std::string_view name);

// Renders the document scaled to fit the requested size, keeping its aspect ratio (a side of
// 0 or below is free). With useTint every shape takes the tint's colour; images are never
// tinted, and are decoded no larger than they are drawn (as DecodePixelsToFit bounds them);
// a picture is not decoded once those before it declared kMaxDeclaredPixels in all. Null when nothing was
// read, the size exceeds 32767 or the surface cannot be made.
Ref<Bitmap> RenderSvgToBitmap(const char* text, size_t length, float width, float height, uint32_t tintArgb,
                              bool useTint);

} // namespace duic
