// The application delegate's start-up, its quick actions, push-token registration and the
// remaining lifecycle hooks. The history store and the shared player state are in
// AppDelegate.cpp.
#include <typeinfo>

#include "app/AppDelegate.h"
#include "app/MainStoryboard.h"
#include "app/ShellRoutes.h"
#include "platform/core/Config.h"
#include "platform/core/DefaultsKeys.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/services/Analytics.h"
#include "platform/services/BackendClient.h"
#include "platform/services/CrashReporter.h"
#include "platform/services/PushTokenUpload.h"
#include "platform/services/RatingPrompt.h"
#include "platform/services/RemoteNotifications.h"
#include "platform/services/ServiceRecord.h"
#include "platform/services/SocialSDK.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace sondrift::app {
namespace {

using services::ServiceRecord;

constexpr int kNotificationTypes = services::RemoteNotifications::Badge |
                                   services::RemoteNotifications::Sound |
                                   services::RemoteNotifications::Alert;

std::string setting(const char* key) {
    return core::Config::string(key).value_or("");
}

// The four home-screen quick actions, compared in this order.
struct QuickAction {
    const char* type;
    const char* title;  // what the home screen shows for it
    const char* identifier;
    bool autoStart;  // the screen starts listening by itself, or is told to start when on top
};
constexpr QuickAction kQuickActions[] = {
    {".First", "Recognize Song", "SongMusicViewController", true},
    {".Second", "Beat Calculator", "BeatViewController", false},
    {".Third", "Video to Audio", "VideoSelectController", false},
    {".Fourth", "Voice Changer", "RecordViewController", false},
};

ui::NavigationController* rootNavigationController(ui::Window& window) {
    return dynamic_cast<ui::NavigationController*>(window.rootViewController());
}

// How a quick action that starts its screen's work opens and starts that screen; null for the
// actions that open their screen as it is, and while the start-up has wired no route.
const ShellRoutes::StartingScreen* startingScreen(AppContext& context, const QuickAction& action) {
    if (!action.autoStart) return nullptr;
    const auto& starts = context.slot<ShellRoutes>().quickActionStarts;
    auto found = starts.find(action.type);
    return found == starts.end() ? nullptr : &found->second;
}

// Pushes the quick action's screen unless a screen of exactly its class is on top already.
// Whether the quick action would change anything: push its screen, or start the one on top.
// A screen that is not built, or one already on top with nothing to start, leaves all as is.
bool quickActionHasWork(AppContext& context, const QuickAction& action) {
    auto* navigation = rootNavigationController(context.window());
    if (!navigation) return false;
    auto type = MainStoryboard::screenType(action.identifier);
    if (!type) {
        core::logLine("Quick action %s: the screen '%s' is not built", action.type,
                      action.identifier);
        return false;
    }
    auto* top = navigation->topViewController();
    if (top && std::type_index(typeid(*top)) == *type) {
        const auto* starting = startingScreen(context, action);
        return starting && starting->start;
    }
    return true;
}

void openQuickActionScreen(AppContext& context, const QuickAction& action) {
    auto* navigation = rootNavigationController(context.window());
    if (!navigation) return;
    auto* top = navigation->topViewController();
    auto type = MainStoryboard::screenType(action.identifier);
    const auto* starting = startingScreen(context, action);
    if (top && type && std::type_index(typeid(*top)) == *type) {
        if (starting && starting->start) starting->start(*top);
        return;
    }
    auto screen = starting && starting->open
                      ? starting->open()
                      : MainStoryboard::storyboard().instantiateViewController(action.identifier);
    if (!screen) return;  // Not built: the storyboard has logged it.
    navigation->pushViewController(std::move(screen), true);
}

}  // namespace

AppDelegate& AppDelegate::shared() {
    static AppDelegate delegate;
    return delegate;
}

