#pragma once

#include "duic/render/Types.h"
#include "engine/QhvEngine.h"

#include <cstdint>
#include <span>
#include <string>

// Every region of the result view as rectangles in the view's own logical units. Nothing
// stores them: painters, mouse handlers, the cursor query, the tooltip and the search box
// placement each compute a fresh ViewLayout, so all of them always agree. Regions that the
// state does not call for stay all zero, which no point is inside.
struct ViewLayout {
    duic::RectF bounds;
    duic::RectF titleBar;
    duic::RectF searchRow;
    duic::RectF chipRow;
    duic::RectF header;
    duic::RectF list;
    duic::RectF previewPane;
    duic::RectF previewHeader;
    duic::RectF previewBody;
    duic::RectF statusBar;
    duic::RectF searchFrame;
    duic::RectF driveSelector;
    duic::RectF clearButton;
    duic::RectF searchBox;
    duic::RectF messageButton;
    duic::RectF feedbackButton;
    duic::RectF themeButton;
    duic::RectF settingsButton;
    duic::RectF minimizeButton;
    duic::RectF maximizeButton;
    duic::RectF closeButton;
    duic::RectF previewToggle;
    duic::RectF showPreviewLink;
};

// The title-bar buttons as the hover state, the painter and the click handler number them.
enum TitleButton : int {
    TitleButtonNone = -1,
    TitleButtonTheme = 0,
    TitleButtonSettings = 1,
    TitleButtonMinimize = 2,
    TitleButtonMaximize = 3, // maximize or restore
    TitleButtonClose = 4,
    TitleButtonMessage = 5,
    TitleButtonFeedback = 6,
};

inline constexpr float kTitleBarHeight = 46;
inline constexpr float kPreviewWidth = 360;
inline constexpr float kStatusBarHeight = 32;
inline constexpr float kRowHeight = 40;
// Nominal sizes of the text-width estimates the layout depends on.
inline constexpr float kDriveTextSize = 12.5f;
inline constexpr float kShowPreviewTextSize = 11.5f;
// The most text room the drive selector takes, by the estimate: about 35 characters.
inline constexpr float kMaxDriveTextWidth = 240;

// The view state the layout depends on.
struct LayoutState {
    float width = 0;  // the view's bounds, right minus left
    float height = 0; // bottom minus top
    bool previewVisible = true;
    int32_t selectedDrive = -1;
    std::span<const VolumeInfo> drives;
    bool queryEmpty = true;
};

// Fills every field of the layout from the state and returns it.
ViewLayout& ComputeLayout(ViewLayout& layout, const LayoutState& state);

// The drive selector's text: Tr("all_disks") unless selectedDrive names one of the drives,
// else that drive's display name.
std::u16string DriveText(int32_t selectedDrive, std::span<const VolumeInfo> drives);

// Left and top inclusive, right and bottom exclusive; an empty rectangle holds no point.
constexpr bool RectContains(const duic::RectF& r, duic::PointF p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The title-bar button under the point, or TitleButtonNone.
int HitTestTitleButton(duic::PointF point, const ViewLayout& layout);

// Window-drag area: the title bar left of the feedback button, with a 2-unit gap.
bool IsCaptionArea(duic::PointF point, const ViewLayout& layout);

// Top of the row at a position of the visible list, in view coordinates.
constexpr float RowTop(const ViewLayout& layout, int position, float scroll) {
    return layout.list.top + kRowHeight * static_cast<float>(position) - scroll;
}

// The visible position of the row under y, or -1 when y is above the first row or below the
// last.
int RowAtY(float y, const ViewLayout& layout, float scroll, int visibleCount);
