#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace duic {

// A row of square star cells; value stars are filled. While the pointer is over a star the
// row shows the rating a click there would give; clicking the last filled star clears the
// rating. Not focusable, no keys.
class FxRater : public Widget {
public:
    // More stars than any rating scale; the count is held here so that a huge "count"
    // cannot stall painting.
    static constexpr int32_t kMaxCount = 100;

    explicit FxRater(Ref<Font> starFont);
    ~FxRater() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;
    void OnMouseLeave() override;
    void OnMouseMove(PointF local) override;
    void OnMouseDown(PointF local, MouseButton button) override;

    void SetOnChange(std::function<void(int)> fn) { onChange = std::move(fn); }
    // The side of a star cell: min(width / count, height); count below 2 counts as 1.
    float CellSize() const;
    // The star under x, or -1.
    int StarAt(float x) const;

    Ref<Font> font;
    int32_t count = 5;
    int32_t value = 0;
    int32_t hoverIndex = -1;
    std::function<void(int)> onChange;
};

} // namespace duic
