#pragma once

#include <memory>

namespace duic {

// Tells a callback that may run late whether its widget still exists: the widget holds the
// token and hands out watches; a watch expires when the widget is destroyed. For callbacks
// given to services the application installs, which may keep them past the widget's life.
class AliveToken {
public:
    std::weak_ptr<const void> Watch() const { return m_flag; }

private:
    std::shared_ptr<const void> m_flag = std::make_shared<int>(0);
};

} // namespace duic
