#pragma once

#include <string>
#include <string_view>

// Where the maker's services live: one base URL per service, to which each service appends
// its own path. The bases are compiled in from the build's cache values
// (HOPVANE_UPDATE_URL, HOPVANE_NEWS_URL, HOPVANE_FEEDBACK_URL, HOPVANE_INSTALL_URL), all
// empty unless given; HOPVANE_SERVICES=<base> in the environment sets all four to one base
// at run time (an empty value turns them all off). An empty base means the service is off:
// it starts no thread and sends nothing.
namespace obpublic {

struct ServiceEndpoints {
    std::string update; // UTF-8, no trailing '/'
    std::string news;
    std::string feedback;
    std::string install;
};

// The compiled-in bases, or HOPVANE_SERVICES when it is set.
ServiceEndpoints GetServiceEndpoints();

// base + path, without a doubled '/'; empty when base is empty (the service is off).
std::string ServiceUrl(std::string_view base, std::string_view pathAndQuery);

} // namespace obpublic
