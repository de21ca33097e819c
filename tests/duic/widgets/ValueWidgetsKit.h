#pragma once

#include "duic/core/Theme.h"
#include "duic/render/RenderDevice.h"
#include "tests/support/RecordingCanvas.h"

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// What the tests of the value widgets (tabs, progress, sliders, pickers, spin edit) share.
namespace duic {

// For failure messages (found by argument-dependent lookup).
inline void PrintTo(const Color& c, std::ostream* os) {
    *os << "argb(" << int(c.a) << "," << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}
inline void PrintTo(const RectF& r, std::ostream* os) {
    *os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace value_kit {

using testing_support::RecordingCanvas;
using Drawn = RecordingCanvas::Drawn;

inline IRenderDevice& Device() {
    static std::unique_ptr<IRenderDevice> device = CreateCairoRenderDevice();
    return *device;
}

inline Ref<Font> TestFont() {
    return Device().CreateFont(FontDesc{u"Sans", 12, false, false, false, false});
}

// The light or dark palette for one scope.
struct PaletteScope {
    explicit PaletteScope(bool dark) {
        saved = GetTheme();
        ThemePalette p;
        if (dark)
            DarkThemePalette(p);
        else
            DefaultThemePalette(p);
        SetThemePalette(p);
    }
    ~PaletteScope() { SetThemePalette(saved); }
    ThemePalette saved;
};

// Installs a process-wide hook for one scope and puts back what it held.
template <class Fn> struct HookScope {
    HookScope(Fn& hook, Fn replacement) : slot(hook), saved(std::exchange(hook, std::move(replacement))) {}
    ~HookScope() { slot = std::move(saved); }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;
    Fn& slot;
    Fn saved;
};

inline std::vector<Drawn> Kind(const RecordingCanvas& canvas, const std::string& kind) {
    std::vector<Drawn> out;
    for (const Drawn& d : canvas.drawn)
        if (d.kind == kind) out.push_back(d);
    return out;
}

} // namespace value_kit
} // namespace duic
