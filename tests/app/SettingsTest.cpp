/*
 * Checks the shell's secondary screens (settings, output format, about, help, sharing, the web
 * pages and the video-search web view) and the helpers behind them: FeedbackMail,
 * DeviceHardware::osReleaseName, AboutViewController::fillPlaceholder and videoSearchAddress. The
 * ShellScreensTest fixture registers every storyboard screen with its context, writes the home's
 * config.json with example hosts, and roots the main window in a navigation controller over one
 * plain screen; open pushes a screen by identifier. The results are read from outside the screens:
 * the analytics log for screen names, the application's request log for opened addresses, the
 * defaults file on disk, and the window's presented controllers. Settings change through
 * setConfig, which rewrites the file before the screen that reads it is opened.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "app/AboutViewController.h"
#include "app/AppContext.h"
#include "app/AudioModeController.h"
#include "app/BundleInfo.h"
#include "app/DeviceHardware.h"
#include "app/FeedbackMail.h"
#include "app/HowViewController.h"
#include "app/MainStoryboard.h"
#include "app/SettingCell.h"
#include "app/SettingViewController.h"
#include "app/SharingOptionsViewController.h"
#include "app/VideoSearchAddress.h"
#include "app/WebPageViewController.h"
#include "app/WebViewController.h"
#include "platform/core/AppHome.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/services/Analytics.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/WalkthroughViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestScreen.h"

using namespace sondrift;
using app::MainStoryboard;
using nlohmann::json;

namespace {

// The shell's screens on a navigation controller in a fresh home, with the product's web
// addresses set in the home's config.json.
class ShellScreensTest : public ::testing::Test {
  protected:
    // SetUp runs in a fixed order: screens are registered before any test instantiates one, and
    // config.json is written before any screen reads it.
    void SetUp() override {
        MainStoryboard::reset();
        // Registers every shell screen with this fixture's context; the storyboard was cleared on
        // the line before, so nothing from an earlier test remains.
        MainStoryboard::registerAll(context);
        media::AudioSession::sharedInstance().resetForTesting();
        ui::ProgressHUD::reset();
        // The hosts every later address check is built from; tests that need another value call
        // setConfig before opening the screen.
        writeConfig({{"siteHost", "https://site.example.org/"},
                     {"memoToneHost", "https://memo.example.org"},
                     {"socialPage", "https://social.example.org/sondrift"},
                     {"microBlogPage", "https://blog.example.org/sondrift"},
                     {"recognitionService", "Example Recognition"},
                     {"recognitionSite", "https://recognition.example.org"},
                     {"videoSearchHost", "https://videos.example.org"}});
        // The plain root screen means one opened screen makes the stack 2 and a push from that
        // screen makes it 3, the sizes the tests check.
        navigation =
            std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        ui::Window::main().setRootViewController(navigation);
        screen.runUntilIdle();
    }

    // Queued work finishes first, the navigation controller and window are dropped, then the queue
    // runs again so work the teardown queued also ends before the storyboard and audio session are
    // reset.
    void TearDown() override {
        screen.runUntilIdle();
        navigation.reset();
        ui::Window::main().reset();
        ui::ProgressHUD::reset();
        screen.runUntilIdle();
        MainStoryboard::reset();
        media::AudioSession::sharedInstance().resetForTesting();
    }

    // config_ keeps the whole object, so setConfig can change one key and rewrite the file with
    // every other key intact.
    void writeConfig(json config) {
        config_ = std::move(config);
        // The temporary stream closes at the end of the statement, so the next read of config.json
        // sees the new content; each write replaces the whole file.
        std::ofstream(screen.env().home() / "config.json") << config_.dump();
    }
    void setConfig(const std::string& key, const std::string& value) {
        config_[key] = value;
        writeConfig(config_);
    }

    // EXPECT rather than ASSERT, so an unknown identifier is reported and null is returned;
    // callers then stop with their own ASSERT_TRUE.
    template <class T>
    std::shared_ptr<T> open(const std::string& identifier) {
        auto shown = MainStoryboard::storyboard().instantiate<T>(identifier);
        EXPECT_TRUE(shown) << identifier;
        if (!shown) return nullptr;
        navigation->pushViewController(shown, false);
        screen.advance(1);
        return shown;
    }

    // Lays the table out first so the row has a cell; the section is always 0.
    ui::TableViewCell* cell(ui::TableView* table, int row) {
        table->layoutIfNeeded();
        return table->cellForRow(ui::IndexPath{0, row});
    }

    // Taps a row as a finger does, and lets the push or presentation finish.
    void tapRow(ui::TableView* table, int row) {
        auto* target = cell(table, row);
        ASSERT_NE(target, nullptr) << row;
        // A true result from tap means the touch did not reach the cell, so the assert fails for a
        // covered row.
        ASSERT_FALSE(screen.tap(target)) << row;
        screen.advance(1);
    }

    std::string topIdentifier() const {
        return navigation->topViewController()->storyboardIdentifier();
    }

    // The screen names the analytics log holds, in order.
    std::vector<std::string> screenNames() const {
        std::vector<std::string> names;
        std::ifstream in(services::Analytics::shared().logFile());
        std::string line;
        while (std::getline(in, line)) {
            // A log line counts when its second tab-separated field is "screen". For
            // "t\tscreen\tAbout", first is 1 and second is 8, so substr(2, 6) gives "screen" and
            // the name is "About". Lines with fewer than two tabs are skipped, and a missing log
            // gives an empty list.
            auto first = line.find('\t');
            auto second = line.find('\t', first + 1);
            if (first == std::string::npos || second == std::string::npos) continue;
            if (line.substr(first + 1, second - first - 1) == "screen")
                names.push_back(line.substr(second + 1));
        }
        return names;
    }

    // The web addresses and files the application asked the page to open, in order.
    std::vector<std::string> openedURLs() const {
        // Walks the application's request log in order; only entries of type openURL count.
        std::vector<std::string> urls;
        for (const auto& request : ui::Application::shared().requests())
            if (request["type"] == "openURL") urls.push_back(request["url"]);
        return urls;
    }

    json storedDefaults() const {
        std::ifstream in(core::UserDefaults::standard().file());
        // Parsed with exceptions off: a missing or unreadable defaults file gives a discarded
        // value instead of throwing.
        return json::parse(in, nullptr, false);
    }

    // Searches every controller on the main window, so a walkthrough is found under another
    // presentation; null when none is up.
    ui::WalkthroughViewController* shownWalkthrough() const {
        for (const auto& presented : ui::Window::main().presentedControllers())
            if (auto* walkthrough = dynamic_cast<ui::WalkthroughViewController*>(presented.get()))
                return walkthrough;
        return nullptr;
    }

    ui::TestScreen screen;
    app::AppContextPtr context = app::AppContext::make(app::AppContext::processServices());
    std::shared_ptr<ui::NavigationController> navigation;
    json config_;
};

// ------------------------------------------------------------------------------------------
// Settings.

TEST_F(ShellScreensTest, TheSettingsListsSixRowsAndEachOpensItsScreen) {
    // The settings list six localized rows, each a SettingCell whose text label takes the font and
    // colour of its tag-1 label, and opening the screen logs "Settings" twice. Row 1 is left out
    // of the push list because it opens mail, which the next tests check.
    auto settings = open<app::SettingViewController>("SettingViewController");
    ASSERT_TRUE(settings);
    std::vector<std::string> expected;
    for (const char* key : {"HowToUse", "ContactUs", "AudioFormats", "LikeUs", "TOS", "About"})
        expected.push_back(core::localizedString(key));
    EXPECT_EQ(settings->tableViewItems(), expected);
    auto* table = settings->tableView();
    ASSERT_EQ(table->numberOfRows(0), 6);
    for (int row = 0; row < 6; ++row) {
        auto* shown = cell(table, row);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->reuseIdentifier(), "SettingCell");
        EXPECT_EQ(shown->textLabel()->text(), expected[static_cast<size_t>(row)]);
        // The text takes the look of the cell's tag-1 label.
        auto* styled = dynamic_cast<ui::Label*>(shown->contentView()->viewWithTag(1));
        ASSERT_NE(styled, nullptr);
        EXPECT_EQ(shown->textLabel()->font(), styled->font());
        EXPECT_EQ(shown->textLabel()->textColor(), styled->textColor());
    }
    EXPECT_EQ(screenNames(), (std::vector<std::string>{"Settings", "Settings"}));

    // For each pushing row the stack must reach 3 with the expected identifier on top and the row
    // deselected; each screen is popped before the next tap, so the settings screen is on top
    // again.
    const std::pair<int, const char*> pushes[] = {{0, "HowViewController"},
                                                  {2, "AudioModeController"},
                                                  {3, "SharingOptionsViewController"},
                                                  {4, "WebPageViewController"},
                                                  {5, "AboutViewController"}};
    for (const auto& [row, identifier] : pushes) {
        SCOPED_TRACE(identifier);
        tapRow(table, row);
        ASSERT_EQ(navigation->viewControllers().size(), 3u);
        EXPECT_EQ(topIdentifier(), identifier);
        EXPECT_FALSE(table->indexPathForSelectedRow()) << "the row is deselected";
        // The terms row opens the web page at index 2, with the localized TOS title and the terms
        // path under siteHost.
        if (row == 4) {
            auto* page = dynamic_cast<app::WebPageViewController*>(navigation->topViewController());
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->selectedIndex(), 2);
            EXPECT_EQ(page->title(), core::localizedString("TOS"));
            EXPECT_EQ(page->pageWebView()->url(), "https://site.example.org/app-terms-of-use/");
        }
        navigation->popViewController(false);
        screen.advance(1);
    }
}

// Three address settings must all show the same error alert with one Ok action: no address at all,
// one without '@', and one with nothing after '@'. No address is ever opened and the settings
// screen stays on top.
TEST_F(ShellScreensTest, ContactWithoutAMailAddressShowsTheErrorAlert) {
    auto settings = open<app::SettingViewController>("SettingViewController");
    for (const char* setting : {"", "not-a-mail-address", "someone@"}) {
        SCOPED_TRACE(setting);
        // The first case skips setConfig, so it runs on the SetUp config, which has no
        // feedbackAddress key; the later cases overwrite the key.
        if (*setting) setConfig("feedbackAddress", setting);
        tapRow(settings->tableView(), 1);
        auto* alert = screen.alert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertTitle(), "Error");
        EXPECT_EQ(alert->message(), "Cannot send mail, please check your mail account.");
        ASSERT_EQ(alert->actions().size(), 1u);
        EXPECT_EQ(alert->actions()[0].title, "Ok");
        EXPECT_FALSE(screen.tapAlertAction("Ok"));
        screen.advance(1);
        EXPECT_EQ(screen.alert(), nullptr);
    }
    EXPECT_TRUE(openedURLs().empty());
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
}

// With a valid address, tapping ContactUs opens exactly one mailto address: the '+' of the local
// part becomes %2B, subject and body are percent-encoded, and each line break is written as
// %0D%0A. The body reports the name, version, device, a 375 x 667 screen and Portrait, with no
// Carrier line since the test screen has no provider.
TEST_F(ShellScreensTest, ContactHandsTheMailWithTheDeviceReportToTheMailProgram) {
    setConfig("feedbackAddress", "help+app@example.org");
    auto settings = open<app::SettingViewController>("SettingViewController");
    tapRow(settings->tableView(), 1);

    auto urls = openedURLs();
    ASSERT_EQ(urls.size(), 1u);
    const std::string& mail = urls[0];
    const std::string start =
        "mailto:help%2Bapp@example.org?subject=Feedback%20%26%20Suggestions&body="
        "%0D%0A%0D%0AApp%20name%3A%20Sondrift%0D%0AApp%20version%3A%20" +
        app::BundleInfo::version() + "%0D%0AUser%27s%20device%3A%20";
    // Compared as a prefix because the device fields after it depend on the machine the test runs
    // on.
    EXPECT_EQ(mail.substr(0, start.size()), start);
    EXPECT_NE(mail.find("%0D%0AScreen%20resolution%3A%20375%20x%20667%0D%0A"), std::string::npos);
    EXPECT_NE(mail.find("%0D%0ADevice%20orientation%3A%20Portrait"), std::string::npos);
    // Below, substr(7) drops the seven characters of "mailto:", so only the address, subject and
    // body are matched against the allowed characters.
    EXPECT_EQ(mail.find("Carrier"), std::string::npos) << "no cellular provider here";
    // Every character after the scheme is unreserved or percent-encoded.
    EXPECT_TRUE(std::regex_match(mail.substr(7), std::regex("[A-Za-z0-9._~%@?=&-]*")));
    // The mail program cannot tell whether the mail went out: no success is claimed.
    EXPECT_EQ(screen.alert(), nullptr);
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
}

// mailComposeController is called directly with each result. Sent and Failed show one alert titled
// with the ContactUs text and a localized Ok button; Cancelled and Saved show nothing. Each alert
// is dismissed before the next case, so screen.alert sees only the new one.
TEST_F(ShellScreensTest, AFinishedMailShowsAnAlertOnlyWhenItWasSentOrFailed) {
    auto settings = open<app::SettingViewController>("SettingViewController");
    using Result = app::SettingViewController::MailComposeResult;
    const std::pair<Result, const char*> cases[] = {{Result::Sent, "Message Sent Successfully."},
                                                    {Result::Failed, "Message Sending Failed."},
                                                    {Result::Cancelled, nullptr},
                                                    {Result::Saved, nullptr}};
    for (const auto& [result, message] : cases) {
        SCOPED_TRACE(message ? message : "no alert");
        settings->mailComposeController(result);
        screen.advance(1);
        auto* alert = screen.alert();
        if (!message) {
            EXPECT_EQ(alert, nullptr);
            continue;
        }
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertTitle(), core::localizedString("ContactUs"));
        EXPECT_EQ(alert->message(), message);
        ASSERT_EQ(alert->actions().size(), 1u);
        EXPECT_EQ(alert->actions()[0].title, core::localizedString("Ok"));
        EXPECT_FALSE(screen.tapAlertAction(core::localizedString("Ok")));
        screen.advance(1);
    }
}

// The body starts with two line breaks, then writes one "Label: value" line per field in a fixed
// order, with no line break after the last. When carrier holds no value its line is left out.
TEST(FeedbackMailTest, TheBodyListsTheReportInOrderAfterTwoEmptyLines) {
    app::FeedbackMail::DeviceReport report;
    report.appName = "Sondrift";
    report.appVersion = "1.0.0";
    report.machine = "x86_64";
    report.deviceName = "desk";
    report.systemVersion = "Debian GNU/Linux 12 (bookworm), Linux 6.1.0";
    report.language = "en";
    report.countryCode = "DE";
    // The fraction is dropped, not rounded: 375.9 is written as 375.
    report.screenWidth = 375.9;  // whole points, truncated
    report.screenHeight = 667;
    report.orientation = ui::InterfaceOrientation::LandscapeLeft;
    const std::string withoutCarrier =
        "\n\nApp name: Sondrift\nApp version: 1.0.0\nUser's device: x86_64\nDevice name: desk\n"
        "iOS version: Debian GNU/Linux 12 (bookworm), Linux 6.1.0\nUser's language: en\n"
        "User's country code: DE\nScreen resolution: 375 x 667\n"
        "Device orientation: LandscapeLeft";
    EXPECT_EQ(app::FeedbackMail::body(report), withoutCarrier);

    report.carrier = "";  // a provider without a name still gives its line
    report.orientation = ui::InterfaceOrientation::Unknown;
    // The Carrier line sits between the country code and the screen resolution, and an Unknown
    // orientation is written by name on the last line, found after the final '\n'.
    auto body = app::FeedbackMail::body(report);
    EXPECT_NE(body.find("\nUser's country code: DE\nCarrier: \nScreen resolution: 375 x 667\n"),
              std::string::npos);
    EXPECT_EQ(body.substr(body.rfind('\n')), "\nDevice orientation: Unknown");
}

// currentDevice reads this machine: machine and node name as uname gives them, a system version
// containing "Linux " and the kernel release, language "en", no carrier, and the test screen's 375
// x 667 in Portrait. The TestScreen is constructed first, since the size and orientation come from
// it.
TEST(FeedbackMailTest, TheReportComesFromThisMachine) {
    ui::TestScreen screen;
    auto report = app::FeedbackMail::currentDevice();
    utsname info{};
    ASSERT_EQ(uname(&info), 0);
    EXPECT_EQ(report.appName, "Sondrift");
    EXPECT_TRUE(std::regex_match(report.appVersion, std::regex(R"(\d+\.\d+\.\d+)")));
    EXPECT_EQ(report.machine, info.machine);
    EXPECT_EQ(report.deviceName, info.nodename);
    EXPECT_NE(report.systemVersion.find(std::string("Linux ") + info.release), std::string::npos);
    EXPECT_EQ(report.language, "en");
    EXPECT_FALSE(report.carrier);
    EXPECT_EQ(report.screenWidth, 375);
    EXPECT_EQ(report.screenHeight, 667);
    EXPECT_EQ(report.orientation, ui::InterfaceOrientation::Portrait);

    // osReleaseName takes PRETTY_NAME over NAME and drops its quotes; with only an unquoted NAME
    // line, that name is returned.
    EXPECT_EQ(app::DeviceHardware::osReleaseName(
                  "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(app::DeviceHardware::osReleaseName("NAME=Alpine\n"), "Alpine");

    // countryCode must give the letters after '_' and before any '.' or '@': "de_DE.UTF-8@euro"
    // gives "DE" and "sr_RS@latin" gives "RS". Locales without '_', such as C.UTF-8 and POSIX,
    // give an empty code, as does an empty locale.
    const std::pair<const char*, const char*> locales[] = {
        {"de_DE.UTF-8@euro", "DE"}, {"en_US", "US"}, {"sr_RS@latin", "RS"},
        {"C.UTF-8", ""},            {"POSIX", ""},   {"", ""}};
    for (const auto& [locale, country] : locales)
        EXPECT_EQ(app::FeedbackMail::countryCode(locale), country) << locale;
}

// mailtoURL returns an optional address. Every reserved character of subject and body is
// percent-encoded: '&' becomes %26, '%' becomes %25, '?' becomes %3F, '#' becomes %23, and each
// '\n' becomes %0D%0A.
TEST(FeedbackMailTest, TheMailAddressEncodesEveryPart) {
    auto mail = app::FeedbackMail::mailtoURL("a.b@example.org", "Feedback & Suggestions",
                                             "\n\nLine: 1\nIt's 100% ok?&x=#");
    ASSERT_TRUE(mail);
    EXPECT_EQ(*mail,
              "mailto:a.b@example.org?subject=Feedback%20%26%20Suggestions&body="
              "%0D%0A%0D%0ALine%3A%201%0D%0AIt%27s%20100%25%20ok%3F%26x%3D%23");
    // What could add headers or recipients is encoded or refused.
    auto tricky = app::FeedbackMail::mailtoURL("x?cc=y@example.org", "s", "b");
    ASSERT_TRUE(tricky);
    // '?' and '=' in the local part are encoded, so they cannot start a query or add a header to
    // the address.
    EXPECT_EQ(*tricky, "mailto:x%3Fcc%3Dy@example.org?subject=s&body=b");
    // Refused, with no value: an empty address, a missing local part or domain, no '@', a space,
    // or a line break followed by another header.
    for (const char* bad : {"", "@example.org", "user@", "no-at-sign", "a b@example.org",
                            "x@example.org\r\nBcc: z@example.org"})
        EXPECT_FALSE(app::FeedbackMail::mailtoURL(bad, "s", "b")) << bad;
}

// ------------------------------------------------------------------------------------------
// Output format.

TEST_F(ShellScreensTest, TheOutputFormatOpensWithTheStoredChoiceAndStoresATapAtOnce) {
    // audio_format 2 is stored before opening, so row 2 (MP3) must show the checked image, be
    // selected and show its selected background, while rows 0 and 1 show unchecked with their
    // backgrounds hidden.
    core::UserDefaults::standard().setInteger("audio_format", 2);
    auto formats = open<app::AudioModeController>("AudioModeController");
    ASSERT_TRUE(formats);
    auto* table = formats->tableView();
    const char* names[] = {"M4A", "AIF", "MP3"};
    for (int row = 0; row < 3; ++row) {
        auto* shown = cell(table, row);
        ASSERT_NE(shown, nullptr);
        auto* label = dynamic_cast<ui::Label*>(shown->contentView()->viewWithTag(1));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), names[row]);
        auto* check = dynamic_cast<ui::ImageView*>(shown->accessoryView());
        ASSERT_NE(check, nullptr);
        ASSERT_TRUE(check->currentImage());
        EXPECT_EQ(check->currentImage()->name(), row == 2 ? "checked" : "unchecked") << row;
        EXPECT_EQ(shown->isSelected(), row == 2);
        ASSERT_NE(shown->selectedBackgroundView(), nullptr);
        EXPECT_EQ(shown->selectedBackgroundView()->isHidden(), row != 2);
    }
    EXPECT_EQ(screenNames(), (std::vector<std::string>{"Audio Formats", "Audio Formats"}));

    // Tapping row 1 stores 1 in the defaults file at once, since storedDefaults reads the file and
    // not memory, and moves the check from row 2 to row 1.
    tapRow(table, 1);
    // On disk at once, not only in memory.
    EXPECT_EQ(storedDefaults()["audio_format"], 1);
    EXPECT_EQ(table->indexPathForSelectedRow(), (ui::IndexPath{0, 1}));
    EXPECT_EQ(dynamic_cast<ui::ImageView*>(cell(table, 1)->accessoryView())->currentImage()->name(),
              "checked");
    EXPECT_EQ(dynamic_cast<ui::ImageView*>(cell(table, 2)->accessoryView())->currentImage()->name(),
              "unchecked");

    // Shown again later: the stored choice is checked again.
    navigation->popViewController(false);
    screen.advance(1);
    // A new controller after the pop: it selects row 1 from the stored value, not from the earlier
    // screen.
    auto again = open<app::AudioModeController>("AudioModeController");
    EXPECT_EQ(again->tableView()->indexPathForSelectedRow(), (ui::IndexPath{0, 1}));
}

// Stored values outside the three rows (-1, 3 and 7) select no row, and opening the screen leaves
// each one as it was in the file.
TEST_F(ShellScreensTest, AFormatTheScreenDoesNotOfferChecksNoRowAndIsKept) {
    for (std::int64_t stored : {-1, 3, 7}) {
        SCOPED_TRACE(stored);
        core::UserDefaults::standard().setInteger("audio_format", stored);
        auto formats = open<app::AudioModeController>("AudioModeController");
        EXPECT_FALSE(formats->tableView()->indexPathForSelectedRow());
        for (int row = 0; row < 3; ++row) EXPECT_FALSE(cell(formats->tableView(), row)->isSelected());
        EXPECT_EQ(storedDefaults()["audio_format"], stored);
        navigation->popViewController(false);
        screen.advance(1);
    }
}

// ------------------------------------------------------------------------------------------
// About.

TEST_F(ShellScreensTest, AboutShowsTheNameAndVersionAndOpensTheTwoSites) {
    // The version label is "Version " plus the short version, which must be two dot-separated
    // numbers and, followed by a dot, the start of the full version: version 1.4.2 goes with short
    // version 1.4. rfind with position 0 returning 0 is a prefix test.
    auto about = open<app::AboutViewController>("AboutViewController");
    ASSERT_TRUE(about);
    EXPECT_EQ(about->nameLabel()->text(), "Sondrift");
    EXPECT_EQ(about->versionLabel()->text(), "Version " + app::BundleInfo::shortVersion());
    EXPECT_TRUE(std::regex_match(app::BundleInfo::shortVersion(), std::regex(R"(\d+\.\d+)")));
    EXPECT_EQ(app::BundleInfo::version().rfind(app::BundleInfo::shortVersion() + ".", 0), 0u);
    EXPECT_EQ(screenNames(), (std::vector<std::string>{"About", "About"}));

    // Each host is looked up before its page opens; the second tap waits for the first page,
    // as the lookups of two quick taps may finish in either order.
    EXPECT_FALSE(screen.tap(about->siteButton()));
    screen.runUntilIdle();
    // The opened address has no trailing slash, although the siteHost setting ends in one.
    EXPECT_EQ(openedURLs(), (std::vector<std::string>{"https://site.example.org"}));
    // The credit's title is built from the recognitionService setting; the tap opens the
    // recognitionSite address.
    EXPECT_EQ(about->graceNoteButton()->currentTitle(), "Powered by Example Recognition");
    EXPECT_FALSE(screen.tap(about->graceNoteButton()));
    screen.runUntilIdle();
    EXPECT_EQ(openedURLs(), (std::vector<std::string>{"https://site.example.org",
                                                       "https://recognition.example.org"}));
}

// The credit button is shown only when both recognitionService and recognitionSite are non-empty;
// the site button shows in every case. Each case rewrites config.json before a new About screen is
// opened and popped.
TEST_F(ShellScreensTest, AboutCreditsARecognitionServiceOnlyWhenTheSettingsNameItAndItsSite) {
    struct Case {
        const char* service;
        const char* site;
        bool shown;
    };
    for (const Case& c : {Case{"Example Recognition", "https://recognition.example.org", true},
                          Case{"", "https://recognition.example.org", false},
                          Case{"Example Recognition", "", false}, Case{"", "", false}}) {
        SCOPED_TRACE(std::string(c.service) + " / " + c.site);
        setConfig("recognitionService", c.service);
        setConfig("recognitionSite", c.site);
        auto about = open<app::AboutViewController>("AboutViewController");
        ASSERT_TRUE(about);
        EXPECT_EQ(about->graceNoteButton()->isHidden(), !c.shown);
        EXPECT_EQ(about->siteButton()->isHidden(), false);
        navigation->popViewController(false);
        screen.advance(1);
    }
}

// fillPlaceholder replaces the first "%@" with the value and leaves every other '%' sequence, a
// second "%@" included, as plain text; a template without "%@" comes back unchanged.
TEST(AboutTest, TheVersionTextIsFilledNeverUsedAsAFormat) {
    using app::AboutViewController;
    EXPECT_EQ(AboutViewController::fillPlaceholder("Version %@", "1.0"), "Version 1.0");
    EXPECT_EQ(AboutViewController::fillPlaceholder("%@ (Version)", "1.0"), "1.0 (Version)");
    EXPECT_EQ(AboutViewController::fillPlaceholder("%s %d %n %@ %@", "1.0"), "%s %d %n 1.0 %@");
    EXPECT_EQ(AboutViewController::fillPlaceholder("Version", "1.0"), "Version");
}

// ------------------------------------------------------------------------------------------
// Help.

TEST_F(ShellScreensTest, HelpRowsOpenTheTwoPagesAndReplayWalkthroughsWithoutTheirFlags) {
    // ShowHelpChimecraft is stored as true first, so the check after the replays shows that
    // replaying leaves an existing flag as it was.
    auto& defaults = core::UserDefaults::standard();
    defaults.setBool("ShowHelpChimecraft", true);
    auto help = open<app::HowViewController>("HowViewController");
    ASSERT_TRUE(help);
    auto* table = help->howTableView();
    ASSERT_EQ(table->numberOfRows(0), 6);
    // Six rows with reuse identifier "identifier", each showing its localized text both on the
    // cell's label and on its tag-1 label.
    const char* keys[] = {"KB",    "Video", "Intro", "MainTutorialTitle3", "MainTutorialTitle5",
                          "SavedFilesTutorialTitle"};
    for (int row = 0; row < 6; ++row) {
        auto* shown = cell(table, row);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->reuseIdentifier(), "identifier");
        EXPECT_EQ(shown->textLabel()->text(), core::localizedString(keys[row]));
        auto* styled = dynamic_cast<ui::Label*>(shown->contentView()->viewWithTag(1));
        ASSERT_NE(styled, nullptr);
        EXPECT_EQ(styled->text(), shown->textLabel()->text());
    }
    EXPECT_EQ(screenNames(),
              (std::vector<std::string>{"How To Use This App", "How To Use This App"}));

    // Rows 0 and 1 push the web page whose selectedIndex equals the row: the knowledge-base page
    // and the video page.
    for (int row = 0; row < 2; ++row) {
        tapRow(table, row);
        auto* page = dynamic_cast<app::WebPageViewController*>(navigation->topViewController());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->selectedIndex(), row);
        navigation->popViewController(false);
        screen.advance(1);
    }

    struct Replay {
        int row;
        size_t pages;
        std::string firstDetail;
    };
    // Each replay gives its row, the page count of the walkthrough it shows, and the detail text
    // of its first page; row 2 is the seven-page main walkthrough.
    const Replay replays[] = {
        {2, 7, ""},
        {3, 2, core::localizedString("ChimecraftTutorialMessage1")},
        // The menu's voice-changer text, not the voice changer's own.
        {4, 1, core::localizedString("MainTutorialDetail5")},
        {5, 1, core::localizedString("SavedFilesTutorialMessage")},
    };
    // Snapshot of the defaults file taken before any replay, for the flag comparison at the end.
    const auto before = storedDefaults();
    for (const auto& replay : replays) {
        // Each replay can be shown again and again.
        for (int time = 0; time < 2; ++time) {
            SCOPED_TRACE(replay.row);
            tapRow(table, replay.row);
            auto* walkthrough = shownWalkthrough();
            ASSERT_NE(walkthrough, nullptr);
            const auto& pages = walkthrough->config()->dataObjects();
            ASSERT_EQ(pages.size(), replay.pages);
            EXPECT_EQ(pages[0].wDetail(), replay.firstDetail);
            // The walkthrough takes the help screen's background as its theme colour; skip then
            // closes it before the next round.
            EXPECT_EQ(walkthrough->config()->themeColor(), *help->view()->backgroundColor());
            ASSERT_FALSE(screen.tap(walkthrough->walkView()->skipButton()));
            screen.advance(1);
            EXPECT_EQ(shownWalkthrough(), nullptr);
        }
    }
    // No walkthrough flag was read into being or written.
    auto after = storedDefaults();
    for (const char* flag : {"ShowHelpMainMenu", "ShowHelpChimecraft", "ShowHelpVoiceChanger",
                             "ShowHelpSavedFiles"})
        EXPECT_EQ(after.value(flag, json()), before.value(flag, json())) << flag;
    EXPECT_TRUE(defaults.boolForKey("ShowHelpChimecraft"));
    // ShowHelpMainMenu was never stored in this home, so it reads false even after the main
    // walkthrough was replayed.
    EXPECT_FALSE(defaults.boolForKey("ShowHelpMainMenu"));
}

// ------------------------------------------------------------------------------------------
// Sharing.

TEST_F(ShellScreensTest, SharingOffersTheProductAndOpensTheMakersPages) {
    // Four localized rows: share the app, like, follow, newsletter; opening the screen logs "Like
    // US" twice.
    auto sharing = open<app::SharingOptionsViewController>("SharingOptionsViewController");
    ASSERT_TRUE(sharing);
    auto* table = sharing->tableView();
    std::vector<std::string> expected;
    for (const char* key : {"ShareApp", "LikeFB", "FollowTwitter", "Newsletter"})
        expected.push_back(core::localizedString(key));
    EXPECT_EQ(sharing->tableViewItems(), expected);
    EXPECT_EQ(cell(table, 0)->textLabel()->text(), expected[0]);
    EXPECT_EQ(screenNames(), (std::vector<std::string>{"Like US", "Like US"}));

    tapRow(table, 0);
    ui::ActivityViewController* sheet = nullptr;
    // Keeps the last ActivityViewController among the window's presented controllers; null fails
    // the assert below.
    for (const auto& presented : ui::Window::main().presentedControllers())
        if (auto* found = dynamic_cast<ui::ActivityViewController*>(presented.get())) sheet = found;
    ASSERT_NE(sheet, nullptr);
    // The sheet shares a text and the siteHost address without its trailing slash, with that same
    // text as the subject.
    ASSERT_EQ(sheet->items().size(), 2u);
    EXPECT_EQ(sheet->items()[0].kind, ui::ActivityViewController::Item::Kind::Text);
    EXPECT_EQ(sheet->items()[0].value, "Check out The Sondrift");
    EXPECT_EQ(sheet->items()[1].kind, ui::ActivityViewController::Item::Kind::URL);
    EXPECT_EQ(sheet->items()[1].value, "https://site.example.org");
    EXPECT_EQ(sheet->subject(), "Check out The Sondrift");
    // What a phone's sheet offers: the maker's pages to post on, mail, copy, the browser.
    EXPECT_EQ(sheet->buttonTitles(),
              (std::vector<std::string>{"Copy and Open social.example.org",
                                        "Copy and Open blog.example.org", "Mail", "Copy",
                                        "Open in Browser", "Cancel"}));
    // Cancel closes the sheet before the next row is tapped.
    ASSERT_FALSE(screen.tap(sheet->buttonTitled("Cancel")));
    screen.advance(1);

    // Rows 1 and 2 open the socialPage and microBlogPage settings, in the order tapped.
    tapRow(table, 1);
    tapRow(table, 2);
    EXPECT_EQ(openedURLs(), (std::vector<std::string>{"https://social.example.org/sondrift",
                                                       "https://blog.example.org/sondrift"}));

    // Row 3 pushes the newsletter page at selectedIndex 4, with the newsletter path under
    // siteHost.
    tapRow(table, 3);
    auto* page = dynamic_cast<app::WebPageViewController*>(navigation->topViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->selectedIndex(), 4);
    EXPECT_EQ(page->title(), core::localizedString("Newsletter"));
    EXPECT_EQ(page->pageWebView()->url(), "https://site.example.org/newsletter-signup/");
}

// ------------------------------------------------------------------------------------------
// Web pages.

TEST_F(ShellScreensTest, EachWebPageHasItsAddressTitleAndScreenName) {
    // Each index gives its address, title and logged screen names: 0 and 1 are the help pages, 2
    // the terms, 3 the memoToneHost page with the fixed title Quipchime, and 4 the newsletter.
    // Only 3 and 4 log screen names, and 5 and -1 load nothing and have no title.
    struct Page {
        int index;
        std::string url;
        std::string title;
        std::vector<std::string> screenNames;
    };
    const Page pages[] = {
        {0, "https://site.example.org/wiki/", core::localizedString("KB"), {}},
        {1, "https://site.example.org/tips-tricks/", core::localizedString("Video"), {}},
        {2, "https://site.example.org/app-terms-of-use/", core::localizedString("TOS"), {}},
        {3, "https://memo.example.org/", "Quipchime", {"Quipchime", "Quipchime"}},
        {4,
         "https://site.example.org/newsletter-signup/",
         core::localizedString("Newsletter"),
         {"Newsletter", "Newsletter"}},
        {5, "", "", {}},
        {-1, "", "", {}},
    };
    for (const auto& expected : pages) {
        SCOPED_TRACE(expected.index);
        // The analytics log is deleted each round, so screenNames sees only this page's entries.
        std::filesystem::remove(services::Analytics::shared().logFile());
        auto page = MainStoryboard::storyboard().instantiate<app::WebPageViewController>(
            "WebPageViewController");
        ASSERT_TRUE(page);
        // As the menu's row does it.
        page->setSelectedIndex(expected.index);
        navigation->pushViewController(page, false);
        screen.advance(1);
        // The index was set before the push; the address is chosen when the page is shown, so
        // setting 0 afterwards leaves it unchanged.
        EXPECT_EQ(page->pageWebView()->url(), expected.url);
        EXPECT_EQ(page->title(), expected.title);
        EXPECT_EQ(screenNames(), expected.screenNames);
        // A later choice changes nothing.
        page->setSelectedIndex(0);
        EXPECT_EQ(page->pageWebView()->url(), expected.url);
        navigation->popViewController(false);
        screen.advance(1);
    }
}

// The overlay with the localized "Loading" status appears once loading starts and stays until a
// load result carrying the current loadNumber arrives; a finished result removes it.
TEST_F(ShellScreensTest, AWebPageShowsLoadingUntilItsLoadEnds) {
    auto page = MainStoryboard::storyboard().instantiate<app::WebPageViewController>(
        "WebPageViewController");
    page->setSelectedIndex(3);
    navigation->pushViewController(page, false);
    screen.runUntilIdle();
    EXPECT_TRUE(ui::ProgressHUD::isVisible());
    EXPECT_EQ(ui::ProgressHUD::status(), core::localizedString("Loading"));
    auto* web = page->pageWebView();
    const std::string address = web->url();
    // The input names the current loadNumber, so it is taken as the answer to this load.
    EXPECT_FALSE(screen.input(web, "load", {{"load", web->loadNumber()}, {"result", "finished"}}));
    EXPECT_FALSE(ui::ProgressHUD::isVisible());

    // A failed load only takes the overlay away (the web view says why); so does a load that
    // never answers.
    web->loadRequest(address);
    screen.runUntilIdle();
    EXPECT_TRUE(ui::ProgressHUD::isVisible());
    // A failed load removes the overlay without an alert; the reason is shown as the web view's
    // message.
    EXPECT_FALSE(screen.input(web, "load", {{"load", web->loadNumber()}, {"result", "failed"}}));
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_EQ(screen.alert(), nullptr);
    EXPECT_EQ(web->message(), "This page could not be loaded: you may be offline.");
    // A third load gets no answer, so only the timeout removes the overlay.
    web->loadRequest(address);
    // One second short of kLoadTimeoutSeconds the overlay is still up, and one second past it the
    // overlay is gone: with a 30-second timeout, shown at 29 and hidden at 31.
    screen.advance(ui::WebView::kLoadTimeoutSeconds - 1);
    EXPECT_TRUE(ui::ProgressHUD::isVisible());
    screen.advance(2);
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
}

// Popping the page while it loads hides the overlay and stops the load.
TEST_F(ShellScreensTest, LeavingAWebPageWhileItLoadsTakesTheOverlayAway) {
    auto page = MainStoryboard::storyboard().instantiate<app::WebPageViewController>(
        "WebPageViewController");
    page->setSelectedIndex(0);
    navigation->pushViewController(page, false);
    screen.runUntilIdle();
    ASSERT_TRUE(ui::ProgressHUD::isVisible());
    navigation->popViewController(false);
    screen.advance(1);
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_FALSE(page->pageWebView()->isLoading());
}

// A memoToneHost on a private network address loads nothing and shows no overlay; the page keeps
// its title and says which host was refused.
TEST_F(ShellScreensTest, AHostSettingThatIsNotPublicShowsNothing) {
    setConfig("memoToneHost", "http://192.168.0.10:8080");
    auto page = MainStoryboard::storyboard().instantiate<app::WebPageViewController>(
        "WebPageViewController");
    page->setSelectedIndex(3);
    navigation->pushViewController(page, false);
    screen.advance(1);
    EXPECT_EQ(page->pageWebView()->url(), "");
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_EQ(page->title(), "Quipchime");
    // The page says why, instead of staying blank.
    EXPECT_EQ(page->pageWebView()->message(),
              "This page is not shown: 192.168.0.10 is on this computer or its local network, "
              "not the public web.");
}

// ------------------------------------------------------------------------------------------
// The video search and its web view.

TEST_F(ShellScreensTest, TheVideoSearchEncodesTheWholeText) {
    // videoSearchAddress percent-encodes the whole text, including '/', '&', '#', '?', '=' and
    // each UTF-8 byte, so 'é' becomes %C3%A9 and the text cannot add query parameters.
    EXPECT_EQ(app::videoSearchAddress("AC/DC & Queen #1 café"),
              "https://videos.example.org/results?search_query="
              "AC%2FDC%20%26%20Queen%20%231%20caf%C3%A9");
    EXPECT_EQ(app::videoSearchAddress("Blue Monday"),
              "https://videos.example.org/results?search_query=Blue%20Monday");
    EXPECT_EQ(app::videoSearchAddress("a?b=c&search_query=x"),
              "https://videos.example.org/results?search_query=a%3Fb%3Dc%26search_query%3Dx");
    // A localhost host is refused: no address is returned.
    setConfig("videoSearchHost", "http://localhost:8080");
    EXPECT_FALSE(app::videoSearchAddress("anything"));
    // Without the setting, the video site itself.
    writeConfig(json::object());
    // With an empty config the default video site is used, over https with the same results path.
    auto address = app::videoSearchAddress("x");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->rfind("https://", 0), 0u);
    EXPECT_EQ(address->substr(address->find("/results")), "/results?search_query=x");
}

// A screen of a later feature that presents the web view through its segue.
class Presenter : public ui::ViewController {
  public:
    std::string searchText;
    // Sets the address only when the destination is a WebViewController and an address can be
    // built; otherwise the web view gets none.
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any&) override {
        if (auto* web = dynamic_cast<app::WebViewController*>(segue.destination.get()))
            if (auto address = app::videoSearchAddress(searchText)) web->setUrl(*address);
    }
};

// The session starts in PlayAndRecord. Each of the three segue names presents a WebViewController
// showing the search results; while it is shown the category is Playback, and its back button
// dismisses it and sets PlayAndRecord again.
TEST_F(ShellScreensTest, TheWebViewPlaysBackWhileShownAndGoesBackToPlayAndRecord) {
    auto& session = media::AudioSession::sharedInstance();
    ASSERT_TRUE(session.setCategory(media::AudioSession::Category::PlayAndRecord));
    auto presenter = std::make_shared<Presenter>();
    presenter->searchText = "Blue Monday";
    navigation->pushViewController(presenter, false);
    screen.advance(1);

    for (const char* segue : {"ResultsYoutubeSearch", "YoutubeSearch", "TopYoutubeSearch"}) {
        SCOPED_TRACE(segue);
        presenter->performSegue(segue, presenter.get());
        screen.advance(1);
        auto* web = dynamic_cast<app::WebViewController*>(presenter->presentedViewController());
        ASSERT_NE(web, nullptr);
        // Playback is set once the web view is up, one step after the segue.
        EXPECT_EQ(session.category(), media::AudioSession::Category::Playback);
        EXPECT_EQ(web->webView()->url(),
                  "https://videos.example.org/results?search_query=Blue%20Monday");
        ASSERT_FALSE(screen.tap(web->backButton()));
        screen.advance(1);
        EXPECT_EQ(presenter->presentedViewController(), nullptr);
        EXPECT_EQ(session.category(), media::AudioSession::Category::PlayAndRecord);
    }
}

// A ".local" host is refused like a private address: the web view loads nothing, says which host
// was refused, and its back button still closes it.
TEST_F(ShellScreensTest, AVideoSearchOnASiteSettingThatIsNotPublicSaysWhyInsteadOfABlankPage) {
    setConfig("videoSearchHost", "http://printer.local");
    auto presenter = std::make_shared<Presenter>();
    presenter->searchText = "Blue Monday";
    navigation->pushViewController(presenter, false);
    screen.advance(1);
    presenter->performSegue("ResultsYoutubeSearch", presenter.get());
    screen.advance(1);
    auto* web = dynamic_cast<app::WebViewController*>(presenter->presentedViewController());
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->webView()->url(), "");
    EXPECT_EQ(web->webView()->message(),
              "This page is not shown: printer.local is on this computer or its local network, "
              "not the public web.");
    ASSERT_FALSE(screen.tap(web->backButton()));
    screen.advance(1);
}

// Each category change that fails is logged under the method's name, and the web view carries on:
// it loads its address on showing, and back still dismisses it.
TEST_F(ShellScreensTest, AudioSessionFailuresAreLoggedAndTheWebViewGoesOn) {
    auto& session = media::AudioSession::sharedInstance();
    auto presenter = std::make_shared<ui::ViewController>();
    navigation->pushViewController(presenter, false);
    screen.advance(1);
    core::LogCapture log;
    // Only the next category call fails; later calls behave normally again.
    session.failNextCallForTesting(media::AudioSession::Call::Category);
    // Built directly with the context, not through the storyboard, and presented over a plain
    // controller.
    auto web = std::make_shared<app::WebViewController>(context);
    web->setUrl("https://videos.example.org/results?search_query=x");
    presenter->presentViewController(web, false);
    screen.advance(1);
    EXPECT_TRUE(log.contains("-[WebViewController viewDidLoad] setCategoryError="));
    EXPECT_EQ(web->webView()->url(), "https://videos.example.org/results?search_query=x");
    session.failNextCallForTesting(media::AudioSession::Call::Category);
    web->back();
    screen.advance(1);
    EXPECT_TRUE(log.contains("-[WebViewController back:] setCategoryError="));
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
}

}  // namespace
