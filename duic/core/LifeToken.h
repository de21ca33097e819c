#pragma once

#include <memory>
#include <utility>

// A weak handle to an object's life, for callables that may outlive the widget that made
// them: a popup keeps the callable it was given while the window that asked for it can be
// closed under it. A guarded callable does nothing once its maker has been destroyed.
namespace duic {

class LifeToken {
public:
    LifeToken() = default;
    // A copy would share the life of another object.
    LifeToken(const LifeToken&) = delete;
    LifeToken& operator=(const LifeToken&) = delete;

    // Expires when the owner is destroyed.
    std::weak_ptr<const char> Watch() const { return m_life; }

    // Calls fn with the arguments only while the token's owner lives.
    template <class Fn> auto Guard(Fn fn) const {
        return [life = Watch(), fn = std::move(fn)](auto&&... args) {
            if (life.expired()) return;
            fn(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<const char> m_life = std::make_shared<const char>('\0');
};

} // namespace duic
