/*
 * Changes environment variables, saving each earlier value, and the destructor puts them back with
 * the latest change undone first.
 */
#include "tests/support/EnvGuard.h"

#include <cstdlib>

namespace testing_support {

namespace {

void Apply(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

} // namespace

EnvGuard::EnvGuard(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) Set(name, value);
}

EnvGuard::~EnvGuard() {
    // With X unset, Set(X,"a") then Set(X,"b") is undone by setting X back to "a" and then
    // unsetting it.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
        Apply(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
}

void EnvGuard::Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The value is copied before Apply, because setenv may invalidate the pointer getenv returned.
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    Apply(name, value);
}

} // namespace testing_support
