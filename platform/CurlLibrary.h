#pragma once

#include <curl/curl.h>

#include <string>

// libcurl, loaded on first use instead of at start: it brings about two dozen libraries
// (TLS, Kerberos, LDAP, SSH, HTTP/2, IDN) that take ~6 MB resident and a share of every
// start, while a program without service addresses never makes a request. Only its
// header is used at build time, for types and constants; every call goes through the
// table below. The library is opened once, by whichever thread asks first, and stays
// loaded until exit (the TLS libraries it starts do not support being unloaded).
namespace platform {

// The functions the program calls, with libcurl's own types (curl_easy_setopt and
// curl_easy_getinfo stay variadic). Named without the "curl_" prefix, because libcurl's
// header defines macros with the full names of some of them.
struct CurlApi {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_global_cleanup) global_cleanup = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_mime_init) mime_init = nullptr;
    decltype(&::curl_mime_free) mime_free = nullptr;
    decltype(&::curl_mime_addpart) mime_addpart = nullptr;
    decltype(&::curl_mime_name) mime_name = nullptr;
    decltype(&::curl_mime_filename) mime_filename = nullptr;
    decltype(&::curl_mime_type) mime_type = nullptr;
    decltype(&::curl_mime_data) mime_data = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
};

inline constexpr const char* kCurlLibraryName = "libcurl.so.4";

// libcurl for the whole program: loaded by the first call (thread-safe, once), then the
// same table for every caller. Null when the library or one of its functions is missing;
// then `whyNot`, when given, gets the reason for the caller's log, which callers treat
// as a failed request or an address they cannot read.
const CurlApi* Curl(std::string* whyNot = nullptr);

// Tests only: the library that the first Curl() loads, in place of kCurlLibraryName (such
// as a missing one); no effect once it was loaded. `name` must outlive the program.
void SetCurlLibraryNameForTests(const char* name);

// One load of the library `name` into `out` (what Curl does once). False, with `error`
// naming the library or the missing function, when it cannot be loaded. Whatever is
// opened stays open.
bool LoadCurlLibrary(const char* name, CurlApi& out, std::string& error);

} // namespace platform
