#pragma once

#include "duic/core/WidgetHost.h"
#include "duic/core/WidgetWindowDelegate.h"
#include "duic/core/WindowPlacement.h"
#include "duic/platform/gtk/Win32Window.h"
#include "duic/render/Types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class WorkAreaWatch;

namespace duic {
class FxButton;
class FxCaptionBar;
class FxComboBox;
class IRenderDevice;
class Widget;
} // namespace duic

// The small always-on-top search box of the top right corner, built around the tree of its
// layout file: the widgets named "caption" (caption bar), "searchCombo" (editable combo box
// holding the history) and "searchBtn" (button) are used when present and of that class;
// a layout without one simply lacks its feature.
//
// Created once, hidden; shown and hidden by the tray, the main window's close rule and its
// own close button. Alt+F4 destroys the native window for the rest of the run: every later
// operation then does nothing (exists() is false). Until the user moves it, it keeps to its
// corner of the work area when that changes (at login the panel may come after the program).
// UI thread only.
class FloatingWindow {
public:
    // Logical size of the window, and its distance from the work area's top right corner
    // in pixels.
    static constexpr int kWidth = 340;
    static constexpr int kHeight = 80;
    static constexpr int kCornerInset = 16;

    FloatingWindow(duic::IRenderDevice* device, std::unique_ptr<duic::Widget> root);
    ~FloatingWindow();
    FloatingWindow(const FloatingWindow&) = delete;
    FloatingWindow& operator=(const FloatingWindow&) = delete;

    // Makes the hidden window and moves it to the top right corner of the primary work area.
    bool Create();
    // Shows and activates it, with the keyboard in the search box.
    void Show();
    bool exists() const { return m_window.handle() != nullptr; }

    // The caption's title and version text, and the search box's placeholder.
    void SetTexts(const std::u16string& title, const std::u16string& subtitle,
                  const std::u16string& placeholder);
    // The layout's own texts in the current language again, after a switch; the texts of
    // SetTexts are set again afterwards.
    void FollowLanguage();
    // The close button hides the window through this.
    void SetCloseAction(std::function<void()> action);
    // Pictures of the close button from the SVG file: tinted grey, white when hovered.
    void LoadCloseButtonImages(const std::string& svgPath);
    // The combo box's list.
    void SetHistory(const std::vector<std::u16string>& history);
    // After a submit: the list follows the history, the typed text stays.
    void ShowSubmitted(const std::vector<std::u16string>& history);

    // Enter in the search box, a choice from its list and the button; the text as typed.
    std::function<void(const std::u16string& text)> onSubmit;

    duic::Win32Window& window() { return m_window; }
    duic::WidgetHost& host() { return m_host; }
    duic::FxCaptionBar* caption() const { return m_caption; }
    duic::FxComboBox* combo() const { return m_combo; }
    duic::FxButton* button() const { return m_button; }

private:
    void Submit(const std::u16string& text);
    // Back to its corner of the work area as it is now, unless the user has moved the window.
    void FollowWorkArea();

    duic::WidgetHost m_host;
    duic::WidgetWindowDelegate m_delegate{&m_host};
    duic::Win32Window m_window;
    duic::FxCaptionBar* m_caption = nullptr;
    duic::FxComboBox* m_combo = nullptr;
    duic::FxButton* m_button = nullptr;
    duic::IRenderDevice* m_device;
    // Where the window was put; the user's own place for it is kept once there is one.
    duic::ScreenRect m_place{};
    bool m_movedByUser = false;
    std::unique_ptr<WorkAreaWatch> m_workAreaWatch;
};

// Where the window goes: kCornerInset pixels inside the work area's top right corner.
duic::ScreenRect FloatingPlacement(const duic::ScreenRect& workArea, int width, int height);

// The caption test of the floating window (client pixels, the host's scale): 1 on the
// caption bar outside its visible buttons, else 0. No caption bar gives 0.
int FloatingCaptionHit(const duic::FxCaptionBar* caption, float scale, duic::PointF pixel);
