#include "view/HopvaneView.h"

#include "config/DriveRoot.h"
#include "config/Language.h"
#include "config/Settings.h"
#include "duic/core/Theme.h"
#include "duic/widgets/FxEdit.h"
#include "duic/widgets/FxPreviewHost.h"
#include "view/AppIcon.h"
#include "view/ShellActions.h"

#include <cstdio>

namespace {

duic::Ref<duic::Bitmap> LoadAppIcon(duic::IRenderDevice* device) {
    if (!device) return nullptr;
    const std::string file = FindAppIconFile(48);
    if (file.empty()) return nullptr;
    std::string bytes;
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
        char buf[8192];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
    }
    if (bytes.empty()) return nullptr;
    return device->DecodeImage(bytes.data(), bytes.size());
}

} // namespace

HopvaneView::HopvaneView(duic::IRenderDevice* device, duic::Ref<duic::Font> font,
                         std::shared_ptr<QhvEngine> engine, const std::u16string& savedDrive,
                         ResultModel::Options options)
    : m_device(device), m_font(std::move(font)), m_engine(engine),
      m_lightPalette(MakeLightSecondaryPalette()), m_darkPalette(MakeDarkSecondaryPalette()),
      m_icons(device, DefaultIconDirectory()) {
    focusable = true;

    duic::ThemePalette palette;
    if (GetSettings().theme != 0)
        duic::DarkThemePalette(palette);
    else
        duic::DefaultThemePalette(palette);
    duic::SetThemePalette(palette);

    m_appIcon = LoadAppIcon(m_device);

    // The model copies the engine's volumes; the drive list never changes afterwards.
    m_model = std::make_unique<ResultModel>(std::move(engine), -1, options);
    if (!savedDrive.empty()) {
        std::vector<std::u16string> paths;
        for (const VolumeInfo& v : m_model->drives()) paths.push_back(v.path);
        m_model->SetSelectedDrive(IndexOfNormalizedPath(paths, savedDrive));
    }

    CreateChildren();

    m_model->onInvalidate = [this] {
        if (m_repaintPending.exchange(true)) return;
        std::lock_guard lock(m_posterMutex);
        if (m_repaintPoster) m_repaintPoster();
        // Without a poster the request stays pending and SetRepaintPoster sends it.
    };
    // Installs the change callback, starts the worker and requests the first load. A thread
    // that cannot be started throws std::system_error out of here; the model's destructor
    // has then cleared the callback again.
    m_model->Start();
}

HopvaneView::~HopvaneView() {
    // The actions hold the model.
    m_actions.reset();
    // The model clears the engine's change callback first, then stops the engine's search
    // and joins the worker, so neither a change nor a repaint request outlives the view.
    m_model.reset();
}

void HopvaneView::CreateChildren() {
    auto edit = std::make_unique<duic::FxEdit>(MakeFont(m_device, 0, false));
    edit->focusable = true;
    edit->borderLess = true;
    edit->SetPlaceholder(Tr("search_placeholder"));
    edit->SetAttribute("padding", "0");
    edit->onChange = [this](const std::u16string& text) { OnQueryChanged(text); };
    edit->SetOnSubmit([this](const std::u16string&) { OnQuerySubmitted(); });
    m_searchEdit = static_cast<duic::FxEdit*>(AddChild(std::move(edit)));

    auto previewHost = std::make_unique<duic::FxPreviewHost>();
    previewHost->SetVisible(false);
    m_previewHost = static_cast<duic::FxPreviewHost*>(AddChild(std::move(previewHost)));
}

void HopvaneView::SetWindowCallbacks(std::function<void()> minimize, std::function<void()> toggleMaximize,
                                     std::function<void()> close, std::function<bool()> maximized) {
    onMinimize = std::move(minimize);
    onToggleMaximize = std::move(toggleMaximize);
    onClose = std::move(close);
    isMaximized = std::move(maximized);
}

