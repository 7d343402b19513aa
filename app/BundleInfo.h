#pragma once

#include <string>

namespace sondrift::app {

// What the application's bundle says about itself: its shown name and its versions, which
// come from the build's project version. Any thread.
class BundleInfo {
  public:
    // "CFBundleDisplayName", "CFBundleVersion" (the full version, such as "1.0.0") and
    // "CFBundleShortVersionString" (the version users see, such as "1.0"); "" for any other
    // key.
    static std::string objectForInfoDictionaryKey(const std::string& key);
    static std::string displayName() { return objectForInfoDictionaryKey("CFBundleDisplayName"); }
    static std::string version() { return objectForInfoDictionaryKey("CFBundleVersion"); }
    static std::string shortVersion() {
        return objectForInfoDictionaryKey("CFBundleShortVersionString");
    }
};

}  // namespace sondrift::app
