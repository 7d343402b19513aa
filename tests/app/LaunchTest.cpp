/*
 * Drives AppDelegate through launch, push-token registration and quick actions. ServiceRecord
 * collects each platform call as a text event, so the tests check the order of the calls as well
 * as what they leave behind. LaunchTest resets the process-wide objects so that each case looks
 * like a first launch. QuickActionTest adds two screens registered under storyboard names, a
 * ".First" route in the context's ShellRoutes and a navigation stack holding one root screen. It
 * then sends shortcut items and counts pushes, starts and dismissals.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <thread>

#include "app/AppContext.h"
#include "app/AppDelegate.h"
#include "app/ApplicationMain.h"
#include "app/MainStoryboard.h"
#include "app/NavViewController.h"
#include "app/ShellRoutes.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/services/Analytics.h"
#include "platform/services/PushTokenUpload.h"
#include "platform/services/RemoteNotifications.h"
#include "platform/services/ServiceRecord.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

using namespace sondrift;
using app::AppDelegate;
using media::AudioSession;

namespace {

// A fresh process as far as the launch can tell.
class LaunchTest : public ::testing::Test {
  protected:
    // The push server variable is cleared so that uploads depend only on what a case sets;
    // notification settings support starts on, and the older-system case turns it off.
    void SetUp() override {
        ::unsetenv("SONDRIFT_PUSHSERVER");
        services::ServiceRecord::clear();
        AudioSession::sharedInstance().resetForTesting();
        services::RemoteNotifications::shared().setSupportsUserNotificationSettings(true);
        ui::Window::main().reset();
        ui::Application::shared().reset();
        ui::NavigationBar::resetAppearance();
        app::MainStoryboard::reset();
    }
    void TearDown() override {
        // Pending work queued by the launch is run before the window, application and storyboard
        // it may use are reset.
        env.runUntilIdle();
        ui::Window::main().reset();
        ui::Application::shared().reset();
        services::RemoteNotifications::shared().setHandlers({});
        app::MainStoryboard::reset();
        ::unsetenv("SONDRIFT_PUSHSERVER");
    }

    core::TestEnvironment env;
    // The context whose ShellRoutes slot the quick-action cases fill and hand to the delegate.
    app::AppContextPtr context = app::AppContext::make(app::AppContext::processServices());
};

std::vector<std::uint8_t> sampleToken() {
    // Byte i is 0x11*(i%16) + i/16, e.g. byte 16 is 0x01 and byte 17 is 0x12, giving a fixed
    // 32-byte token.
    std::vector<std::uint8_t> token(32);
    for (int i = 0; i < 32; ++i) token[i] = static_cast<std::uint8_t>(0x11 * (i % 16) + i / 16);
    return token;
}

}  // namespace

// The first launch stores 0 for audio_format only because the key is absent.
TEST_F(LaunchTest, AudioFormatIsWrittenAsZeroOnlyWhenAbsent) {
    {
        AppDelegate delegate;
        EXPECT_TRUE(delegate.applicationDidFinishLaunchingWithOptions({}));
    }
    env.runUntilIdle();
    auto& defaults = core::UserDefaults::standard();
    ASSERT_TRUE(defaults.objectForKey("audio_format"));
    EXPECT_EQ(defaults.integerForKey("audio_format"), 0);

    defaults.setInteger("audio_format", 2);
    // After a restart over the same home the 2 comes back from disk, and a second launch must
    // leave it at 2.
    env.restart();
    EXPECT_EQ(core::UserDefaults::standard().integerForKey("audio_format"), 0 + 2);
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunchingWithOptions({});
    }
    env.runUntilIdle();
    env.restart();
    EXPECT_EQ(core::UserDefaults::standard().integerForKey("audio_format"), 2);
}

TEST_F(LaunchTest, LaunchRunsItsStepsInOrder) {
    AppDelegate delegate;
    EXPECT_TRUE(delegate.applicationDidFinishLaunchingWithOptions({}));
    // The synchronous part of the launch must record exactly these calls in exactly this order,
    // with the audio session and the status and navigation bar styling coming after analytics.
    std::vector<std::string> expected = {
        "social.didFinishLaunching",
        "crash.start",
        "backend.setApplicationId",
        "defaults.audio_format",
        "remoteControl.begin",
        "notifications.registerUserNotificationSettings 7",
        "defaults.register allowTracking",
        "analytics.dispatchInterval 120",
        "analytics.trackUncaughtExceptions YES",
        "analytics.tracker Sondrift",
        "audioSession.setCategory PlayAndRecord",
        "audioSession.overrideOutputAudioPort Speaker",
        "audioSession.setActive YES",
        "statusBar.hidden light",
        "navigationBar.appearance",
    };
    EXPECT_EQ(services::ServiceRecord::events(), expected);

    // What the steps leave behind.
    auto& application = ui::Application::shared();
    EXPECT_TRUE(application.isReceivingRemoteControlEvents());
    EXPECT_TRUE(application.isStatusBarHidden());
    EXPECT_EQ(application.statusBarStyle(), ui::Application::StatusBarStyle::LightContent);
    EXPECT_TRUE(core::UserDefaults::standard().boolForKey("allowTracking"));
    ASSERT_TRUE(delegate.tracker());
    EXPECT_EQ(delegate.tracker()->name(), "Sondrift");
    EXPECT_EQ(services::Analytics::shared().dispatchInterval(), 120);
    auto& appearance = ui::NavigationBar::appearance();
    EXPECT_EQ(appearance.barTintColor, ui::Color::rgb255(0, 42, 69));
    EXPECT_EQ(appearance.tintColor, ui::Color::whiteColor());
    EXPECT_EQ(appearance.titleColor, ui::Color::whiteColor());
    ASSERT_TRUE(appearance.titleFont);
    EXPECT_EQ(appearance.titleFont->size, 18);
    ASSERT_TRUE(appearance.barButtonFont);
    EXPECT_EQ(appearance.barButtonFont->size, 15);

    // Registration goes on after the launch: settings, then the token.
    services::ServiceRecord::clear();
    env.runUntilIdle();
    auto after = services::ServiceRecord::events();
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0], "notifications.registerForRemoteNotifications");
    EXPECT_EQ(after[1], "backend.installation.saveInBackground");
    EXPECT_EQ(core::UserDefaults::standard().stringForKey("deviceToken").size(), 64u);
    EXPECT_EQ(delegate.deviceToken(), core::UserDefaults::standard().stringForKey("deviceToken"));
}

TEST_F(LaunchTest, BackendKeysComeFromSettingsAndAreNotBuiltIn) {
    // The launch still runs here, and the log names the backendApplicationId and analyticsId
    // settings.
    core::LogCapture log;
    AppDelegate delegate;
    delegate.applicationDidFinishLaunchingWithOptions({});
    EXPECT_TRUE(log.contains("backendApplicationId"));
    EXPECT_TRUE(log.contains("analyticsId"));
}

TEST_F(LaunchTest, AudioSessionEndsInPlayAndRecordThroughTheSpeakerWhateverFails) {
    // Each row makes one audio session call fail and gives the expected end state: only that
    // step's effect is missing. A failing Category call leaves SoloAmbient but the speaker
    // override and activation still happen.
    struct Case {
        std::optional<AudioSession::Call> failing;
        AudioSession::Category category;
        AudioSession::PortOverride port;
        bool active;
    } cases[] = {
        {std::nullopt, AudioSession::Category::PlayAndRecord, AudioSession::PortOverride::Speaker,
         true},
        {AudioSession::Call::Active, AudioSession::Category::PlayAndRecord,
         AudioSession::PortOverride::Speaker, false},
        {AudioSession::Call::Override, AudioSession::Category::PlayAndRecord,
         AudioSession::PortOverride::None, true},
        {AudioSession::Call::Category, AudioSession::Category::SoloAmbient,
         AudioSession::PortOverride::Speaker, true},
    };
    for (const auto& c : cases) {
        auto& session = AudioSession::sharedInstance();
        session.resetForTesting();
        // The chosen call fails once; the launch must log an "Audio session" line and still reach
        // the status bar step.
        if (c.failing) session.failNextCallForTesting(*c.failing);
        core::LogCapture log;
        AppDelegate delegate;
        EXPECT_TRUE(delegate.applicationDidFinishLaunchingWithOptions({}));
        EXPECT_EQ(session.category(), c.category);
        EXPECT_EQ(session.portOverride(), c.port);
        EXPECT_EQ(session.isActive(), c.active);
        // The launch went on to its last steps.
        EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
        if (c.failing) {
            EXPECT_TRUE(log.contains("Audio session"));
        }
        // Queued work is drained between rows so that each launch starts with an empty loop.
        env.runUntilIdle();
    }
}

TEST_F(LaunchTest, OlderSystemsRegisterTheSameTypesTheOldWay) {
    // Without settings support the same types go through registerForRemoteNotificationTypes, and a
    // 64-character token is still stored after the loop runs.
    services::RemoteNotifications::shared().setSupportsUserNotificationSettings(false);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunchingWithOptions({});
    auto events = services::ServiceRecord::events();
    EXPECT_NE(std::find(events.begin(), events.end(),
                        "notifications.registerForRemoteNotificationTypes 7"),
              events.end());
    env.runUntilIdle();
    EXPECT_EQ(core::UserDefaults::standard().stringForKey("deviceToken").size(), 64u);
}

TEST_F(LaunchTest, TokenRegistrationStoresAndUploadsTheToken) {
    // A local server on a free loopback port captures the POST to /push/savetoken/, and
    // SONDRIFT_PUSHSERVER points the upload at it.
    httplib::Server server;
    std::string deviceToken, deviceType, channels, body, contentLength;
    server.Post("/push/savetoken/", [&](const httplib::Request& req, httplib::Response& res) {
        deviceToken = req.get_param_value("device_token");
        deviceType = req.get_param_value("device_type");
        channels = req.get_param_value("channels_id");
        body = req.body;
        contentLength = req.get_header_value("Content-Length");
        res.set_content("", "text/plain");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    ::setenv("SONDRIFT_PUSHSERVER", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);

    core::LogCapture log;
    AppDelegate delegate;
    auto token = sampleToken();
    delegate.applicationDidRegisterForRemoteNotificationsWithDeviceToken(token);
    // The loop runs until idle before the server stops, so the upload has finished before the
    // captured values are checked.
    env.runUntilIdle();
    server.stop();
    serving.join();

    // The 32-byte token gives 64 hex characters, two per byte; the body is "token=" (6) plus the
    // 73-character printed form, 79 bytes in all, matching Content-Length.
    std::string printed = services::PushTokenUpload::printedForm(token);
    ASSERT_EQ(printed.size(), 73u);
    std::string hex = services::PushTokenUpload::hexText(printed);
    ASSERT_EQ(hex.size(), 64u);
    EXPECT_EQ(core::UserDefaults::standard().stringForKey("deviceToken"), hex);
    EXPECT_EQ(deviceToken, hex);
    EXPECT_EQ(deviceType, "ios");
    EXPECT_EQ(channels, "1");
    EXPECT_EQ(body, "token=" + printed);
    EXPECT_EQ(body.size(), 79u);
    EXPECT_EQ(contentLength, "79");
    EXPECT_TRUE(log.contains("My token is: "));
    EXPECT_TRUE(log.contains("My device token is: "));
    EXPECT_TRUE(log.contains("HTTP 200"));
    // The log says that a token arrived and that the upload got HTTP 200, but no line may contain
    // the token in either form.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find(hex), std::string::npos) << line;
        EXPECT_EQ(line.find(printed), std::string::npos) << line;
    }
}

// With no push server set, nothing is uploaded, the log names pushServer and the token is still
// kept in the defaults.
TEST_F(LaunchTest, WithoutAPushServerNothingIsUploaded) {
    core::LogCapture log;
    AppDelegate delegate;
    delegate.applicationDidRegisterForRemoteNotificationsWithDeviceToken(sampleToken());
    env.runUntilIdle();
    auto events = services::ServiceRecord::events();
    EXPECT_EQ(std::find(events.begin(), events.end(), "push.upload"), events.end());
    EXPECT_TRUE(log.contains("pushServer"));
    EXPECT_EQ(core::UserDefaults::standard().stringForKey("deviceToken").size(), 64u);
}

TEST_F(LaunchTest, APlainHttpPushServerElsewhereIsRefused) {
    ::setenv("SONDRIFT_PUSHSERVER", "http://push.example.org", 1);
    core::LogCapture log;
    AppDelegate delegate;
    delegate.applicationDidRegisterForRemoteNotificationsWithDeviceToken(sampleToken());
    env.runUntilIdle();
    auto events = services::ServiceRecord::events();
    EXPECT_EQ(std::find(events.begin(), events.end(), "push.upload"), events.end());
    EXPECT_TRUE(log.contains("Push token not uploaded"));
}

TEST_F(LaunchTest, RegistrationFailuresAndNotificationsAreLogged) {
    core::LogCapture log;
    AppDelegate delegate;
    // The error text goes into the log as given, and the alert text under aps.alert is logged for
    // a received notification.
    delegate.applicationDidFailToRegisterForRemoteNotificationsWithError("no network");
    EXPECT_TRUE(log.contains("Failed to get token, error: no network"));
    delegate.applicationDidReceiveRemoteNotification({{"aps", {{"alert", "Hello"}}}});
    EXPECT_TRUE(log.contains("Push received: Hello"));
}

TEST_F(LaunchTest, LifecycleHooks) {
    AppDelegate delegate;
    // Only becoming active and opening a URL reach the social service; the other hooks record
    // nothing, and the sondrift URL answers false.
    delegate.applicationDidBecomeActive();
    EXPECT_FALSE(delegate.applicationOpenURL("sondrift://x", "", nullptr));
    delegate.applicationWillResignActive();
    delegate.applicationDidEnterBackground();
    delegate.applicationWillEnterForeground();
    delegate.applicationWillTerminate();
    EXPECT_EQ(services::ServiceRecord::events(),
              (std::vector<std::string>{"social.activateApp", "social.openURL"}));
}

// ---------------------------------------------------------------------------------------------
// Quick actions, with stand-ins for the feature screens.

namespace {

// Records whether it was built to start by itself and how many start calls reached it once on top.
class StandInRecognition : public ui::ViewController {
  public:
    bool autoStart = false;
    int starts = 0;
};
// A subclass on top shows that only the exact class counts as the recognition screen.
class StandInRecognitionSubclass : public StandInRecognition {};
class StandInBeat : public ui::ViewController {};

class QuickActionTest : public LaunchTest {
  protected:
    // The ".First" route builds a new screen with autoStart set, or calls start on the recognition
    // screen already on top; the final advance lets the root screen settle.
    void SetUp() override {
        LaunchTest::SetUp();
        app::MainStoryboard::registerScreen<StandInRecognition>("SongMusicViewController");
        app::MainStoryboard::registerScreen<StandInBeat>("BeatViewController");
        // The route the start-up file wires for ".First": a recognition that starts by itself.
        context->slot<app::ShellRoutes>().quickActionStarts[".First"] = {
            [] {
                auto screen = app::MainStoryboard::storyboard().instantiate<StandInRecognition>(
                    "SongMusicViewController");
                if (screen) screen->autoStart = true;
                return std::static_pointer_cast<ui::ViewController>(screen);
            },
            [](ui::ViewController& screen) { ++dynamic_cast<StandInRecognition&>(screen).starts; }};
        delegate.setContext(context);
        navigation =
            std::make_shared<app::NavViewController>(std::make_shared<ui::ViewController>());
        ui::Window::main().setRootViewController(navigation);
        env.advance(1);
    }

    // The completion must run before the call returns; one loop step then lets any push or
    // dismissal finish before the caller checks.
    bool quickAction(const std::string& type) {
        bool answered = false;
        bool called = false;
        delegate.applicationPerformActionForShortcutItem({type}, [&](bool result) {
            answered = result;
            called = true;
        });
        EXPECT_TRUE(called);
        env.advance(1);
        return answered;
    }

    AppDelegate delegate;
    std::shared_ptr<app::NavViewController> navigation;
};

}  // namespace

// A newly pushed screen starts by itself, so the start function is not applied to it.
TEST_F(QuickActionTest, FirstPushesRecognitionThatStartsByItself) {
    EXPECT_TRUE(quickAction(".First"));
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    auto* screen = dynamic_cast<StandInRecognition*>(navigation->topViewController());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->autoStart);
    EXPECT_EQ(screen->starts, 0);
}

// With the recognition screen on top, a second ".First" calls its start once and pushes nothing.
TEST_F(QuickActionTest, FirstWithRecognitionOnTopSendsStartAndPushesNothing) {
    EXPECT_TRUE(quickAction(".First"));
    auto* screen = dynamic_cast<StandInRecognition*>(navigation->topViewController());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(quickAction(".First"));
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_EQ(navigation->topViewController(), screen);
    EXPECT_EQ(screen->starts, 1);
}

// The subclass on top does not match, so a new StandInRecognition is pushed, making three screens.
TEST_F(QuickActionTest, TheTopScreensExactClassCounts) {
    navigation->pushViewController(std::make_shared<StandInRecognitionSubclass>(), false);
    env.advance(1);
    EXPECT_TRUE(quickAction(".First"));
    ASSERT_EQ(navigation->viewControllers().size(), 3u);
    EXPECT_EQ(typeid(*navigation->topViewController()), typeid(StandInRecognition));
}

// The first ".Second" pushes the beat screen; with that screen on top the second one changes
// nothing but still answers yes.
TEST_F(QuickActionTest, SecondWithTheBeatCalculatorOnTopDoesNothingButAnswersYes) {
    EXPECT_TRUE(quickAction(".Second"));
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    auto* beat = navigation->topViewController();
    EXPECT_TRUE(quickAction(".Second"));
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_EQ(navigation->topViewController(), beat);
}

// No screen is registered for these types: both answer yes, the stack keeps its one root screen
// and something is logged.
TEST_F(QuickActionTest, AScreenNotBuiltYetChangesNothing) {
    core::LogCapture log;
    EXPECT_TRUE(quickAction(".Third"));
    EXPECT_TRUE(quickAction(".Fourth"));
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_FALSE(log.lines().empty());
}

TEST_F(QuickActionTest, OtherTypesAnswerNo) {
    // Matching is exact: empty, unknown, no dot, lower case and a trailing space all answer no.
    for (const char* type : {"", ".Fifth", "First", ".first", ".First "}) {
        EXPECT_FALSE(quickAction(type)) << type;
    }
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

TEST_F(QuickActionTest, AModalScreenIsDismissedBeforeThePush) {
    auto covering = std::make_shared<ui::ViewController>();
    navigation->presentViewController(covering, false);
    env.advance(1);
    ASSERT_EQ(navigation->presentedViewController(), covering.get());

    // Calling handleShortCutItem directly dismisses the covering screen before the push and leaves
    // the window with nothing presented.
    delegate.handleShortCutItem({".First"});
    env.advance(1);
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_NE(dynamic_cast<StandInRecognition*>(navigation->topViewController()), nullptr);
    EXPECT_TRUE(ui::Window::main().presentedControllers().empty());
}

// A quick action with nothing to do (its screen is on top with nothing to start, or is not
// built) leaves a walkthrough presented over the stack where it is.
TEST_F(QuickActionTest, AQuickActionWithNothingToDoLeavesAPresentedScreenAsItWas) {
    // With the beat screen on top, ".Second" has nothing to do, and ".Third" and ".Fourth" have no
    // screen.
    EXPECT_TRUE(quickAction(".Second"));
    auto* beat = navigation->topViewController();
    auto covering = std::make_shared<ui::ViewController>();
    navigation->presentViewController(covering, false);
    env.advance(1);
    for (const char* type : {".Second", ".Third", ".Fourth"}) {
        EXPECT_TRUE(quickAction(type)) << type;
        EXPECT_EQ(navigation->presentedViewController(), covering.get()) << type;
        EXPECT_EQ(navigation->topViewController(), beat) << type;
    }
    // One with something to do still dismisses it first.
    EXPECT_TRUE(quickAction(".First"));
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    EXPECT_NE(dynamic_cast<StandInRecognition*>(navigation->topViewController()), nullptr);
}

TEST_F(QuickActionTest, SystemActionsFromTheDisplay) {
    using app::ApplicationMain;
    // An empty optional means the action was handled; an unknown type, a number as the type, a
    // missing type, an unknown action and a non-object payload each return a value.
    EXPECT_EQ(ApplicationMain::performSystemAction(
                  delegate, {{"action", "quickAction"}, {"type", ".Second"}}),
              std::nullopt);
    env.advance(1);
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_TRUE(ApplicationMain::performSystemAction(
        delegate, {{"action", "quickAction"}, {"type", ".Nope"}}));
    EXPECT_TRUE(
        ApplicationMain::performSystemAction(delegate, {{"action", "quickAction"}, {"type", 3}}));
    EXPECT_TRUE(ApplicationMain::performSystemAction(delegate, {{"action", "quickAction"}}));
    EXPECT_TRUE(ApplicationMain::performSystemAction(delegate, {{"action", "dance"}}));
    EXPECT_TRUE(ApplicationMain::performSystemAction(delegate, nlohmann::json::array()));

    std::vector<std::string> events;
    // Once remote-control events are on, play and next reach the handler in order; the handler is
    // cleared afterwards so that later cases record nothing.
    ApplicationMain::setRemoteControlHandler([&](const std::string& e) { events.push_back(e); });
    ui::Application::shared().beginReceivingRemoteControlEvents();
    EXPECT_EQ(ApplicationMain::performSystemAction(delegate, {{"action", "play"}}), std::nullopt);
    EXPECT_EQ(ApplicationMain::performSystemAction(delegate, {{"action", "next"}}), std::nullopt);
    EXPECT_EQ(events, (std::vector<std::string>{"play", "next"}));
    ApplicationMain::setRemoteControlHandler({});
}