void HopvaneView::SetRepaintPoster(std::function<void()> poster) {
    std::lock_guard lock(m_posterMutex);
    m_repaintPoster = std::move(poster);
    if (m_repaintPoster && m_repaintPending.load()) m_repaintPoster();
}

void HopvaneView::OnWorkerRepaint() {
    m_repaintPending = false;
    RefreshPreviewIfTouched();
    Invalidate();
}

void HopvaneView::OnQueryChanged(const std::u16string& text) {
    // The model takes the text under the row mutex and asks the worker to refilter.
    m_model->OnQueryChanged(text);
    listScroll.offset = 0;
    PlaceSearchBox();
    Invalidate();
}

void HopvaneView::RestartSearch() {
    // Another drive or a refilter starts at the top of the list, like a new query.
    listScroll.offset = 0;
    // A reload replaces the rows the preview was made from.
    if (m_model->RestartSearch()) ClearPreview();
}

void HopvaneView::SetQueryText(std::u16string text) {
    if (m_searchEdit) m_searchEdit->SetText(text);
    m_model->OnQueryChanged(std::move(text));
    listScroll.offset = 0;
    PlaceSearchBox();
    Invalidate();
    RestartSearch();
}

void HopvaneView::RefreshPlaceholder() {
    if (m_searchEdit) m_searchEdit->SetPlaceholder(Tr("search_placeholder"));
    PlaceSearchBox();
    Invalidate();
}

std::u16string HopvaneView::SelectedDriveRoot() const {
    const int s = m_model->selectedDrive();
    const auto& d = m_model->drives();
    if (s < 0 || static_cast<size_t>(s) >= d.size()) return {};
    return NormalizeDriveRoot(d[s].path);
}

bool HopvaneView::IsCaptionPoint(duic::PointF point) const {
    ViewLayout layout;
    return IsCaptionArea(point, ComputeLayout(layout));
}

ViewLayout& HopvaneView::ComputeLayout(ViewLayout& layout) const {
    bool queryEmpty;
    {
        std::lock_guard lock(m_model->rowMutex());
        queryEmpty = m_model->query().empty();
    }
    LayoutState state;
    state.width = Width();
    state.height = Height();
    state.previewVisible = m_previewVisible;
    state.selectedDrive = m_model->selectedDrive();
    state.drives = m_model->drives();
    state.queryEmpty = queryEmpty;
    return ::ComputeLayout(layout, state);
}

void HopvaneView::Layout() {
    PlaceSearchBox();
}

void HopvaneView::PlaceSearchBox() {
    if (!m_searchEdit) return;
    ViewLayout layout;
    m_searchEdit->bounds = ComputeLayout(layout).searchBox;
}

void HopvaneView::SetTooltip(std::u16string text) {
    if (text == tooltip) return;
    tooltip = std::move(text);
}

void HopvaneView::UpdateHoverTooltip(duic::PointF point, const ViewLayout& layout) {
    std::u16string text;
    {
        std::lock_guard lock(m_model->rowMutex());
        const auto shown = m_model->visible();
        const ColumnWidths widths = columns.GetColumnWidths(layout.header.Width());
        const HoverCellHit hit =
            HitTestHoverCell(point, layout, widths, listScroll.offset, static_cast<int>(shown.size()));
        if (hit.cell == HoverCell::Name)
            text = CellTooltip(hit, m_model->RowName(shown[hit.position]));
        else if (hit.cell == HoverCell::Folder)
            text = CellTooltip(hit, m_model->RowDirectory(shown[hit.position]));
    }
    SetTooltip(std::move(text));
}

const SecondaryPalette& HopvaneView::Palette() const {
    return ChooseSecondaryPalette(GetSettings().theme, m_lightPalette, m_darkPalette);
}

int HopvaneView::VisibleCount() const {
    std::lock_guard lock(m_model->rowMutex());
    return static_cast<int>(m_model->visible().size());
}
