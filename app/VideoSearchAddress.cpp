/*
 * Builds the video site's search page address for a text from the configured video search host.
 */
#include "app/VideoSearchAddress.h"

#include "app/WebSites.h"
#include "platform/core/WebAddress.h"

namespace sondrift::app {

std::optional<std::string> videoSearchAddress(const std::string& searchText) {
    auto base = core::WebAddress::siteBase(WebSites::videoSearchHost());
    // When siteBase rejects the host, no address is built and the web view shows a refusal message
    // instead.
    if (!base) return std::nullopt;
    return *base + "/results?search_query=" + core::WebAddress::percentEncode(searchText);
}

}  // namespace sondrift::app
