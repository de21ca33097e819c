#pragma once

#include "duic/render/Types.h"

#include <cstdint>
#include <string_view>

// How the view draws each file category: the row carries the category position, this table
// gives its English name (what the category placement matches), its colour, the alpha of the
// tile behind its icon and the message key that names it under the detail pane's icon.
struct CategoryInfo {
    std::u16string_view englishName;
    uint32_t color; // 0xRRGGBB
    uint8_t tileAlpha;
    const char* key;
};

inline constexpr int kCategoryRows = 8;
inline constexpr CategoryInfo CategoryTable[kCategoryRows] = {
    {u"Images", 0x7C3AED, 31, "cat_images"},   {u"Documents", 0x2563EB, 31, "cat_documents"},
    {u"Code", 0x0D9488, 33, "cat_code"},       {u"Videos", 0xDB2777, 31, "cat_videos"},
    {u"Audio", 0xEA580C, 33, "cat_audio"},     {u"Archives", 0xCA8A04, 36, "cat_archives"},
    {u"Folders", 0x64748B, 36, "cat_folders"}, {u"Other", 0x64748B, 31, "cat_other"},
};

// Category positions the painters treat specially.
enum CategoryPosition : int {
    CategoryImages = 0,
    CategoryDocuments = 1,
    CategoryCode = 2,
    CategoryVideos = 3,
    CategoryAudio = 4,
    CategoryArchives = 5,
    CategoryFolders = 6,
    CategoryOther = 7,
};

// Any number above the last row is drawn as Other.
constexpr int ClampCategory(int category) {
    return category < 0 || category >= kCategoryRows ? CategoryOther : category;
}
constexpr const CategoryInfo& CategoryAt(int category) {
    return CategoryTable[ClampCategory(category)];
}
// The colour opaque (glyphs, badges) and at the tile alpha (the tile behind an icon).
constexpr duic::Color CategoryColor(int category) {
    return duic::Color::Hex(CategoryAt(category).color);
}
constexpr duic::Color CategoryTileColor(int category) {
    return duic::Color::Hex(CategoryAt(category).color, CategoryAt(category).tileAlpha);
}
