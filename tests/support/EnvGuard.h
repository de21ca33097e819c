#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Sets or removes environment variables for one scope and restores them at its end, the
// last change first.
class EnvGuard {
public:
    EnvGuard() = default;
    // Each pair as Set takes it.
    EnvGuard(std::initializer_list<std::pair<const char*, const char*>> values);
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

    // A null value removes the variable.
    void Set(const char* name, const char* value);

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace testing_support
