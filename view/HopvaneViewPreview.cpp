// The preview pane's content: which kind the focused result gets, and showing or hiding
// the pane.
#include "config/Language.h"
#include "duic/core/WidgetHostSink.h"
#include "duic/widgets/FxPreviewHost.h"
#include "duic/widgets/PreviewFiles.h"
#include "platform/PathCodec.h"
#include "view/HopvaneView.h"
#include "view/PreviewReaders.h"

#include <mutex>

namespace {

// Pictures are decoded no wider than the pane's box can draw them, and no taller than a
// tall screen: a large picture costs a small bitmap.
constexpr float kPreviewPictureWidth = kPreviewWidth - 52;
constexpr int32_t kPreviewPictureMaxHeight = 2048;

} // namespace

void HopvaneView::ClearPreview() {
    preview = PreviewState{};
    detailScroll.offset = 0;
    if (m_previewHost) m_previewHost->SetVisible(false); // also unloads its file
}

void HopvaneView::UpdatePreview() {
    bool hasFocus = false;
    bool isFolder = false;
    std::u16string fullPath;
    {
        std::lock_guard lock(m_model->rowMutex());
        m_previewTouches = m_model->focusTouches();
        const int32_t row = m_model->ListedFocusedRow();
        if (row >= 0) {
            hasFocus = true;
            isFolder = m_model->store().rows[row].isDirectory != 0;
            fullPath = m_model->GetFullPath(static_cast<uint32_t>(row));
        }
    }
    ClearPreview();
    if (!hasFocus) return;
    if (isFolder) {
        preview.ready = true;
        preview.message = Tr("type_folder");
    } else if (duic::IsImagePreviewExtension(fullPath)) {
        PreviewImage(fullPath, preview);
    } else if (duic::IsTextPreviewExtension(fullPath)) {
        PreviewText(fullPath, preview);
    } else if (m_previewHost) {
        m_previewHost->Clear();
        m_previewHost->SetFile(fullPath);
        if (m_previewHost->shown) {
            m_previewHost->SetVisible(m_previewVisible);
            preview.isNative = true;
            preview.ready = true;
            preview.message = Tr("preview_native");
        }
    }
}

void HopvaneView::RefreshPreviewIfTouched() {
    {
        std::lock_guard lock(m_model->rowMutex());
        if (m_model->focusTouches() == m_previewTouches) return;
        // A hidden pane reads nothing now: showing it makes the preview anew.
        if (!m_previewVisible) {
            m_previewTouches = m_model->focusTouches();
            return;
        }
    }
    // The same file read again keeps its place in the pane.
    const float offset = detailScroll.offset;
    UpdatePreview();
    detailScroll.offset = offset;
}

void HopvaneView::TogglePreview() {
    m_previewVisible = !m_previewVisible;
    if (!m_previewVisible) {
        if (m_previewHost) m_previewHost->SetVisible(false);
    } else {
        UpdatePreview();
    }
    Invalidate();
}

void HopvaneView::PreviewImage(const std::u16string& fullPath, PreviewState& record) {
    const float scale = host && host->GetScale() > 0 ? host->GetScale() : 1.0f;
    PreviewImageFile(m_device, platform::WideToPath(fullPath), int32_t(kPreviewPictureWidth * scale),
                     kPreviewPictureMaxHeight, record);
}

void HopvaneView::PreviewText(const std::u16string& fullPath, PreviewState& record) {
    PreviewTextFile(platform::WideToPath(fullPath), record);
}
