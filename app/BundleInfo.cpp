/*
 * Answers three bundle keys from compile-time text; the build may define SONDRIFT_VERSION and
 * SONDRIFT_SHORT_VERSION, and otherwise these defaults apply.
 */
#include "app/BundleInfo.h"

#ifndef SONDRIFT_VERSION
#define SONDRIFT_VERSION "0.0.0"
#endif
#ifndef SONDRIFT_SHORT_VERSION
#define SONDRIFT_SHORT_VERSION "0.0"
#endif

namespace sondrift::app {

std::string BundleInfo::objectForInfoDictionaryKey(const std::string& key) {
    if (key == "CFBundleDisplayName") return "Sondrift";
    if (key == "CFBundleVersion") return SONDRIFT_VERSION;
    if (key == "CFBundleShortVersionString") return SONDRIFT_SHORT_VERSION;
    return {};
}

}  // namespace sondrift::app
