// The view's actions go to ShellActions, which works on the focused row of the model.
#include "view/HopvaneView.h"
#include "view/ShellActions.h"

void HopvaneView::SetDesktopShell(duic::DesktopShell* shell) {
    // Resetting first destroys the previous ShellActions before a new one is built. A null shell
    // leaves m_actions empty, and then every forwarder below does nothing.
    m_actions.reset();
    if (!shell) return;
    // ShellActions gets the model and the shell. It works on the model's focused row, so the view
    // only has to set that focus before calling an action.
    m_actions = std::make_unique<ShellActions>(*m_model, *shell);
    // Actions that change what is shown ask the view to repaint through this callback.
    m_actions->onInvalidate = [this] { Invalidate(); };
}

// Each forwarder checks m_actions, so a call made before SetDesktopShell, or after a null shell,
// is quietly ignored.
void HopvaneView::OpenSelected() {
    if (m_actions) m_actions->OpenSelected();
}

void HopvaneView::OpenSelectedFolder() {
    if (m_actions) m_actions->OpenSelectedFolder();
}

void HopvaneView::CopyFilesToClipboard() {
    if (m_actions) m_actions->CopyFilesToClipboard();
}

void HopvaneView::MoveSelectedTo() {
    if (m_actions) m_actions->MoveSelectedTo();
}

void HopvaneView::DeleteSelectedToRecycleBin() {
    if (m_actions) m_actions->DeleteSelectedToRecycleBin();
}

void HopvaneView::ShowProperties() {
    if (m_actions) m_actions->ShowProperties();
}

void HopvaneView::CopyFullPaths() {
    if (m_actions) m_actions->CopyFullPaths();
}

void HopvaneView::CopyFolderPaths() {
    if (m_actions) m_actions->CopyFolderPaths();
}

// csv is true for the CSV export and false for plain text, matching the two context-menu entries.
void HopvaneView::ExportResults(bool csv) {
    if (m_actions) m_actions->ExportResults(csv);
}
