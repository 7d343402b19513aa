#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace sondrift::services {

// The app-store rating prompt. Its state (the version the user rated, the version the user
// declined) lives in the user defaults; the prompt itself is an alert that the application
// shows through the presenter it installs, answering with the user's choice.
//
// Thread safety: main thread.
class RatingPrompt {
  public:
    enum class Choice { Rate, RemindLater, Decline };
    using Presenter = std::function<void(std::function<void(Choice)> answer)>;

    static RatingPrompt& shared();

    // Before launch: the bundle identifier, the store identifier (the "storeId" setting; none
    // leaves "rate" without a page to open) and whether only the latest version is prompted.
    void configure(const std::string& bundleIdentifier, std::optional<std::string> storeId,
                   bool onlyPromptIfLatestVersion);
    const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    const std::optional<std::string>& storeId() const { return storeId_; }
    bool onlyPromptIfLatestVersion() const { return onlyPromptIfLatestVersion_; }

    void setApplicationVersion(const std::string& version) { version_ = version; }
    const std::string& applicationVersion() const { return version_; }

    void setPresenter(Presenter presenter) { presenter_ = std::move(presenter); }
    // Opens the store page after "rate" (the application asks the browser page to open it).
    void setOpenURL(std::function<void(const std::string&)> open) { openURL_ = std::move(open); }
    // The product's store page, where "rate" leads: the "storeURL" setting; nothing when it
    // is not set. Without it the application installs no presenter, so there is no prompt.
    static std::optional<std::string> storePage();

    bool userHasRatedCurrentVersion() const;
    bool userHasDeclinedToRate() const;

    // Shows the prompt at once unless the user rated or declined the current version, a
    // prompt is already showing or no presenter is installed. True when it was shown.
    bool promptNow();
    bool isShowing() const { return showing_; }

    // The user's answer (the presenter calls it through the answer function).
    void userChose(Choice choice);

    // The user-default keys of the state.
    static constexpr const char* kRatedVersionKey = "ratingPromptRatedVersion";
    static constexpr const char* kDeclinedVersionKey = "ratingPromptDeclinedVersion";
    static constexpr const char* kLastPromptVersionKey = "ratingPromptLastVersion";

  private:
    RatingPrompt() = default;

    std::string bundleIdentifier_;
    std::optional<std::string> storeId_;
    bool onlyPromptIfLatestVersion_ = true;
    std::string version_ = "1.0";
    Presenter presenter_;
    std::function<void(const std::string&)> openURL_;
    bool showing_ = false;
};

}  // namespace sondrift::services
