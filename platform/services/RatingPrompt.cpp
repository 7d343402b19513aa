/*
 * Keeps the rating prompt's state in the user defaults, keyed by the application version.
 * promptNow shows the alert through the installed presenter and marks it as showing. userChose is
 * reached through the answer function; it clears that mark and stores a rate or a decline for the
 * current version.
 */
#include "platform/services/RatingPrompt.h"

#include "platform/core/Config.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/services/ServiceRecord.h"

namespace sondrift::services {

RatingPrompt& RatingPrompt::shared() {
    static RatingPrompt instance;
    return instance;
}

void RatingPrompt::configure(const std::string& bundleIdentifier,
                             std::optional<std::string> storeId, bool onlyPromptIfLatestVersion) {
    bundleIdentifier_ = bundleIdentifier;
    storeId_ = std::move(storeId);
    onlyPromptIfLatestVersion_ = onlyPromptIfLatestVersion;
    if (!storeId_) core::logLine("Rating prompt: no \"storeId\" setting");
    ServiceRecord::record("rating.configure " + bundleIdentifier);
}

// A plain string comparison: after setApplicationVersion gives a new version, an earlier rating or
// refusal no longer counts.
bool RatingPrompt::userHasRatedCurrentVersion() const {
    return core::UserDefaults::standard().stringForKey(kRatedVersionKey) == version_;
}

bool RatingPrompt::userHasDeclinedToRate() const {
    return core::UserDefaults::standard().stringForKey(kDeclinedVersionKey) == version_;
}

std::optional<std::string> RatingPrompt::storePage() {
    auto page = core::Config::string("storeURL");
    if (!page || page->empty()) return std::nullopt;
    return page;
}

bool RatingPrompt::promptNow() {
    if (showing_ || userHasRatedCurrentVersion() || userHasDeclinedToRate()) return false;
    // Nothing is shown, so nothing counts as a prompt.
    if (!presenter_) return false;
    ServiceRecord::record("rating.prompt");
    core::UserDefaults::standard().setString(kLastPromptVersionKey, version_);
    // Set before the presenter runs, because a presenter that answers at once calls userChose,
    // which clears it again.
    showing_ = true;
    presenter_([](Choice choice) { RatingPrompt::shared().userChose(choice); });
    return true;
}

void RatingPrompt::userChose(Choice choice) {
    showing_ = false;
    auto& defaults = core::UserDefaults::standard();
    switch (choice) {
        case Choice::Rate:
            defaults.setString(kRatedVersionKey, version_);
            // The store page's address is a setting like the store identifier itself.
            if (auto page = storePage(); page && openURL_) openURL_(*page);
            break;
        case Choice::Decline:
            defaults.setString(kDeclinedVersionKey, version_);
            break;
        // Nothing is stored, so a later promptNow may show the prompt again.
        case Choice::RemindLater:
            break;
    }
    defaults.synchronize();
}

}  // namespace sondrift::services
