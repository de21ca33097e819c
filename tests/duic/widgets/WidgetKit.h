#pragma once

#include "duic/core/Theme.h"
#include "duic/render/RenderDevice.h"
#include "tests/duic/render/RenderTestUtil.h"
#include "tests/support/RecordingCanvas.h"

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// What the widget tests share: the device, a font, the palette of one scope, hooks and
// the recorded drawing of one kind.
namespace duic {

inline std::ostream& operator<<(std::ostream& os, const RectF& r) {
    return os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace widget_kit {

using testing_support::RecordingCanvas;
using Drawn = RecordingCanvas::Drawn;

using test::Device;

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

} // namespace widget_kit
} // namespace duic
