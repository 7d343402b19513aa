#pragma once

#include <optional>
#include <string>

namespace sondrift::app {

// The product's web addresses. Each is a setting (core::Config: <home>/config.json or the
// environment variable SONDRIFT_<KEY>) with an https default, so a user can point every one
// of them elsewhere; the feedback address and the recognition service have no default. Hosts are given as
// "https://host" (a trailing slash is dropped) and paths are appended to them.
class WebSites {
  public:
    static constexpr const char* kSiteHostKey = "siteHost";
    static constexpr const char* kMemoToneHostKey = "memoToneHost";
    static constexpr const char* kVideoSearchHostKey = "videoSearchHost";
    static constexpr const char* kSocialPageKey = "socialPage";
    static constexpr const char* kMicroBlogPageKey = "microBlogPage";
    static constexpr const char* kRecognitionServiceKey = "recognitionService";
    static constexpr const char* kRecognitionSiteKey = "recognitionSite";
    static constexpr const char* kFeedbackAddressKey = "feedbackAddress";

    // The maker's web site: help pages, terms of use, newsletter, the address shared.
    static std::string siteHost();
    // The memo-tone page's own host.
    static std::string memoToneHost();
    // The video site whose search page the recognition screens open.
    static std::string videoSearchHost();
    // The maker's social-network and micro-blog pages.
    static std::string socialPage();
    static std::string microBlogPage();
    // An online song-recognition service the application credits: its name and its maker's
    // web site. Recognition runs on the device, so there is none unless the settings name
    // both ("recognitionService", "recognitionSite").
    struct Service {
        std::string name;
        std::string site;
    };
    static std::optional<Service> recognitionService();
    // Where the feedback mail goes; nothing when it is not set.
    static std::optional<std::string> feedbackAddress();
};

}  // namespace sondrift::app
