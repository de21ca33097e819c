#include "obpublic/Hooks.h"

#include <utility>

namespace obpublic {
namespace {

// Function-local so that the hooks exist before any caller, whatever the order of static
// initialisation, and go away at process exit.
struct HookState {
    std::mutex mutex;
    FetchFunction fetch;
    LanguageFunction language;
};

HookState& State() {
    static HookState state;
    return state;
}

} // namespace

std::mutex& HooksMutex() {
    return State().mutex;
}

void SetFetchHook(FetchFunction hook) {
    std::lock_guard lock(HooksMutex());
    State().fetch = std::move(hook);
}

FetchFunction CopyFetchHook() {
    std::lock_guard lock(HooksMutex());
    return State().fetch;
}

void SetLanguageHook(LanguageFunction hook) {
    std::lock_guard lock(HooksMutex());
    State().language = std::move(hook);
}

std::u16string GetLanguageCodeFromHook() {
    LanguageFunction hook;
    {
        std::lock_guard lock(HooksMutex());
        hook = State().language;
    }
    return hook ? hook() : std::u16string();
}

} // namespace obpublic
