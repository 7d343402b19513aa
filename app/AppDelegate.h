#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "platform/services/ManagedObjectContext.h"
#include "platform/services/ManagedObjectModel.h"
#include "platform/services/PersistentStoreCoordinator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace sondrift::services {
class Tracker;
}  // namespace sondrift::services

namespace sondrift::app {

// The application delegate: the process's start-up, and the services it offers every screen
// (the history store, the running record number and a small drawing helper). The player's
// shared state lives with the library's player side (library/PlayerState.h).
//
// Thread safety: the store accessors are serialised by one re-entrant lock; everything else
// is used on the main thread only.
class AppDelegate {
  public:
    // ----------------------------------------------------------------------------------------
    // Start-up and the phone system's callbacks (AppDelegateLaunch.cpp). Main thread only.

    // The application's one delegate.
    static AppDelegate& shared();
    // Before launch: configures the rating prompt.
    static void initialize();

    // The launch sequence, in order: social-network SDK, crash reporter, backend keys, the
    // "audio_format" default, remote-control events, notification registration, the
    // "allowTracking" default, analytics, the audio session, the status bar and the
    // navigation-bar appearance. Answers true.
    bool applicationDidFinishLaunchingWithOptions(const nlohmann::json& launchOptions);

    // A home-screen quick action (".First" … ".Fourth").
    struct ShortcutItem {
        std::string type;
    };
    void applicationPerformActionForShortcutItem(const ShortcutItem& item,
                                                 std::function<void(bool)> completionHandler);
    // Opens the action's screen unless a screen of exactly its class is on top (song
    // recognition is then told to start). True for the four types, false for any other.
    bool handleShortCutItem(const ShortcutItem& item);
    // The four quick actions as the home screen lists them: type and title, in order.
    static std::vector<ui::Application::ShortcutItem> declaredQuickActions();

    void applicationDidBecomeActive();
    bool applicationOpenURL(const std::string& url, const std::string& sourceApplication,
                            const nlohmann::json& annotation);
    void applicationDidRegisterUserNotificationSettings(int types);
    // Stores the token's hexadecimal text under "deviceToken" and uploads it to the push
    // server when one is set.
    void applicationDidRegisterForRemoteNotificationsWithDeviceToken(
        const std::vector<std::uint8_t>& token);
    void applicationDidFailToRegisterForRemoteNotificationsWithError(const std::string& error);
    void applicationDidReceiveRemoteNotification(const nlohmann::json& userInfo);
    void applicationWillResignActive() {}
    void applicationDidEnterBackground() {}
    void applicationWillEnterForeground() {}
    void applicationWillTerminate() {}

    // The application context the quick actions open their screens with (set at launch).
    void setContext(AppContextPtr context) { context_ = std::move(context); }
    const AppContextPtr& context() const { return context_; }

    // The analytics tracker made at launch.
    const std::shared_ptr<services::Tracker>& tracker() const { return tracker_; }
    // The push token's hexadecimal text, once registered.
    const std::string& deviceToken() const { return deviceToken_; }

    // ----------------------------------------------------------------------------------------
    // History store: made on first use, once per process, and kept. The context belongs to the
    // main thread.

    static std::shared_ptr<const services::ManagedObjectModel> sharedManagedObjectModel();
    // Null only while no store can be opened or made; the next call tries again.
    static std::shared_ptr<services::PersistentStoreCoordinator> sharedCoordinator();
    // Main thread only. Null while there is no coordinator; the next call tries again.
    static std::shared_ptr<services::ManagedObjectContext> sharedContext();
    // The folder of the store file: the caches folder (not the documents folder).
    static std::filesystem::path applicationDocumentsDirectory();

    // Keeps the newest 1000 History records in the shared context; applied by the recognition
    // screen right after each album it saves. Logs "Could not fetch objects to delete" or
    // "Could not save the context after deleting." on failure.
    static void trimHistory();

    // ----------------------------------------------------------------------------------------
    // Running record number: 0 when the process starts, never stored; shared by the
    // recognition history and the beat history. Main thread only.

    static std::uint32_t getLastInsertedAuto_id();
    static void setLastInsertedAuto_id(std::uint32_t value);

    // ----------------------------------------------------------------------------------------
    // Drawing helper.

    // An image of the size (at one pixel a point) filled with the colour and clipped to a
    // rounded rectangle of the corner radius; used for the tab bars' backgrounds.
    static ui::ImagePtr imageFromColor(ui::Color color, ui::Size size, double cornerRadius);

    // ----------------------------------------------------------------------------------------
    // Tests: forgets the history store objects and the running record number, as a new
    // process would start.
    static void resetSharedState();

  private:
    AppContextPtr context_;
    std::shared_ptr<services::Tracker> tracker_;
    std::string deviceToken_;
    // Callbacks that the system keeps hold this weakly, so they never reach a gone delegate.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace sondrift::app
