#pragma once

#include "obpublic/News.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AppSettings;

// The main window's private messages of the services and the title bar's news and feedback
// buttons, over the view's two marks: news arrived (WM_NEWS_READY, sent by the news worker,
// which waits), unread feedback replies (WM_UNREAD_COUNT, posted with the count). What the
// buttons show is given as callables, so that tests answer in place of the windows.
// UI thread only.
class MainMessages {
public:
    struct Actions {
        // The news item's page, modally; title is the item's or "message".
        std::function<void(const obpublic::NewsInfo& item, const std::u16string& title)> showNews;
        // The "no_unread_message" box.
        std::function<void()> showNoNews;
        // The feedback window, modally; empty without a support service.
        std::function<void()> showFeedback;
        // A box with caption and text: the service behind a button is not set up in this build.
        std::function<void(const std::u16string& caption, const std::u16string& text)> showNotSetUp;
        std::function<void()> saveSettings;
        // The view's marks changed.
        std::function<void()> repaint;
    };

    // Which services the build has addresses for: the button of one it lacks says so.
    struct Services {
        bool news = true;
        bool feedback = true;
    };

    MainMessages(bool& newsMark, bool& unreadMark, AppSettings& settings, Actions actions, Services services);

    // The messages it knows; true when handled.
    bool Handle(uint32_t message, uintptr_t wParam);
    // A news reply's items: the first becomes the pending item (none for an empty list).
    void TakeNews(const std::vector<obpublic::NewsInfo>& items);
    void OnNewsClicked();
    void OnFeedbackClicked();
    void SetFeedback(std::function<void()> showFeedback) { m_actions.showFeedback = std::move(showFeedback); }

    const obpublic::NewsInfo& pending() const { return m_pending; }

private:
    void SetMark(bool& mark, bool on);

    bool& m_newsMark;
    bool& m_unreadMark;
    AppSettings& m_settings;
    Actions m_actions;
    Services m_services;
    obpublic::NewsInfo m_pending; // id -1 until news arrive
};
