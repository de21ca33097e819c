#pragma once

#include <functional>
#include <mutex>
#include <string>

// The two process-wide hooks of the common services: a replacement for the network fetch
// and the current UI language code. Readers copy a hook under HooksMutex and call the copy
// after unlocking, so a hook may take as long as it likes and may itself set a hook.
namespace obpublic {

using FetchFunction = std::function<std::u16string(const std::u16string& url)>;
using LanguageFunction = std::function<std::u16string()>;

std::mutex& HooksMutex();

// Empty unless set; when set, HttpGet returns its text instead of going to the network.
void SetFetchHook(FetchFunction hook);
FetchFunction CopyFetchHook();

// Installed by the application shell at start-up.
void SetLanguageHook(LanguageFunction hook);
// The hook's text, or empty when none is set.
std::u16string GetLanguageCodeFromHook();

} // namespace obpublic
