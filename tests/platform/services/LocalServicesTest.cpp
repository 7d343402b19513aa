/*
 * Checks how the app's shared services behave locally. Analytics writes screens to a log under the
 * test home. The backend client stays local without keys and never logs its key, and it writes the
 * installation to JSON once queued work has run. Push payloads are logged, social hooks are
 * recorded in call order, the rating prompt keeps answers per version across restarts, and a fatal
 * signal leaves a crash report. Most tests first build a TestEnvironment, which gives them a home
 * folder, runUntilIdle to drain queued work, and restart. The services are shared singletons that
 * keep state between tests, so some tests put them back at the end.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "platform/core/Log.h"
#include "tests/support/TestEnvironment.h"
#include "platform/core/UserDefaults.h"
#include "platform/services/Analytics.h"
#include "platform/services/BackendClient.h"
#include "platform/services/CrashReporter.h"
#include "platform/services/RatingPrompt.h"
#include "platform/services/ServiceRecord.h"
#include "platform/services/SocialSDK.h"

using namespace sondrift;

namespace {

std::string readFile(const std::filesystem::path& path) {
    // Reads the whole file through its stream buffer. A file that cannot be opened yields an empty
    // string, so the find checks below report the entry as missing.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(Analytics, ScreensAreWrittenToTheHomeLog) {
    core::TestEnvironment env;
    auto& analytics = services::Analytics::shared();
    analytics.screen("Main Screen");
    // The embedded newline must come out as a space, so the entry stays on one tab-separated line.
    analytics.screen("Line\nbreak");
    std::string log = readFile(env.home() / "analytics.log");
    EXPECT_NE(log.find("\tscreen\tMain Screen\n"), std::string::npos);
    EXPECT_NE(log.find("\tscreen\tLine break\n"), std::string::npos) << "one line per entry";
}

TEST(Analytics, TrackerWithoutIdentifierIsLocalAndLogged) {
    core::TestEnvironment env;
    core::LogCapture log;
    // The record is cleared so that back() is this test's tracker event rather than one left by an
    // earlier test.
    services::ServiceRecord::clear();
    // An empty identifier still yields a named tracker, and that tracker becomes the default; the
    // log line mentioning analyticsId is checked below.
    auto tracker = services::Analytics::shared().trackerWithName("Sondrift", "");
    EXPECT_EQ(tracker->name(), "Sondrift");
    EXPECT_EQ(services::Analytics::shared().defaultTracker(), tracker);
    EXPECT_TRUE(log.contains("analyticsId"));
    EXPECT_EQ(services::ServiceRecord::events().back(), "analytics.tracker Sondrift");
}

TEST(BackendClient, WithoutKeysItStaysLocalAndNeverLogsKeys) {
    core::TestEnvironment env;
    core::LogCapture log;
    auto& backend = services::BackendClient::shared();
    // An empty id and key leave the client unconfigured and log that it runs in local form.
    backend.setApplicationId("", "");
    EXPECT_FALSE(backend.isConfigured());
    EXPECT_TRUE(log.contains("local form"));

    backend.setApplicationId("A1w9U7h2G3p0R9y7B0o5F5g6A6q7K0q2L6i0H1b7", "secretkey123");
    EXPECT_TRUE(backend.isConfigured());
    // Every captured line is checked, not only the last, so a key written by any call fails the
    // test.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("secretkey123"), std::string::npos);
    // The client is shared, so its keys are cleared again for later tests.
    backend.setApplicationId("", "");
}

TEST(BackendClient, InstallationIsSavedInTheBackground) {
    core::TestEnvironment env;
    auto& installation = services::BackendClient::shared().currentInstallation();
    // Each byte becomes two lowercase hex digits, keeping leading zeros: 0x00, 0xab, 0x10 gives
    // 00ab10.
    installation.setDeviceTokenFromData({0x00, 0xab, 0x10});
    EXPECT_EQ(installation.deviceToken(), "00ab10");
    installation.saveInBackground();
    // The save is queued work; the file under Library exists only after runUntilIdle drains it.
    env.runUntilIdle();
    auto saved = nlohmann::json::parse(readFile(env.home() / "Library" / "installation.json"));
    EXPECT_EQ(saved["deviceToken"], "00ab10");
}

TEST(BackendClient, PushHandlerLogsTheAlert) {
    core::TestEnvironment env;
    core::LogCapture log;
    services::BackendClient::shared().handlePush({{"aps", {{"alert", "New tones"}}}});
    // A payload with no aps object, here a bare array, is still logged, with placeholder text.
    services::BackendClient::shared().handlePush(nlohmann::json::array());
    EXPECT_TRUE(log.contains("Push received: New tones"));
    EXPECT_TRUE(log.contains("Push received: (no alert text)"));
}

TEST(SocialSDK, HooksAreRecorded) {
    services::ServiceRecord::clear();
    // The record is cleared first so the exact list of three events can be compared in call order;
    // openURL is recorded even though it returns false.
    EXPECT_TRUE(services::SocialSDK::applicationDidFinishLaunching(nlohmann::json::object()));
    services::SocialSDK::activateApp();
    EXPECT_FALSE(services::SocialSDK::openURL("x://y", "", nullptr));
    EXPECT_EQ(services::ServiceRecord::events(),
              (std::vector<std::string>{"social.didFinishLaunching", "social.activateApp",
                                        "social.openURL"}));
}

TEST(RatingPrompt, PromptsUntilRatedOrDeclinedForThisVersion) {
    core::TestEnvironment env;
    auto& prompt = services::RatingPrompt::shared();
    prompt.configure("com.audio.Sondrift", std::nullopt, false);
    EXPECT_FALSE(prompt.onlyPromptIfLatestVersion());
    prompt.setApplicationVersion("1.0");
    int shown = 0;
    std::function<void(services::RatingPrompt::Choice)> answer;
    // The presenter counts each showing and keeps the answer callback, so the test can reply later
    // as a user would.
    prompt.setPresenter([&](std::function<void(services::RatingPrompt::Choice)> a) {
        ++shown;
        answer = std::move(a);
    });

    EXPECT_TRUE(prompt.promptNow());
    // A second request while an answer is pending is refused and not counted in shown.
    EXPECT_FALSE(prompt.promptNow()) << "one prompt at a time";
    answer(services::RatingPrompt::Choice::RemindLater);
    EXPECT_TRUE(prompt.promptNow());
    answer(services::RatingPrompt::Choice::Decline);
    EXPECT_TRUE(prompt.userHasDeclinedToRate());
    EXPECT_FALSE(prompt.promptNow());
    EXPECT_EQ(shown, 2);

    // The state survives a restart and is per version.
    env.restart();
    // After a restart the decline for 1.0 still holds, while the new version 1.1 prompts again.
    EXPECT_FALSE(prompt.promptNow());
    prompt.setApplicationVersion("1.1");
    EXPECT_TRUE(prompt.promptNow());
    answer(services::RatingPrompt::Choice::Rate);
    EXPECT_TRUE(prompt.userHasRatedCurrentVersion());
    EXPECT_FALSE(prompt.promptNow());
    // The prompt is shared: the presenter is cleared and the version set back to 1.0 for later
    // tests.
    prompt.setPresenter({});
    prompt.setApplicationVersion("1.0");
}

TEST(CrashReporterDeathTest, AFatalSignalWritesAReport) {
    // The child must share this test's home, so it is forked, not started afresh.
    GTEST_FLAG_SET(death_test_style, "fast");
    core::TestEnvironment env;
    EXPECT_DEATH(
        {
            services::CrashReporter::start();
            std::raise(SIGABRT);
        },
        "");
    auto reports = services::CrashReporter::pendingReports();
    ASSERT_EQ(reports.size(), 1u);
    std::string report = readFile(reports.front());
    // SIGABRT is signal 6 on Linux and macOS. The report is read in the parent after the forked
    // child has died.
    EXPECT_NE(report.find("signal: 6"), std::string::npos);
    EXPECT_NE(report.find("stack:"), std::string::npos);
}
