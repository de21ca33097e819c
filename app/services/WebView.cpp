#include "app/services/WebView.h"

#include "platform/Executable.h"
#include "platform/Log.h"

#include <dlfcn.h>

namespace obpublic {
namespace {

// Resolved once and never unloaded: WebKit does not support being unloaded.
CreateWebViewFunction LoadModule() {
    static const CreateWebViewFunction create = []() -> CreateWebViewFunction {
        // Only beside the program: never the working folder or the library path.
        const std::string dir = platform::ExecutableDir();
        if (dir.empty()) return nullptr;
        void* module = dlopen((dir + "/libHopvaneWeb.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* error = dlerror();
            platform::DebugLog(std::string("[QHV][Browser] web module not loaded: ") +
                               (error ? error : "unknown"));
            return nullptr;
        }
        return reinterpret_cast<CreateWebViewFunction>(dlsym(module, kCreateWebViewSymbol));
    }();
    return create;
}

} // namespace

std::unique_ptr<WebView> CreateWebView(GtkWindow* window, const WebViewSetup& setup) {
    const CreateWebViewFunction create = LoadModule();
    return std::unique_ptr<WebView>(create ? create(window, &setup) : nullptr);
}

} // namespace obpublic
