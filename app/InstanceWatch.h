#pragma once

#include <functional>
#include <string>

namespace platform {
class SingleInstance;
}

// Watches the primary instance's activation socket from the main loop: every request a
// later start sends is read there and handed to onActivate with its startup id ("" when
// it carried none). A request onActivate did not serve (false: the program is ending) goes
// back unanswered, and its sender starts in this one's place. UI thread only; the instance
// must outlive the watch.
class InstanceWatch {
public:
    InstanceWatch(platform::SingleInstance& instance,
                  std::function<bool(const std::string& startupId)> onActivate);
    ~InstanceWatch();
    InstanceWatch(const InstanceWatch&) = delete;
    InstanceWatch& operator=(const InstanceWatch&) = delete;

    bool watching() const { return m_source != 0; }
    // Reads one waiting request; the main loop calls it when the socket is readable.
    void HandleReadable();

private:
    platform::SingleInstance& m_instance;
    std::function<bool(const std::string&)> m_onActivate;
    unsigned m_source = 0;
};
