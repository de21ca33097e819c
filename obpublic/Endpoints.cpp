/*
 * Builds service base URLs, either from the compiled-in values or from one environment override,
 * and joins a base to a path with exactly one '/'.
 */
#include "obpublic/Endpoints.h"

#include "hopvane_services.h"

#include <cstdlib>

namespace obpublic {
namespace {

// Strips every trailing '/', so "a//" becomes "a".
std::string Base(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}

} // namespace

ServiceEndpoints GetServiceEndpoints() {
    if (const char* all = std::getenv("HOPVANE_SERVICES")) {
        const std::string base = Base(all);
        // An empty HOPVANE_SERVICES yields four empty bases, which turns every service off.
        return {base, base, base, base};
    }
    return {Base(HOPVANE_UPDATE_URL), Base(HOPVANE_NEWS_URL), Base(HOPVANE_FEEDBACK_URL),
            Base(HOPVANE_INSTALL_URL)};
}

std::string ServiceUrl(std::string_view base, std::string_view pathAndQuery) {
    const std::string root = Base(base);
    if (root.empty()) return {};
    // Only one leading '/' is dropped, because the join adds one.
    if (!pathAndQuery.empty() && pathAndQuery.front() == '/') pathAndQuery.remove_prefix(1);
    return root + "/" + std::string(pathAndQuery);
}

} // namespace obpublic
