#pragma once

#include "duic/render/Canvas.h"
#include "duic/render/RefCounted.h"
#include "duic/render/RenderDevice.h"
#include "duic/render/Resources.h"
#include "duic/render/Types.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

// The device pixels per view unit the canvas currently draws at (1 at 96 dpi).
float PixelScale(duic::ICanvas& canvas);

// Draws a bitmap rendered for the pixel scale at its own size (its pixels divided by the
// scale), centred in the target and snapped to whole device pixels so it stays sharp.
void DrawBitmapCentered(duic::ICanvas& canvas, const duic::Bitmap* bitmap, float scale,
                        const duic::RectF& target);

// The view's SVG icon files (ui/image/<name>.svg), rendered at the canvas's pixel scale.
// Icons are made on first use and kept for the life of the view; a change of pixel scale
// renders them again at the same size in units. UI thread only.
class ViewIcons {
public:
    ViewIcons(duic::IRenderDevice* device, std::string directory);

    // The folder that holds the files, with a trailing '/'. Setting it drops every icon.
    void SetDirectory(std::string directory);
    const std::string& directory() const { return m_directory; }

    // The file rendered at size units with the tint replacing every shape's colour (its
    // alpha scaling theirs); null when it cannot be rendered. Cached by name and tint: the
    // first size asked for is the one kept. A file that could not be rendered is tried again
    // at the next call.
    const duic::Bitmap* LoadSvgIcon(const char* name, float size, duic::Color tint, float scale);

    // "file.svg" in its own colours, "folder.svg" and "disk.svg" in the tint of their first
    // use: each made once at the size of its first use and reused from then on, even when
    // a later call asks for another size or tint. Null when the file cannot be rendered.
    const duic::Bitmap* FileIcon(float size, float scale);
    const duic::Bitmap* FolderIcon(float size, duic::Color tint, float scale);
    const duic::Bitmap* DiskIcon(float size, duic::Color tint, float scale);

private:
    struct Entry {
        duic::Ref<duic::Bitmap> bitmap;
        float size = 0;
        float scale = 0; // 0: not tried yet
        duic::Color tint;
        bool useTint = false;
    };

    duic::Ref<duic::Bitmap> Render(const char* name, float size, duic::Color tint, bool useTint,
                                   float scale) const;
    const duic::Bitmap* Single(Entry& entry, const char* name, float size, duic::Color tint, bool useTint,
                               float scale);

    duic::IRenderDevice* m_device;
    std::string m_directory;
    std::map<std::pair<std::string, uint32_t>, Entry> m_svgIconCache;
    Entry m_fileIcon;
    Entry m_folderIcon;
    Entry m_diskIcon;
};

// The icon folder of an installation or a build tree: <data root>/ui/image/.
std::string DefaultIconDirectory();
