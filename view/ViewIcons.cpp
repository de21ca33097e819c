/*
 * Renders SVG icon files through the render device and keeps the bitmaps, and also reads the
 * canvas pixel scale and places a bitmap on whole device pixels. LoadSvgIcon keeps one Entry for
 * each pair of name and ARGB tint; the file, folder and disk icons each have a fixed Entry. An
 * Entry keeps the size of its first request, and for the fixed icons also its tint, and renders
 * again when the scale changes. SetDirectory clears every entry, so the next requests render from
 * the new folder.
 */
#include "view/ViewIcons.h"

#include "platform/Executable.h"

#include <cmath>

float PixelScale(duic::ICanvas& canvas) {
    const float s = std::fabs(canvas.GetMatrix().m[0]);
    // m[0] is the x scale of the canvas matrix; fabs also accepts a mirrored one. NaN, infinity
    // and values outside 0.25–16 fall back to 1.
    return std::isfinite(s) && s >= 0.25f && s <= 16.0f ? s : 1.0f;
}

void DrawBitmapCentered(duic::ICanvas& canvas, const duic::Bitmap* bitmap, float scale,
                        const duic::RectF& target) {
    if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return;
    const float pw = static_cast<float>(bitmap->Width()), ph = static_cast<float>(bitmap->Height());
    // A 48-pixel bitmap at scale 2 is drawn 24 units wide.
    const float w = pw / scale, h = ph / scale;
    float left = (target.left + target.right - w) / 2;
    float top = (target.top + target.bottom - h) / 2;
    // Whole device pixels: a bitmap made for this scale is then copied, not resampled.
    const duic::Matrix3 m = canvas.GetMatrix();
    // Snaps only for a positive scale-and-translate matrix: the corner is mapped to device space,
    // rounded and mapped back. At scale 1.5 with no translation, left 10.1 maps to 15.15, rounds
    // to 15 and becomes 10.0.
    if (m.m[0] > 0 && m.m[4] > 0 && m.m[1] == 0 && m.m[3] == 0) {
        left = (std::round(left * m.m[0] + m.m[2]) - m.m[2]) / m.m[0];
        top = (std::round(top * m.m[4] + m.m[5]) - m.m[5]) / m.m[4];
    }
    canvas.DrawBitmap(bitmap, {left, top, left + w, top + h}, {0, 0, pw, ph}, duic::Paint{});
}

ViewIcons::ViewIcons(duic::IRenderDevice* device, std::string directory)
    : m_device(device), m_directory(std::move(directory)) {}

void ViewIcons::SetDirectory(std::string directory) {
    m_directory = std::move(directory);
    m_svgIconCache.clear();
    m_fileIcon = {};
    m_folderIcon = {};
    m_diskIcon = {};
}

duic::Ref<duic::Bitmap> ViewIcons::Render(const char* name, float size, duic::Color tint, bool useTint,
                                          float scale) const {
    if (!m_device || size <= 0) return nullptr;
    const std::string path = m_directory + name + ".svg";
    // 16 units at scale 1.25 gives 20 pixels in each direction.
    const float pixels = std::round(size * scale);
    return m_device->LoadSvgFile(path.c_str(), pixels, pixels, tint, useTint);
}

const duic::Bitmap* ViewIcons::LoadSvgIcon(const char* name, float size, duic::Color tint, float scale) {
    // The first lookup inserts a default Entry with scale 0, which the next line treats as a first
    // use.
    Entry& entry = m_svgIconCache[{name, tint.Argb()}];
    if (entry.scale == 0) entry.size = size;
    // A null bitmap is rendered again at every call, even at the same scale.
    if (!entry.bitmap || entry.scale != scale) {
        entry.bitmap = Render(name, entry.size, tint, true, scale);
        entry.scale = scale;
    }
    return entry.bitmap.get();
}

const duic::Bitmap* ViewIcons::Single(Entry& entry, const char* name, float size, duic::Color tint,
                                      bool useTint, float scale) {
    if (entry.scale == 0) {
        entry.size = size;
        entry.tint = tint;
        entry.useTint = useTint;
    }
    // Entry.scale is updated even when the render fails, so a failed fixed icon is tried again
    // only after a scale change.
    if (entry.scale != scale) {
        entry.bitmap = Render(name, entry.size, entry.tint, entry.useTint, scale);
        entry.scale = scale;
    }
    return entry.bitmap.get();
}

const duic::Bitmap* ViewIcons::FileIcon(float size, float scale) {
    // Passes useTint false, so the file keeps its own colours and the default tint is ignored.
    return Single(m_fileIcon, "file", size, {}, false, scale);
}

const duic::Bitmap* ViewIcons::FolderIcon(float size, duic::Color tint, float scale) {
    return Single(m_folderIcon, "folder", size, tint, true, scale);
}

const duic::Bitmap* ViewIcons::DiskIcon(float size, duic::Color tint, float scale) {
    return Single(m_diskIcon, "disk", size, tint, true, scale);
}

std::string DefaultIconDirectory() {
    const std::string root = platform::DataRoot();
    // An empty data root gives a relative path, which is resolved against the working directory.
    return (root.empty() ? std::string("ui/image/") : root + "/ui/image/");
}
