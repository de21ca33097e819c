#pragma once

#include "duic/render/RefCounted.h"
#include "duic/render/RenderDevice.h"
#include "duic/render/Resources.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct _GdkPixbuf GdkPixbuf;

// Loads the first of the icon names that the desktop's icon theme holds, at a size in
// pixels; returns a new reference, or null. Installed by the program: the icon theme lives
// with the windowing toolkit, which this layer does not use.
using ThemedIconLookup = std::function<GdkPixbuf*(const std::vector<std::string>& names, int pixelSize)>;

// The desktop's icons for file types, as the detail pane shows them. A file's type is its
// content type guessed from the name alone, so the disk is never touched; a folder has the
// folder type. Icons are looked up once per type and size and kept, a type the theme has no
// icon for included, so painting never asks the theme again. UI thread only.
class FileTypeIcons {
public:
    ThemedIconLookup lookup;

    // Null without a lookup or when the theme has no icon for the type.
    const duic::Bitmap* Get(duic::IRenderDevice* device, std::u16string_view name, bool isFolder,
                            int pixelSize);
    size_t cachedCount() const { return m_icons.size(); }

    static std::string ContentTypeOf(std::u16string_view name, bool isFolder);
    // The icon names of a content type, most specific first.
    static std::vector<std::string> IconNamesOf(const std::string& contentType);

private:
    std::map<std::pair<std::string, int>, duic::Ref<duic::Bitmap>> m_icons;
};

// A copy of the pixbuf's pixels as a bitmap of the device (premultiplied); null when the
// pixbuf is not 8-bit RGB or RGBA.
duic::Ref<duic::Bitmap> BitmapFromPixbuf(duic::IRenderDevice* device, const GdkPixbuf* pixbuf);
