/*
 * Reads each of the product's web addresses from the configuration and falls back to a built-in
 * https default when the key is missing or empty. Host values lose any trailing slashes, so
 * callers can append paths that start with "/". The recognition service and the feedback address
 * have no default and come back empty when unset.
 */
#include "app/WebSites.h"

#include "platform/core/Config.h"

namespace sondrift::app {
namespace {

std::string setting(const char* key, const char* fallback) {
    auto value = core::Config::string(key);
    // An empty setting counts as unset, so it cannot blank an address.
    return value && !value->empty() ? *value : std::string(fallback);
}

std::string host(const char* key, const char* fallback) {
    std::string value = setting(key, fallback);
    while (!value.empty() && value.back() == '/') value.pop_back();
    return value;
}

}  // namespace

std::string WebSites::siteHost() {
    return host(kSiteHostKey, "https://www.sondrift.com");
}

std::string WebSites::memoToneHost() {
    return host(kMemoToneHostKey, "https://quipchime.sondrift.com");
}

std::string WebSites::videoSearchHost() {
    return host(kVideoSearchHostKey, "https://www.youtube.com");
}

// Page addresses go through setting rather than host, so a trailing slash in them is kept.
std::string WebSites::socialPage() {
    return setting(kSocialPageKey, "https://www.facebook.com/sondrift");
}

std::string WebSites::microBlogPage() {
    return setting(kMicroBlogPageKey, "https://twitter.com/sondrift");
}

std::optional<WebSites::Service> WebSites::recognitionService() {
    auto name = core::Config::string(kRecognitionServiceKey);
    auto site = core::Config::string(kRecognitionSiteKey);
    // Both the name and the site must be set and non-empty; either one alone yields nothing.
    if (!name || name->empty() || !site || site->empty()) return std::nullopt;
    return Service{*name, *site};
}

std::optional<std::string> WebSites::feedbackAddress() {
    auto value = core::Config::string(kFeedbackAddressKey);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

}  // namespace sondrift::app
