#pragma once

#include "duic/core/LifeToken.h"
#include "duic/widgets/TrayMenuItem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct TrayIconCallbacks {
    std::function<void()> activate; // the icon was clicked
    // Asked each time the menu opens.
    std::function<std::vector<duic::TrayMenuItem>()> menuProvider;
    std::function<void(uint32_t id)> command; // a menu entry was chosen
};

// The program's icon in the desktop's notification area: a StatusNotifierItem with a
// com.canonical.dbusmenu menu on the session bus, registered with the
// org.kde.StatusNotifierWatcher. Hosts report clicks as Activate (there are no double
// clicks) and open the menu themselves; its entries are asked from the menu provider
// whenever a host is about to show it or reads it.
//
// The icon counts as added only while a watcher runs that reports a registered host: a
// desktop without a host (where registration alone would "succeed") shows nothing, and a
// window hidden to such a tray could never come back. The watcher's name is watched from
// Add on: a program started before the panel (at login) registers as soon as a watcher with
// a host appears, and a watcher that goes away (a panel restart) takes the added state with
// it until one comes back.
//
// The menu is a DBusMenu (app/DBusMenu.h) exported beside the item under the item's name.
//
// Threads: UI thread only; the bus calls arrive through its main loop. Callbacks run from
// the main loop after the bus call was answered, never inside it.
class TrayIcon {
public:
    TrayIcon();
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Takes an icon already added away first. The tooltip is cut to kMaxTooltipUnits.
    // Whether a host shows the icon now; without one it waits for a watcher with a host
    // (added() says when). False, with the callbacks dropped, when there is no session bus.
    bool Add(std::u16string_view tooltip, TrayIconCallbacks callbacks);
    // Leaves the bus (the watcher drops the item at once) and stops watching for a watcher.
    void Remove();
    // A label may have changed (a window shown or hidden, the language switched): asks the
    // provider again and tells hosts when an entry did.
    void RefreshMenu();
    // RefreshMenu as a callable that does nothing once this icon is gone, for handlers that
    // may outlive it.
    std::function<void()> MenuRefresher();
    bool added() const;
    // "org.kde.StatusNotifierItem-<pid>-1" while the item is on the bus, else empty.
    std::string busName() const;

    // The tooltip field of the notification area holds 128 units with its terminator.
    static constexpr size_t kMaxTooltipUnits = 127;
    // A watcher that does not answer within this holds up the start no longer.
    static constexpr int kCallTimeoutMs = 1000;

    struct State;

private:
    std::shared_ptr<State> m;
    duic::LifeToken m_life;
};

// The tooltip as the item shows it: at most kMaxTooltipUnits units, never ending in half of
// a surrogate pair.
std::u16string TrayTooltip(std::u16string_view text);
