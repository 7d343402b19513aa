/*
 * Tests the walkthrough: colours converted to and from hex text, the theme's fonts, colours and
 * Skip width, and the config that stores the theme colour in user defaults. It also covers the
 * page lists each screen shows and the controller and view that present them. hostScreen puts a
 * plain controller with a chosen background on the main window, and the walkthrough takes its
 * theme colour from that background. shownWalkthrough finds a walkthrough among the window's
 * presented controllers. showOnce guards a walkthrough with a user-defaults flag, while
 * buildAndShowIntro shows it every time, and the last tests build CDWalkthroughView directly to
 * check missing records, no data source and out-of-range offsets.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/Localized.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/CDWalkthroughView.h"
#include "platform/ui/CoDesignHelper.h"
#include "platform/ui/ImageView.h"
#include "tests/support/TestScreen.h"
#include "platform/ui/WalkthroughDefinitions.h"
#include "platform/ui/WalkthroughPages.h"
#include "platform/ui/WalkthroughViewController.h"
#include "platform/ui/WalktroughConfig.h"
#include "platform/ui/Window.h"

using namespace sondrift;
using ui::CDataObject;
using ui::CoDesignHelper;
using ui::WalkthroughDefinitions;
using ui::WalkthroughPages;
using ui::WalkthroughViewController;

namespace {

// Compares each component with a tolerance of 1e-9, because the components are doubles reached by
// different routes and need not match bit for bit.
bool sameColor(const ui::Color& a, const ui::Color& b) {
    return std::abs(a.red - b.red) < 1e-9 && std::abs(a.green - b.green) < 1e-9 &&
           std::abs(a.blue - b.blue) < 1e-9 && std::abs(a.alpha - b.alpha) < 1e-9;
}

// A screen that shows walkthroughs, on the window.
std::shared_ptr<ui::ViewController> hostScreen(ui::TestScreen& screen, ui::Color background) {
    auto host = std::make_shared<ui::ViewController>();
    host->view()->setBackgroundColor(background);
    ui::Window::main().setRootViewController(host);
    // Advancing one step lets the new root appear before any walkthrough is shown on it.
    screen.advance(1);
    return host;
}

WalkthroughViewController* shownWalkthrough() {
    // Returns the first presented controller that is a walkthrough, or nullptr when none is shown.
    for (const auto& presented : ui::Window::main().presentedControllers())
        if (auto* walkthrough = dynamic_cast<WalkthroughViewController*>(presented.get()))
            return walkthrough;
    return nullptr;
}

}  // namespace

// Leading "#" marks, even two, and a "0x" prefix are skipped, and either letter case is read. The
// digits form one number of which only the low 24 bits count, so "#fff" is 0x000FFF, which is red
// 0, green 15 and blue 255. Text without digits to read, such as "#" or "nothing", gives black.
TEST(CoDesignHelper, ColorsFromHexDigits) {
    const ui::Color blue = ui::Color::rgb255(47, 161, 217);
    struct Case {
        const char* text;
        ui::Color color;
    } cases[] = {
        {"2FA1D9", blue},
        {"#2FA1D9", blue},
        {"##2fa1d9", blue},
        {"0x2FA1D9", blue},
        {"FFFFFF", ui::Color(1, 1, 1)},
        {"000000", ui::Color::black()},
        {"#fff", ui::Color::rgb255(0, 15, 255)},
        {"", ui::Color::black()},
        {"#", ui::Color::black()},
        {"nothing", ui::Color::black()},
        {"FF2FA1D9", blue},  // only the three low bytes count
        {"FFFFFFFFFFFF", ui::Color(1, 1, 1)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(sameColor(CoDesignHelper::colorFromHex(c.text), c.color)) << c.text;
    }
}

TEST(CoDesignHelper, HexDigitsFromColors) {
    struct Case {
        std::optional<ui::Color> color;
        const char* hex;
    } cases[] = {
        {ui::Color::rgb255(47, 161, 217), "2FA1D9"},
        {ui::Color::whiteColor(), "FFFFFF"},
        {ui::Color::black(), "000000"},
        {ui::Color::white(0.5), "808080"},  // a grey: its level on all three
        {ui::Color(1.5, -0.2, 2.0), "FF00FF"},
        {ui::Color(std::nan(""), 0.2, 1.0), "0033FF"},
        {std::nullopt, "000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CoDesignHelper::hexFromColor(c.color), c.hex);
    }
    EXPECT_EQ(CoDesignHelper::hexFromColor(CoDesignHelper::colorFromHex("2FA1D9")), "2FA1D9");
    EXPECT_EQ(CoDesignHelper::hexFromColor(CoDesignHelper::colorFromHex("#2FA1D9")), "2FA1D9");
}

TEST(WalkthroughDefinitions, ThemeValues) {
    core::TestEnvironment env;
    // Every font size is its base size times this aspect, so the title font is 24 × 667 / 568,
    // about 28.18.
    const double aspect = 667.0 / 568.0;
    EXPECT_DOUBLE_EQ(WalkthroughDefinitions::aspect(), aspect);
    EXPECT_DOUBLE_EQ(WalkthroughDefinitions::titleLabelFont().size, 24 * aspect);
    EXPECT_DOUBLE_EQ(WalkthroughDefinitions::detailLabelFont().size, 13 * aspect);
    EXPECT_DOUBLE_EQ(WalkthroughDefinitions::skipButtonTitleFont().size, 14 * aspect);
    EXPECT_EQ(WalkthroughDefinitions::titleLabelFont().family, "Helvetica Neue");
    EXPECT_EQ(WalkthroughDefinitions::textColor(), ui::Color::whiteColor());
    EXPECT_DOUBLE_EQ(WalkthroughDefinitions::indicatorInactiveColor().alpha, 0.39215686274509803);

    // Skip width = min(text width + 50, 100).
    EXPECT_DOUBLE_EQ(WalkthroughDefinitions::skipButtonWidthForTextWidth(20), 70);
    EXPECT_DOUBLE_EQ(WalkthroughDefinitions::skipButtonWidthForTextWidth(49.5), 99.5);
    EXPECT_DOUBLE_EQ(WalkthroughDefinitions::skipButtonWidthForTextWidth(50), 100);
    EXPECT_DOUBLE_EQ(WalkthroughDefinitions::skipButtonWidthForTextWidth(400), 100);
    // The real Skip width feeds the Skip title's width, measured in the Skip font, through the
    // same formula.
    double textWidth = WalkthroughDefinitions::skipButtonTitleFont().widthOf(
        WalkthroughDefinitions::skipButtonTitle());
    EXPECT_GT(textWidth, 0);
    EXPECT_DOUBLE_EQ(WalkthroughDefinitions::skipButtonTitleWidth(),
                     std::min(textWidth + 50, 100.0));
}

TEST(WalktroughConfig, FlatStyleKeepsTheThemeColorInTheDefaults) {
    core::TestEnvironment env;
    ui::WalktroughConfig config;
    std::vector<CDataObject> pages{CDataObject(0, "btn_beat", "T", "D")};
    // Keeps the pages as given, picks background style 0 with no background or pattern image, and
    // writes the theme colour to user defaults.
    config.setFlatStyleWithThemeColor(ui::Color::rgb255(47, 161, 217), pages, 0);
    EXPECT_EQ(config.dataObjects(), pages);
    EXPECT_EQ(config.backgroundStyle(), 0);
    EXPECT_EQ(config.screenType(), 0);
    EXPECT_FALSE(config.backgroundImage());
    EXPECT_FALSE(config.patternImage());
    env.restart();  // synchronised: a new process reads it
    // The colour is stored as bare upper-case hex, 47, 161, 217 becoming "2FA1D9", and themeColor
    // gives back that same colour.
    EXPECT_EQ(core::UserDefaults::standard().stringForKey("CDWALKTROUGHT_THEME_COLOR"), "2FA1D9");
    EXPECT_TRUE(sameColor(WalkthroughDefinitions::themeColor(), ui::Color::rgb255(47, 161, 217)));
}

TEST(WalkthroughPages, TheApplicationsWalkthroughsInOrder) {
    core::TestEnvironment env;
    auto L = [](const char* key) { return core::localizedString(key); };
    // Each CDataObject holds a layout number, an image name, a title and a detail, the texts being
    // localized by key. The main menu opens with layout 2 on the logo and ends with a page that
    // has only a detail.
    auto main = WalkthroughPages::mainMenu();
    std::vector<CDataObject> expected{
        {2, "logo-intro.png", L("MainTutorialTitle1"), ""},
        {0, "btn_video", L("MainTutorialTitle2"), L("MainTutorialDetail2")},
        {0, "btn_ringtone", L("MainTutorialTitle3"), L("MainTutorialDetail3")},
        {0, "btn_beat", L("MainTutorialTitle4"), L("MainTutorialDetail4")},
        {0, "btn_recorder", L("MainTutorialTitle5"), L("MainTutorialDetail5")},
        {0, "btn_text_to_audio", L("MainTutorialTitle6"), L("MainTutorialDetail6")},
        {0, "logo-intro.png", "", L("MainTutorialDetail7")},
    };
    EXPECT_EQ(main, expected);
    // The texts are real English texts, not the keys.
    for (const auto& page : main) {
        EXPECT_EQ(page.wTitle().find("MainTutorial"), std::string::npos);
        EXPECT_EQ(page.wDetail().find("MainTutorial"), std::string::npos);
    }

    // Each single-page walkthrough reuses a main-menu image and title; reelpull, saved files and
    // voice changer have their own detail, while beat calculator, speech and help voice changer
    // repeat a main-menu page as it is.
    struct Single {
        std::vector<CDataObject> pages;
        CDataObject page;
    } singles[] = {
        {WalkthroughPages::reelpull(),
         {0, "btn_video", L("MainTutorialTitle2"), L("ReelpullTutorialDetail")}},
        {WalkthroughPages::savedFiles(),
         {0, "save-intro.png", L("SavedFilesTutorialTitle"), L("SavedFilesTutorialMessage")}},
        {WalkthroughPages::voiceChanger(),
         {0, "btn_recorder", L("MainTutorialTitle5"), L("VoiceChangerTutorial")}},
        {WalkthroughPages::beatCalculator(),
         {0, "btn_beat", L("MainTutorialTitle4"), L("MainTutorialDetail4")}},
        {WalkthroughPages::speech(),
         {0, "btn_text_to_audio", L("MainTutorialTitle6"), L("MainTutorialDetail6")}},
        {WalkthroughPages::helpVoiceChanger(),
         {0, "btn_recorder", L("MainTutorialTitle5"), L("MainTutorialDetail5")}},
    };
    for (const auto& single : singles) {
        ASSERT_EQ(single.pages.size(), 1u);
        EXPECT_EQ(single.pages[0], single.page);
    }
    // The chimecraft walkthrough is two ringtone pages that differ only in their detail text.
    auto chimecraft = WalkthroughPages::chimecraft();
    ASSERT_EQ(chimecraft.size(), 2u);
    EXPECT_EQ(chimecraft[0], CDataObject(0, "btn_ringtone", L("MainTutorialTitle3"),
                                         L("ChimecraftTutorialMessage1")));
    EXPECT_EQ(chimecraft[1], CDataObject(0, "btn_ringtone", L("MainTutorialTitle3"),
                                         L("ChimecraftTutorialMessage2")));
}

TEST(WalkthroughViewController, ShownOnceUnderItsFlagAlsoAfterRestart) {
    ui::TestScreen screen;
    auto host = hostScreen(screen, ui::Color::rgb255(12, 109, 2));
    auto& defaults = core::UserDefaults::standard();
    EXPECT_FALSE(defaults.boolForKey("ShowHelpReelpull"));

    // showOnce shows the walkthrough and returns true only while the flag is unset, and it sets
    // the flag at once.
    EXPECT_TRUE(WalkthroughViewController::showOnce(*host, "ShowHelpReelpull",
                                                    WalkthroughPages::reelpull()));
    // The flag is on disk before the walkthrough has even finished appearing.
    screen.env().restart();
    EXPECT_TRUE(core::UserDefaults::standard().boolForKey("ShowHelpReelpull"));
    screen.advance(1);
    auto* walkthrough = shownWalkthrough();
    ASSERT_NE(walkthrough, nullptr);
    // A shown walkthrough cross-dissolves in, switches to the light status bar and keeps the
    // device in portrait.
    EXPECT_EQ(walkthrough->modalTransitionStyle(), ui::ModalTransitionStyle::CrossDissolve);
    EXPECT_EQ(ui::Application::shared().statusBarStyle(),
              ui::Application::StatusBarStyle::LightContent);
    EXPECT_EQ(ui::Application::shared().deviceOrientation(), ui::InterfaceOrientation::Portrait);
    EXPECT_FALSE(walkthrough->shouldAutorotate());
    EXPECT_EQ(walkthrough->preferredInterfaceOrientationForPresentation(),
              ui::InterfaceOrientation::Portrait);
    // The host's background, 12, 109, 2, became the stored theme colour "0C6D02" when the
    // walkthrough was shown.
    EXPECT_EQ(core::UserDefaults::standard().stringForKey("CDWALKTROUGHT_THEME_COLOR"), "0C6D02");

    // Skip: the default status bar, and it goes.
    ASSERT_FALSE(screen.tap(walkthrough->walkView()->skipButton()));
    screen.advance(1);
    EXPECT_EQ(shownWalkthrough(), nullptr);
    EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::Application::StatusBarStyle::Default);

    // Never again, also after a restart.
    EXPECT_FALSE(WalkthroughViewController::showOnce(*host, "ShowHelpReelpull",
                                                     WalkthroughPages::reelpull()));
    // After another restart the stored flag still blocks the walkthrough.
    screen.env().restart();
    EXPECT_FALSE(WalkthroughViewController::showOnce(*host, "ShowHelpReelpull",
                                                     WalkthroughPages::reelpull()));
    screen.advance(1);
    EXPECT_EQ(shownWalkthrough(), nullptr);

    // The replays of the help screen show it any number of times.
    for (int i = 0; i < 2; ++i) {
        // buildAndShowIntro sets no flag; each pass dismisses through Skip so the next show starts
        // with nothing presented.
        WalkthroughViewController::buildAndShowIntro(*host, WalkthroughPages::mainMenu());
        screen.advance(1);
        ASSERT_NE(shownWalkthrough(), nullptr);
        screen.tap(shownWalkthrough()->walkView()->skipButton());
        screen.advance(1);
    }
}

TEST(WalkthroughViewController, PagesAndTheirLayout) {
    ui::TestScreen screen;
    auto host = hostScreen(screen, ui::Color::rgb255(0, 42, 69));
    WalkthroughViewController::buildAndShowIntro(*host, WalkthroughPages::mainMenu());
    screen.advance(1);
    auto* walkthrough = shownWalkthrough();
    ASSERT_NE(walkthrough, nullptr);
    auto* walk = walkthrough->walkView();
    // The screen is 375 by 667 points, and every page fills it.
    const double W = 375, H = 667;

    ASSERT_EQ(walk->pages().size(), 7u);
    auto expected = WalkthroughPages::mainMenu();
    for (unsigned i = 0; i < 7; ++i) {
        auto* page = walk->pages()[i];
        // Page i has tag 100 + i and sits at x = i × 375, so the seven pages lie side by side in
        // the scroll view.
        EXPECT_EQ(page->tag(), 100 + static_cast<int>(i));
        EXPECT_EQ(walk->viewWithTag(100 + static_cast<int>(i)), page);
        EXPECT_EQ(page->frame(), ui::Rect(i * W, 0, W, H));
        EXPECT_EQ(page->wDataObject(), expected[i]);
        EXPECT_EQ(page->titleLabel()->text(), expected[i].wTitle());
        EXPECT_EQ(page->detailLabel()->text(), expected[i].wDetail());
        // Titles take at most 2 lines with spacing 7, details at most 7 lines with spacing 6.
        EXPECT_EQ(page->titleLabel()->numberOfLines(), 2);
        EXPECT_EQ(page->detailLabel()->numberOfLines(), 7);
        EXPECT_EQ(page->titleLabel()->lineSpacing(), 7);
        EXPECT_EQ(page->detailLabel()->lineSpacing(), 6);
        // Every page shows its picture, even with an empty title or detail.
        EXPECT_NE(dynamic_cast<ui::ImageView*>(page->iconView()), nullptr) << i;
    }
    // The frames inside the pages are set only by layout, so the view and then each page are laid
    // out before they are read.
    walk->layoutIfNeeded();
    for (auto* page : walk->pages()) page->layoutIfNeeded();
    // Layout 2 (the first page): the text above the icon; layout 0: the icon above the text.
    auto* first = walk->pages()[0];
    EXPECT_DOUBLE_EQ(first->titleLabel()->frame().y(), H / 4.733333333333333);
    EXPECT_DOUBLE_EQ(first->screenView()->frame().y(), H / 2.3966244725738397);
    auto* second = walk->pages()[1];
    EXPECT_DOUBLE_EQ(second->titleLabel()->frame().y(), H / 2.21875);
    EXPECT_DOUBLE_EQ(second->screenView()->frame().y(), H / 4.733333333333333);
    EXPECT_DOUBLE_EQ(second->screenView()->frame().height(), 100);
    EXPECT_DOUBLE_EQ(second->titleLabel()->frame().x(), W / 10.666666666666666);
    // The detail starts 7 points below the title's bottom edge, and the 100-point icon is centred
    // in the screen view at (375 - 100) / 2 = 137.5.
    EXPECT_DOUBLE_EQ(second->detailLabel()->frame().y(), second->titleLabel()->frame().maxY() + 7);
    EXPECT_EQ(second->iconView()->frame(), ui::Rect((W - 100) / 2, 0, 100, 100));

    // Page control, Skip button and content size.
    EXPECT_EQ(walk->scrollIndicator()->numberOfPages(), 7);
    EXPECT_EQ(walk->scrollIndicator()->currentPage(), 0);
    // The page control is 160 by 8, centred, 100 points above the bottom: x 107.5, y 567.
    EXPECT_EQ(walk->scrollIndicator()->frame(), ui::Rect((W - 160) / 2, H - 100, 160, 8));
    double skip = WalkthroughDefinitions::skipButtonTitleWidth();
    // Skip is 35 high, centred and 65 points above the bottom, with its width from the theme.
    EXPECT_EQ(walk->skipButton()->frame(), ui::Rect((W - skip) / 2, H - 65, skip, 35));
    EXPECT_EQ(walk->skipButton()->currentTitle(), core::localizedString("Skip"));
    EXPECT_EQ(walk->skipButton()->cornerRadius(), 9);
    EXPECT_EQ(walk->skipButton()->borderWidth(), 1);
    // The content is as wide as all pages together, 7 × 375 = 2625, and has zero height.
    EXPECT_EQ(walk->scrollView()->contentSize(), (ui::Size{7 * W, 0}));
    EXPECT_TRUE(walk->scrollView()->isPagingEnabled());
    EXPECT_TRUE(walk->scrollView()->bounces());
    EXPECT_FALSE(walk->scrollView()->showsHorizontalScrollIndicator());
    EXPECT_FALSE(walk->scrollView()->showsVerticalScrollIndicator());

    // The flat background in the showing screen's colour.
    ASSERT_FALSE(walk->backgroundView()->subviews().empty());
    // The flat background is the background view's last subview, in the host's colour.
    EXPECT_EQ(walk->backgroundView()->subviews().back()->backgroundColor(),
              ui::Color::rgb255(0, 42, 69));

    // Scrolling by whole pages moves the page control; the last page stays until Skip.
    walk->scrollView()->scrollByUser({2 * W, 0});
    screen.advance(1);
    EXPECT_EQ(walk->scrollIndicator()->currentPage(), 2);
    walk->scrollView()->scrollByUser({6 * W, 0});
    screen.advance(1);
    EXPECT_EQ(walk->scrollIndicator()->currentPage(), 6);
    EXPECT_EQ(shownWalkthrough(), walkthrough);
}

TEST(WalkthroughViewController, OnePageShowsOneDot) {
    ui::TestScreen screen;
    auto host = hostScreen(screen, ui::Color::black());
    WalkthroughViewController::buildAndShowIntro(*host, WalkthroughPages::beatCalculator());
    screen.advance(1);
    auto* walkthrough = shownWalkthrough();
    ASSERT_NE(walkthrough, nullptr);
    // A single page still gives a page control with one page.
    EXPECT_EQ(walkthrough->walkView()->scrollIndicator()->numberOfPages(), 1);
}

// An image name that finds no picture gives a white rounded tile with a shadow. It holds one label
// showing the name in the Entypo font at size 93, coloured with the theme colour taken from the
// host's background.
TEST(WalkthroughViewController, AMissingPictureBecomesANamedTile) {
    ui::TestScreen screen;
    auto host = hostScreen(screen, ui::Color::rgb255(47, 161, 217));
    WalkthroughViewController::buildAndShowIntro(*host,
                                                 {CDataObject(0, "no-such-picture", "T", "D")});
    screen.advance(1);
    auto* page = shownWalkthrough()->walkView()->pages().at(0);
    auto* tile = page->iconView();
    EXPECT_EQ(dynamic_cast<ui::ImageView*>(tile), nullptr);
    EXPECT_EQ(tile->backgroundColor(), ui::Color::whiteColor());
    EXPECT_EQ(tile->cornerRadius(), 23);
    EXPECT_EQ(tile->shadow().opacity, 1.0);
    ASSERT_EQ(tile->subviews().size(), 1u);
    auto* glyph = dynamic_cast<ui::Label*>(tile->subviews()[0].get());
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->text(), "no-such-picture");
    EXPECT_EQ(glyph->font().family, "Entypo");
    EXPECT_EQ(glyph->font().size, 93);
    EXPECT_EQ(glyph->textColor(), ui::Color::rgb255(47, 161, 217));
}

namespace {

// A data source that counts pages it has no records for, and a delegate without records.
class CountingWithoutRecords : public ui::WalkthroughDataSource, public ui::WalkthroughDelegate {
  public:
    unsigned numberOfPagesInScrollView() override { return 3; }
    const CDataObject* scrollView(ui::CDWalkthroughView&, unsigned) override { return nullptr; }
    const ui::WalktroughConfig* configForScrollView() override { return nullptr; }
    void backButtonClicked() override { ++skips; }
    int skips = 0;
};

}  // namespace

// Pages whose record is nullptr are left out, so a count of 3 yields no pages, a page control of 0
// and no content width. Skip still shows and reports its tap to the delegate.
TEST(CDWalkthroughView, ACountWithoutPageRecordsShowsNoPages) {
    ui::TestScreen screen;
    CountingWithoutRecords source;
    ui::CDWalkthroughView walk(ui::Rect(0, 0, 375, 667));
    walk.setDataSource(&source);
    walk.setDelegate(&source);
    walk.createViews();
    EXPECT_TRUE(walk.pages().empty());
    EXPECT_EQ(walk.scrollIndicator()->numberOfPages(), 0);
    EXPECT_EQ(walk.scrollView()->contentSize().width, 0);
    EXPECT_FALSE(walk.skipButton()->isHidden());
    walk.skipButton()->sendTap();
    EXPECT_EQ(source.skips, 1);
    // Scroll reports without pages change nothing.
    walk.scrollViewDidEndDecelerating(*walk.scrollView());
    EXPECT_EQ(walk.scrollIndicator()->currentPage(), 0);
}

// Without a data source, createViews builds no pages and a page control of 0.
TEST(CDWalkthroughView, NoDataSourceGivesOnlyBackgroundAndSkip) {
    ui::TestScreen screen;
    ui::CDWalkthroughView walk(ui::Rect(0, 0, 375, 667));
    walk.createViews();
    EXPECT_TRUE(walk.pages().empty());
    EXPECT_EQ(walk.scrollIndicator()->numberOfPages(), 0);
}

// The controller is built from a config without being presented; asking for its view loads it and
// creates the walk view with the two chimecraft pages.
TEST(CDWalkthroughView, PageIndexIsClampedAndGuardedAgainstZeroWidth) {
    ui::TestScreen screen;
    auto config = std::make_shared<ui::WalktroughConfig>();
    config->setFlatStyleWithThemeColor(ui::Color::black(), WalkthroughPages::chimecraft(), 0);
    WalkthroughViewController controller(config);
    auto* walk = controller.view() ? controller.walkView() : nullptr;
    ASSERT_NE(walk, nullptr);
    ASSERT_EQ(walk->pages().size(), 2u);

    // Past the last page (as a bounce may report): the last page.
    walk->scrollView()->setContentOffset({10 * 375.0, 0});
    // An offset of 3750 divides to page 10, which is clamped to the last index, 1.
    walk->scrollViewDidEndDecelerating(*walk->scrollView());
    EXPECT_EQ(walk->scrollIndicator()->currentPage(), 1);
    // Before the first page: the first.
    walk->scrollView()->setContentOffset({-300, 0});
    // -300 / 375 falls below 0 and is clamped to page 0.
    walk->scrollViewDidEndDecelerating(*walk->scrollView());
    EXPECT_EQ(walk->scrollIndicator()->currentPage(), 0);

    // A scroll view of no width leaves the page as it is.
    walk->scrollIndicator()->setCurrentPage(1);
    // The division by width is guarded, so with width 0 neither scroll report moves the page away
    // from 1.
    walk->scrollView()->setFrame(ui::Rect(0, 0, 0, 667));
    walk->scrollViewDidEndDecelerating(*walk->scrollView());
    walk->scrollViewDidScroll(*walk->scrollView());
    EXPECT_EQ(walk->scrollIndicator()->currentPage(), 1);
}