void AppDelegate::initialize() {
    // Prompting is not limited to the latest version of the product.
    auto storeId = core::Config::string("storeId");
    services::RatingPrompt::shared().configure("com.audio.Sondrift", storeId, false);
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(const nlohmann::json& launchOptions) {
    // 1. The social-network SDK sees the launch (its answer is not used).
    services::SocialSDK::applicationDidFinishLaunching(launchOptions);

    // 2. Crash reports.
    services::CrashReporter::start();

    // 3. The backend's application identifier and client key are settings, never built in.
    services::BackendClient::shared().setApplicationId(setting("backendApplicationId"),
                                                       setting("backendClientKey"));

    // 4. The output format defaults to m4a; an existing choice is kept.
    auto& defaults = core::UserDefaults::standard();
    if (!defaults.hasKey(core::DefaultsKeys::kAudioFormat)) {
        defaults.setInteger(core::DefaultsKeys::kAudioFormat, 0);
        defaults.synchronize();
    }
    ServiceRecord::record("defaults.audio_format");

    // 5. Remote-control events from the lock screen and the headset.
    ui::Application::shared().beginReceivingRemoteControlEvents();
    ServiceRecord::record("remoteControl.begin");

    // 6. Notification registration: badge, sound and alert, no categories.
    auto& notifications = services::RemoteNotifications::shared();
    std::weak_ptr<int> alive = lifetime_;
    notifications.setHandlers({
        .didRegisterUserNotificationSettings =
            [this, alive](int types) {
                if (alive.lock()) applicationDidRegisterUserNotificationSettings(types);
            },
        .didRegisterForRemote =
            [this, alive](const std::vector<std::uint8_t>& token) {
                if (alive.lock())
                    applicationDidRegisterForRemoteNotificationsWithDeviceToken(token);
            },
        .didFailToRegisterForRemote =
            [this, alive](const std::string& error) {
                if (alive.lock())
                    applicationDidFailToRegisterForRemoteNotificationsWithError(error);
            },
        .didReceiveRemoteNotification =
            [this, alive](const nlohmann::json& userInfo) {
                if (alive.lock()) applicationDidReceiveRemoteNotification(userInfo);
            },
    });
    if (notifications.respondsToRegisterUserNotificationSettings())
        notifications.registerUserNotificationSettings(kNotificationTypes);
    else
        notifications.registerForRemoteNotificationTypes(kNotificationTypes);

    // 7. A registration default that nothing reads.
    defaults.registerDefaults({{"allowTracking", true}});
    ServiceRecord::record("defaults.register allowTracking");

    // 8. Analytics: batches every 120 seconds, reports uncaught exceptions, one tracker.
    auto& analytics = services::Analytics::shared();
    analytics.setDispatchInterval(120);
    analytics.setTrackUncaughtExceptions(true);
    tracker_ = analytics.trackerWithName("Sondrift", setting("analyticsId"));

    // 9. Play and record, out of the speaker. Each call is made whatever the one before did;
    // a refusal only costs the route, and the take view sets the session again before a take.
    auto& session = media::AudioSession::sharedInstance();
    std::string error;
    if (!session.setCategory(media::AudioSession::Category::PlayAndRecord, &error))
        core::logLine("Audio session category not set: %s", error.c_str());
    ServiceRecord::record("audioSession.setCategory PlayAndRecord");
    if (!session.overrideOutputAudioPort(media::AudioSession::PortOverride::Speaker, &error))
        core::logLine("Audio session speaker override not set: %s", error.c_str());
    ServiceRecord::record("audioSession.overrideOutputAudioPort Speaker");
    if (!session.setActive(true, &error))
        core::logLine("Audio session not activated: %s", error.c_str());
    ServiceRecord::record("audioSession.setActive YES");

    // 10. No status bar; light content when a screen shows it.
    auto& application = ui::Application::shared();
    application.setStatusBarHidden(true);
    application.setStatusBarStyle(ui::Application::StatusBarStyle::LightContent);
    ServiceRecord::record("statusBar.hidden light");

    // 11. The look of every navigation bar made from now on.
    auto& appearance = ui::NavigationBar::appearance();
    appearance.barTintColor = ui::Color::rgb255(0, 42, 69);
    appearance.tintColor = ui::Color::whiteColor();
    appearance.titleColor = ui::Color::whiteColor();
    appearance.titleFont = ui::Font::named("STHeitiTC-Medium", 18);
    appearance.barButtonFont = ui::Font::named("STHeitiTC-Medium", 15);
    ServiceRecord::record("navigationBar.appearance");

    return true;
}

void AppDelegate::applicationPerformActionForShortcutItem(
    const ShortcutItem& item, std::function<void(bool)> completionHandler) {
    bool handled = handleShortCutItem(item);
    if (completionHandler) completionHandler(handled);
}

std::vector<ui::Application::ShortcutItem> AppDelegate::declaredQuickActions() {
    std::vector<ui::Application::ShortcutItem> items;
    for (const auto& action : kQuickActions) items.push_back({action.type, action.title});
    return items;
}

bool AppDelegate::handleShortCutItem(const ShortcutItem& item) {
    const QuickAction* action = nullptr;
    for (const auto& candidate : kQuickActions)
        if (item.type == candidate.type) {
            action = &candidate;
            break;
        }
    if (!action) return false;
    ServiceRecord::record(std::string("quickAction ") + action->type);

    if (!context_) return true;
    auto* navigation = rootNavigationController(context_->window());
    if (!navigation) return true;
    // With nothing to do, a walkthrough or picker on screen stays as it was.
    if (!quickActionHasWork(*context_, *action)) return true;
    // A screen presented over the stack (a walkthrough, a picker, an alert) is dismissed
    // first, so the quick action's screen does not start behind a covered screen.
    if (!context_->window().presentedControllers().empty() &&
        navigation->presentedViewController()) {
        QuickAction chosen = *action;
        navigation->dismiss(
            true, [context = context_, chosen] { openQuickActionScreen(*context, chosen); });
    } else {
        openQuickActionScreen(*context_, *action);
    }
    return true;
}

void AppDelegate::applicationDidBecomeActive() {
    services::SocialSDK::activateApp();
}

bool AppDelegate::applicationOpenURL(const std::string& url, const std::string& sourceApplication,
                                     const nlohmann::json& annotation) {
    return services::SocialSDK::openURL(url, sourceApplication, annotation);
}

void AppDelegate::applicationDidRegisterUserNotificationSettings(int types) {
    (void)types;
    services::RemoteNotifications::shared().registerForRemoteNotifications();
}

void AppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(
    const std::vector<std::uint8_t>& token) {
    using services::PushTokenUpload;
    // The token identifies the device to the push server, so logs show only a prefix.
    std::string shortened = PushTokenUpload::redacted(token);
    core::logLine("My token is: %s", shortened.c_str());

    auto& installation = services::BackendClient::shared().currentInstallation();
    installation.setDeviceTokenFromData(token);
    installation.saveInBackground();

    std::string printed = PushTokenUpload::printedForm(token);
    deviceToken_ = PushTokenUpload::hexText(printed);
    core::UserDefaults::standard().setString("deviceToken", deviceToken_);

    // The push server is a setting; without one nothing is uploaded.
    if (auto server = core::Config::string("pushServer")) {
        std::string error;
        if (auto request = PushTokenUpload::makeRequest(*server, token, &error))
            PushTokenUpload::send(std::move(*request));
        else
            core::logLine("Push token not uploaded: %s", error.c_str());
    } else {
        core::logLine("Push: no \"pushServer\" setting; the token is not uploaded");
    }

    core::logLine("My device token is: %s", shortened.c_str());
}

void AppDelegate::applicationDidFailToRegisterForRemoteNotificationsWithError(
    const std::string& error) {
    core::logLine("Failed to get token, error: %s", error.c_str());
}

void AppDelegate::applicationDidReceiveRemoteNotification(const nlohmann::json& userInfo) {
    services::BackendClient::shared().handlePush(userInfo);
}

}  // namespace sondrift::app
