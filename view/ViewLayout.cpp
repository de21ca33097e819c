#include "view/ViewLayout.h"

#include "config/Language.h"
#include "view/TextFormats.h"

#include <algorithm>

using duic::RectF;

std::u16string DriveText(int32_t selectedDrive, std::span<const VolumeInfo> drives) {
    if (selectedDrive < 0 || static_cast<size_t>(selectedDrive) >= drives.size()) return Tr("all_disks");
    return drives[static_cast<size_t>(selectedDrive)].displayName;
}

ViewLayout& ComputeLayout(ViewLayout& layout, const LayoutState& state) {
    layout = ViewLayout{};
    const float w = state.width;
    const float h = state.height;
    const float p = state.previewVisible ? kPreviewWidth : 0;

    layout.bounds = {0, 0, w, h};
    layout.titleBar = {0, 0, w, kTitleBarHeight};
    layout.searchRow = {0, 46, w, 120};
    layout.chipRow = {0, 120, w, 166};
    layout.header = {0, 166, w - p, 204};
    layout.list = {0, 204, w - p, h - kStatusBarHeight};
    if (state.previewVisible) {
        layout.previewPane = {w - kPreviewWidth, 166, w, h - kStatusBarHeight};
        layout.previewHeader = {w - kPreviewWidth, 166, w, 214};
        layout.previewBody = {w - kPreviewWidth, 214, w, h - kStatusBarHeight};
    }
    layout.statusBar = {0, h - kStatusBarHeight, w, h};

    layout.searchFrame = {18, 62, w - 18, 106};
    // 52 leaves room for the inset, the disk icon and the chevron the scope painter draws. A
    // long drive name must not push the search box out of the frame: the selector takes at
    // most a third of the frame, and the painter ends a longer name in "…".
    const float driveRoom = std::clamp(layout.searchFrame.Width() / 3 - 52, 0.0f, kMaxDriveTextWidth);
    const float driveWidth =
        std::min(ApproxTextWidth(DriveText(state.selectedDrive, state.drives), kDriveTextSize), driveRoom);
    layout.driveSelector = {32, 69, 32 + driveWidth + 52, 99};
    layout.clearButton = {w - 50, 72, w - 26, 96};
    // A non-empty query makes room for the clear button.
    const float boxRight = state.queryEmpty ? w - 30 : layout.clearButton.left - 6;
    layout.searchBox = {layout.driveSelector.right + 19, 68, boxRight, 100};

    layout.messageButton = {w - 213, 8, w - 179, 38};
    layout.feedbackButton = {w - 247, 8, w - 213, 38};
    layout.themeButton = {w - 179, 8, w - 145, 38};
    layout.settingsButton = {w - 145, 8, w - 111, 38};
    layout.minimizeButton = {w - 98, 8, w - 68, 38};
    layout.maximizeButton = {w - 68, 8, w - 38, 38};
    layout.closeButton = {w - 38, 8, w - 8, 38};

    if (state.previewVisible) {
        layout.previewToggle = {w - 38, 176, w - 10, 204};
    } else {
        const float linkWidth = ApproxTextWidth(Tr("show_preview"), kShowPreviewTextSize) + 4;
        layout.showPreviewLink = {w - 16 - linkWidth, h - kStatusBarHeight, w - 16, h};
    }
    return layout;
}

int HitTestTitleButton(duic::PointF point, const ViewLayout& layout) {
    const RectF* const buttons[] = {
        &layout.themeButton, &layout.settingsButton, &layout.minimizeButton, &layout.maximizeButton,
        &layout.closeButton, &layout.messageButton,  &layout.feedbackButton,
    };
    for (int i = 0; i < static_cast<int>(std::size(buttons)); ++i)
        if (RectContains(*buttons[i], point)) return i;
    return TitleButtonNone;
}

bool IsCaptionArea(duic::PointF point, const ViewLayout& layout) {
    return point.y >= 0 && point.y < kTitleBarHeight && point.x < layout.feedbackButton.left - 2;
}

int RowAtY(float y, const ViewLayout& layout, float scroll, int visibleCount) {
    const double offset = (double(y) - layout.list.top + scroll) / kRowHeight;
    // Compared before converting, so neither a point above the list nor a huge offset can
    // become a valid position.
    if (!(offset >= 0) || offset >= visibleCount) return -1;
    return static_cast<int>(offset);
}
