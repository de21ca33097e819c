#pragma once

#include "app/services/BrowserHost.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

typedef struct _GtkWindow GtkWindow;

// The news window: one news item's page in the embedded browser, in a window of its own
// over the main window. UI thread only.
namespace obpublic {

class NewsWindow {
public:
    // width, height: the item's FormWidth and FormHeight (device pixels; 0: the default).
    NewsWindow(GtkWindow* owner, std::u16string title, std::u16string url, int32_t width, int32_t height);
    // Destroys the window when it is still open.
    ~NewsWindow();
    NewsWindow(const NewsWindow&) = delete;
    NewsWindow& operator=(const NewsWindow&) = delete;

    // Where the page's new-window links go (the user's browser by default). Set before Show.
    std::function<void(const std::string& url)> openExternal;

    // Makes the window, loads the page and shows it. False, with nothing shown, for a URL
    // that is not http(s) or a browser that could not be made.
    bool Show();
    void Close();
    bool closed() const { return m_window == nullptr; }

    GtkWindow* window() const { return m_window; }
    BrowserHost* host() const { return m_host.get(); }

private:
    GtkWindow* m_owner;
    std::u16string m_title;
    std::u16string m_url;
    int32_t m_width;
    int32_t m_height;
    GtkWindow* m_window = nullptr; // null once destroyed
    std::unique_ptr<BrowserHost> m_host;
};

// Shows the page modally over owner and returns when the window is closed (or its owner
// destroyed). captionColor (0x00BBGGRR) is not used: the window manager draws the caption.
void ShowNewsDialog(GtkWindow* owner, const std::u16string& title, const std::u16string& url, int32_t width,
                    int32_t height, int32_t captionColor);

} // namespace obpublic
