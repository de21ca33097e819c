/*
 * Loads libcurl at run time. Curl() triggers a one-time load through Loaded, which calls
 * LoadCurlLibrary with the current library name. The resolved function table or the error text is
 * kept for every later caller.
 */
#include "platform/CurlLibrary.h"

#include "platform/Log.h"

#include <atomic>
#include <dlfcn.h>
#include <type_traits>

namespace platform {
namespace {

// Read only at the first Curl() call; setting it later has no effect, because the load happens
// once.
std::atomic<const char*> g_libraryName{kCurlLibraryName};

struct LoadedCurl {
    CurlApi api;
    bool available = false;
    std::string error;
};

// Never destroyed, so that what ends after main (static objects' destructors, such as a
// global state's release) still finds the table.
const LoadedCurl& Loaded() {
    // The lambda runs once, so an unavailable library is logged once and every later call returns
    // the stored error.
    static const LoadedCurl* const loaded = [] {
        auto* result = new LoadedCurl;
        result->available = LoadCurlLibrary(g_libraryName.load(), result->api, result->error);
        if (!result->available) DebugLog("[QHV][Curl] libcurl not available: " + result->error);
        return result;
    }();
    return *loaded;
}

} // namespace

bool LoadCurlLibrary(const char* name, CurlApi& out, std::string& error) {
    // Local, so that its symbols and those of the libraries it brings never stand in for
    // anyone else's; never closed, see the header.
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        error = std::string(name) + ": " + (reason ? reason : "cannot be loaded");
        return false;
    }
    CurlApi api;
    // Keeps the first symbol that was not found, so the error names that one while resolving still
    // continues through the list.
    const char* missing = nullptr;
    auto resolve = [&](auto& function, const char* symbol) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, symbol));
        if (!function && !missing) missing = symbol;
    };
// Each member name gets the curl_ prefix, so api.easy_init is resolved from curl_easy_init.
#define HOP_CURL_RESOLVE(member) resolve(api.member, "curl_" #member)
    HOP_CURL_RESOLVE(global_init);
    HOP_CURL_RESOLVE(global_cleanup);
    HOP_CURL_RESOLVE(free);
    HOP_CURL_RESOLVE(easy_init);
    HOP_CURL_RESOLVE(easy_cleanup);
    HOP_CURL_RESOLVE(easy_setopt);
    HOP_CURL_RESOLVE(easy_getinfo);
    HOP_CURL_RESOLVE(easy_strerror);
    HOP_CURL_RESOLVE(multi_init);
    HOP_CURL_RESOLVE(multi_cleanup);
    HOP_CURL_RESOLVE(multi_add_handle);
    HOP_CURL_RESOLVE(multi_remove_handle);
    HOP_CURL_RESOLVE(multi_perform);
    HOP_CURL_RESOLVE(multi_poll);
    HOP_CURL_RESOLVE(multi_info_read);
    HOP_CURL_RESOLVE(mime_init);
    HOP_CURL_RESOLVE(mime_free);
    HOP_CURL_RESOLVE(mime_addpart);
    HOP_CURL_RESOLVE(mime_name);
    HOP_CURL_RESOLVE(mime_filename);
    HOP_CURL_RESOLVE(mime_type);
    HOP_CURL_RESOLVE(mime_data);
    HOP_CURL_RESOLVE(slist_append);
    HOP_CURL_RESOLVE(slist_free_all);
    HOP_CURL_RESOLVE(url);
    HOP_CURL_RESOLVE(url_cleanup);
    HOP_CURL_RESOLVE(url_set);
    HOP_CURL_RESOLVE(url_get);
#undef HOP_CURL_RESOLVE
    if (missing) {
        // A single missing function makes the whole library unusable; the message names the first
        // one, as in "<name>: no curl_multi_poll".
        error = std::string(name) + ": no " + missing;
        return false;
    }
    // out is written only once every function was found, so a caller never sees a partly filled
    // table.
    out = api;
    return true;
}

void SetCurlLibraryNameForTests(const char* name) {
    g_libraryName.store(name);
}

const CurlApi* Curl(std::string* whyNot) {
    const LoadedCurl& loaded = Loaded();
    // whyNot may be null, and it is written only when the library is unavailable.
    if (!loaded.available && whyNot) *whyNot = loaded.error;
    return loaded.available ? &loaded.api : nullptr;
}

} // namespace platform
