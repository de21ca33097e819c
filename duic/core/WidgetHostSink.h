#pragma once

#include "duic/render/Types.h"

namespace duic {

class Widget;

// What a widget tree sees of the host that joins it to a window.
class IWidgetHostSink {
public:
    virtual ~IWidgetHostSink() = default;
    virtual void RequestRepaint() = 0;
    // In window units (logical).
    virtual void InvalidateRect(const RectF& rect) = 0;
    // Called by every widget's destructor, so the host drops each reference to it.
    virtual void OnWidgetRemoved(Widget* widget) = 0;
    virtual float GetScale() = 0;
};

} // namespace duic
