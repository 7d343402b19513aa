/*
 * Drives the app's launch and main menu on a simulated screen, and checks what each menu row, tab
 * bar item, centre button and shortcut button opens. It also covers the first-launch walkthrough,
 * the recolouring segues, the rotation answers and the rating prompt. The MenuTest fixture starts
 * the app through ApplicationMain with its own AppDelegate and AppContext, then takes the
 * navigation controller at the window's root and the menu on top of it. The feature screens the
 * menu opens are registered as StandIn, and the context's ShellRoutes are rewired so the editor
 * and player routes hand out StandIn objects whose fields record what they were told. Every push,
 * presentation or tap is followed by screen.advance, so the change has happened before the checks
 * read it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/AppContext.h"
#include "app/AppDelegate.h"
#include "app/ApplicationMain.h"
#include "app/MainStoryboard.h"
#include "app/MenuViewController.h"
#include "app/NavViewController.h"
#include "app/ShellRoutes.h"
#include "app/WebPageViewController.h"
#include "platform/core/AppHome.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/services/RatingPrompt.h"
#include "platform/services/RemoteNotifications.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/WalkthroughViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestScreen.h"

using namespace sondrift;
using app::MainStoryboard;
using app::MenuViewController;

namespace {

// A stand-in for a feature screen that is not part of this test.
class StandIn : public ui::ViewController {
  public:
    // Never set by the menu in these tests; the song-recognition checks read it to see that
    // opening the screen left it false.
    bool autoStart = false;
    // Set by the playerFromTab route on every player it returns, whether it builds a new one or
    // returns keptPlayer.
    bool cameFromWidget = false;
    // Filled by the editSong route with the address it is given, so the music-pick test can
    // compare it with the picked item's assetURL.
    std::string audioURL;
};

// Each test gets a fresh TestScreen, context and delegate; launch must run before navigation, menu
// or topIdentifier are used, since both pointers start null.
class MenuTest : public ::testing::Test {
  protected:
    // Clears screen registrations an earlier test left behind, so the launch registers its screens
    // from scratch.
    void SetUp() override { MainStoryboard::reset(); }
    void TearDown() override {
        // Queued work runs first, so callbacks started by this test finish before the notification
        // handlers and storyboard registrations they may use are cleared.
        screen.runUntilIdle();
        services::RemoteNotifications::shared().setHandlers({});
        MainStoryboard::reset();
    }

    // Starts the application as the process does, with the walkthrough already seen unless
    // asked otherwise.
    void launch(bool walkthroughSeen = true) {
        // With the flag stored as seen the launch skips the main walkthrough; launch(false) leaves
        // it unset so the walkthrough appears.
        if (walkthroughSeen) core::UserDefaults::standard().setBool("ShowHelpMainMenu", true);
        // The fixture's delegate and context go in; registerStandIns rewires routes on this same
        // context, before or after this call.
        app::ApplicationMain::launch(delegate, context);
        // The launch registers the shell's own screens; the stand-ins take their place again.
        if (standIns) registerStandIns();
        // One step lets the root screen appear, so the window's root controller and its top screen
        // can be read.
        screen.advance(1);
        // The root must be the app's NavViewController and its top the MenuViewController; the
        // asserts end launch early, and gtest marks the test failed.
        navigation = dynamic_cast<app::NavViewController*>(ui::Window::main().rootViewController());
        ASSERT_NE(navigation, nullptr);
        menu = dynamic_cast<MenuViewController*>(navigation->topViewController());
        ASSERT_NE(menu, nullptr);
    }

    // Registers stand-ins for the screens the menu opens.
    void registerStandIns() {
        // Remembered so a launch that runs after this call, and registers the shell's own screens
        // over these, can register them once more.
        standIns = true;
        for (const char* identifier :
             {"VideoSelectController", "BeatViewController", "RecordViewController",
              "SongMusicViewController", "SpeechViewController_Improved", "SettingViewController",
              "SaveViewController", "playerController", "RingtoneEditController_Improved",
              "AudioEditController_Improved"}) {
            // Every identifier now builds a plain StandIn, so the menu's pushes succeed without
            // the feature screens themselves.
            MainStoryboard::registerScreen<StandIn>(identifier);
        }
        // The routes the start-up file wires to the features' entries.
        auto& routes = context->slot<app::ShellRoutes>();
        // Builds the audio editor through the storyboard as a StandIn and stores the address in
        // it; if nothing is registered under the identifier the result is null and a null
        // controller is returned.
        routes.editSong = [](const std::string& url) {
            auto editor =
                MainStoryboard::storyboard().instantiate<StandIn>("AudioEditController_Improved");
            if (editor) editor->audioURL = url;
            return std::static_pointer_cast<ui::ViewController>(editor);
        };
        // Captures this so keptPlayer is read at call time: once a test sets it, every later tab
        // tap gets that same object back instead of a new instance.
        routes.playerFromTab = [this] {
            auto player =
                keptPlayer ? keptPlayer
                           : MainStoryboard::storyboard().instantiate<StandIn>("playerController");
            // Marked on both paths, so the flag shows the route ran, not which object it returned.
            if (player) player->cameFromWidget = true;
            return std::static_pointer_cast<ui::ViewController>(player);
        };
    }

    // Storyboard identifier of the screen on top of the stack; the menu stays at the root, so
    // there is always a top screen after launch.
    std::string topIdentifier() const {
        return navigation->topViewController()->storyboardIdentifier();
    }

    // Pops without animation and advances one step, so the menu is on top again and the bar state
    // it sets on reappearing can be checked.
    void backToMenu() {
        navigation->popToRootViewController(false);
        screen.advance(1);
    }

    // Simulated screen and clock; advance and runUntilIdle run pending work, and tap returns false
    // when the touch reached its target and true when something covered it.
    ui::TestScreen screen;
    // Made once per test from the process's services; launch, registerStandIns and the second
    // start in one test all share it.
    app::AppContextPtr context = app::AppContext::make(app::AppContext::processServices());
    app::AppDelegate delegate;
    app::NavViewController* navigation = nullptr;
    MenuViewController* menu = nullptr;
    // True once registerStandIns has run, so launch knows to register the StandIn screens again
    // after its own registrations.
    bool standIns = false;
    // The player screen the library keeps, once it has opened one.
    std::shared_ptr<StandIn> keptPlayer;
};

// Searches every controller presented on the main window, so a walkthrough is found even beneath
// another presentation; null when none is up.
ui::WalkthroughViewController* shownWalkthrough() {
    for (const auto& presented : ui::Window::main().presentedControllers())
        if (auto* walkthrough = dynamic_cast<ui::WalkthroughViewController*>(presented.get()))
            return walkthrough;
    return nullptr;
}

}  // namespace

// The launch stores the walkthrough flag as seen while the seven-page walkthrough is still
// showing. Skip dismisses it after one step. A later push and pop back to the menu must neither
// show it again nor add a second centre button, checked both by pointer identity and by counting
// TabBarCenterButton subviews of the tab bar.
TEST_F(MenuTest, FirstLaunchShowsTheMainWalkthroughOnceAndOneCentreButton) {
    launch(false);
    EXPECT_TRUE(core::UserDefaults::standard().boolForKey("ShowHelpMainMenu"));
    auto* walkthrough = shownWalkthrough();
    ASSERT_NE(walkthrough, nullptr);
    EXPECT_EQ(walkthrough->walkView()->pages().size(), 7u);
    // The launch also stores the walkthrough's theme colour in the user defaults under this key.
    EXPECT_EQ(core::UserDefaults::standard().stringForKey("CDWALKTROUGHT_THEME_COLOR"), "002A45");
    auto* centre = menu->centerButton();
    ASSERT_NE(centre, nullptr);

    ASSERT_FALSE(screen.tap(walkthrough->walkView()->skipButton()));
    screen.advance(1);
    EXPECT_EQ(shownWalkthrough(), nullptr);

    // Back to the menu later: no walkthrough and no second centre button.
    registerStandIns();
    // registerStandIns ran after the launch, so BeatViewController is already a StandIn and
    // onBeatCalc has a screen to push.
    menu->onBeatCalc();
    screen.advance(1);
    backToMenu();
    EXPECT_EQ(shownWalkthrough(), nullptr);
    // The same pointer as before the push: returning to the menu reuses its centre button instead
    // of making another.
    EXPECT_EQ(menu->centerButton(), centre);
    int centres = 0;
    for (auto& child : menu->menuTabBar()->subviews())
        if (dynamic_cast<ui::TabBarCenterButton*>(child.get())) ++centres;
    EXPECT_EQ(centres, 1);
}

// Same context and home as the first launch. Resetting the window and storyboard and restarting
// the environment stand for a new process, while the walkthrough flag stored by the first launch
// stays in the home. The second launch must read it, show no walkthrough and still put a
// navigation controller at the root.
TEST_F(MenuTest, ASecondStartWithTheSameHomeShowsNoWalkthrough) {
    launch(false);
    ASSERT_NE(shownWalkthrough(), nullptr);
    // A new process on the same home.
    ui::Window::main().reset();
    MainStoryboard::reset();
    // Restarts the environment; the home's files, including the stored defaults, remain for the
    // next launch.
    screen.env().restart();
    app::AppDelegate second;
    app::ApplicationMain::launch(second, context);
    screen.advance(1);
    EXPECT_EQ(shownWalkthrough(), nullptr);
    EXPECT_NE(dynamic_cast<app::NavViewController*>(ui::Window::main().rootViewController()),
              nullptr);
}

// Each of the seven rows is checked twice against the same localized key: the title in
// menuItemsArray and the text of the drawn cell, plus the image name and the white text colour.
TEST_F(MenuTest, SevenRowsWithTheirTextsAndImages) {
    launch();
    struct Row {
        const char* key;
        const char* image;
    } rows[] = {{"Reelpull", "btn_video"},
                {"BeatCalculator", "btn_beat"},
                {"VoiceChanger", "btn_recorder"},
                {"Chimecraft", "btn_ringtone"},
                {"TextToAudio", "btn_text_to_audio"},
                {"Quipchime", "btn_game"},
                {"Settings", "btn_setting"}};
    auto* table = menu->menuTableView();
    ASSERT_EQ(table->numberOfRows(0), 7);
    ASSERT_EQ(menu->menuItemsArray().size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(menu->menuItemsArray()[i].title, core::localizedString(rows[i].key));
        // Scrolls the row into view and lays the table out, so cellForRow returns a cell even for
        // rows that start below the visible part.
        table->scrollToRow(ui::IndexPath::forRow(i));
        table->layoutIfNeeded();
        auto* cell = table->cellForRow(ui::IndexPath::forRow(i));
        ASSERT_NE(cell, nullptr) << i;
        EXPECT_EQ(cell->textLabel()->text(), core::localizedString(rows[i].key));
        ASSERT_TRUE(cell->imageView()->image()) << rows[i].image;
        EXPECT_EQ(cell->imageView()->image()->name(), rows[i].image);
        // The cell's tag-1 view stays hidden; the text is shown on the cell's own text label.
        auto* styled = cell->contentView()->viewWithTag(1);
        ASSERT_NE(styled, nullptr);
        EXPECT_TRUE(styled->isHidden());
        EXPECT_EQ(cell->textLabel()->textColor(), ui::Color::whiteColor());
    }
}

// Runs without the fixture; TestEnvironment provides the resources AppHome::resources points to.
// Every key the menu, tab bar and walkthroughs name must be in Localizable.json with a non-empty
// text, and every image they name must load.
TEST(MenuTexts, EveryKeyHasAnEnglishText) {
    core::TestEnvironment env;
    std::ifstream in(core::AppHome::resources() / "Localizable.json");
    ASSERT_TRUE(in);
    auto table = nlohmann::json::parse(in);
    for (const char* key : {"Reelpull",
                            "BeatCalculator",
                            "VoiceChanger",
                            "Chimecraft",
                            "TextToAudio",
                            "Quipchime",
                            "Settings",
                            "tab_savedKey",
                            "tab_playKey",
                            "Skip",
                            "MainTutorialTitle1",
                            "MainTutorialTitle2",
                            "MainTutorialDetail2",
                            "MainTutorialTitle3",
                            "MainTutorialDetail3",
                            "MainTutorialTitle4",
                            "MainTutorialDetail4",
                            "MainTutorialTitle5",
                            "MainTutorialDetail5",
                            "MainTutorialTitle6",
                            "MainTutorialDetail6",
                            "MainTutorialDetail7",
                            "ReelpullTutorialDetail",
                            "SavedFilesTutorialTitle",
                            "SavedFilesTutorialMessage",
                            "VoiceChangerTutorial",
                            "ChimecraftTutorialMessage1",
                            "ChimecraftTutorialMessage2"}) {
        // ASSERT stops before table[key] for a missing key; on a non-const nlohmann::json,
        // operator[] would insert a null, and get<std::string> throws on any value that is not a
        // string.
        ASSERT_TRUE(table.contains(key)) << key;
        EXPECT_FALSE(table[key].get<std::string>().empty()) << key;
    }
    // The images the menu, its tab bar and the walkthroughs name are in the bundle.
    for (const char* image :
         {"btn_video", "btn_beat", "btn_recorder", "btn_ringtone", "btn_text_to_audio", "btn_game",
          "btn_setting", "pulse", "logo-intro.png", "save-intro.png", "tab_saved", "tab_play"}) {
        // The result of ui::Image::named converts to bool here; false means the bundle has no
        // image by that name.
        EXPECT_TRUE(ui::Image::named(image)) << image;
    }
}

// registerStandIns runs before launch, so the launch registers the StandIn screens again over its
// own. Row i must push expected[i] as the only screen over the menu, leave no row selected and
// show the bar; back at the menu the bar is hidden again.
TEST_F(MenuTest, RowsOpenTheirScreens) {
    registerStandIns();
    launch();
    const char* expected[] = {"VideoSelectController",         "BeatViewController",
                              "RecordViewController",          "SongMusicViewController",
                              "SpeechViewController_Improved", "WebPageViewController",
                              "SettingViewController"};
    for (int i = 0; i < 7; ++i) {
        menu->menuTableView()->selectRowByUser(ui::IndexPath::forRow(i));
        screen.advance(1);
        ASSERT_EQ(navigation->viewControllers().size(), 2u) << i;
        EXPECT_EQ(topIdentifier(), expected[i]);
        EXPECT_FALSE(menu->menuTableView()->indexPathForSelectedRow()) << "deselected";
        EXPECT_FALSE(navigation->isNavigationBarHidden()) << "other screens show the bar";
        // Row 3 is the song-recognition screen; the menu must leave its autoStart flag false.
        if (i == 3) {
            auto* shown = dynamic_cast<StandIn*>(navigation->topViewController());
            EXPECT_FALSE(shown->autoStart) << "song recognition is not told to start";
        }
        // Row 5 opens the WebPageViewController itself, not a StandIn; the menu gives it
        // selectedIndex 3, the page the web-page tests show with the title Quipchime.
        if (i == 5) {
            auto* page = dynamic_cast<app::WebPageViewController*>(navigation->topViewController());
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->selectedIndex(), 3);
        }
        backToMenu();
        EXPECT_TRUE(navigation->isNavigationBarHidden());
    }
}

// Without registerStandIns, row 0's VideoSelectController cannot be built: the stack stays at the
// menu alone, and the failure leaves at least one log line.
TEST_F(MenuTest, ARowWhoseScreenIsNotBuiltChangesNothing) {
    launch();
    core::LogCapture log;
    menu->menuTableView()->selectRowByUser(ui::IndexPath::forRow(0));
    screen.advance(1);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_FALSE(log.lines().empty());
}

// Three items, with tags 1 and 2 on the outer two; the middle item is not checked. The outer
// images are named by localized strings and drawn in their original colours, the titles use
// kMenuBlue when selected or not and sit 10 points lower, and the bar has no shadow.
TEST_F(MenuTest, TheTabBarsTwoItems) {
    registerStandIns();
    launch();
    auto* bar = menu->menuTabBar();
    const auto& items = bar->items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->tag, 1);
    EXPECT_EQ(items[2]->tag, 2);
    ASSERT_TRUE(items[0]->image);
    ASSERT_TRUE(items[2]->image);
    EXPECT_EQ(items[0]->image->name(), core::localizedString("tab_savedKey"));
    EXPECT_EQ(items[2]->image->name(), core::localizedString("tab_playKey"));
    EXPECT_EQ(items[0]->selectedImage, items[0]->image);
    EXPECT_EQ(items[0]->image->renderingMode(), ui::Image::RenderingMode::AlwaysOriginal);
    EXPECT_EQ(items[0]->titleColor, MenuViewController::kMenuBlue);
    EXPECT_EQ(items[0]->selectedTitleColor, MenuViewController::kMenuBlue);
    EXPECT_EQ(items[0]->titlePositionAdjustment, (ui::Point{0, 10}));
    EXPECT_FALSE(bar->showsShadow());

    // The library: pushed, and no item stays selected.
    ASSERT_FALSE(screen.tap(bar->buttonForItem(0)));
    screen.advance(1);
    // Item 0 pushes the saved-files screen and clears the selection, so the same item can be
    // tapped again later.
    EXPECT_EQ(topIdentifier(), "SaveViewController");
    EXPECT_EQ(bar->selectedItem(), nullptr);
    backToMenu();

    // The player: a new one the first time, sent setCameFromDraggableWidget YES; the item stays
    // selected.
    ASSERT_FALSE(screen.tap(bar->buttonForItem(2)));
    screen.advance(1);
    // Item 2 goes through the playerFromTab route; unlike item 0, it stays selected after the
    // push.
    EXPECT_EQ(topIdentifier(), "playerController");
    auto* first = dynamic_cast<StandIn*>(navigation->topViewController());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->cameFromWidget);
    EXPECT_EQ(bar->selectedItem(), items[2].get());
    backToMenu();

    // Once the library has opened the player, the tab shows that same screen again.
    auto kept = std::make_shared<StandIn>();
    // Setting keptPlayer makes the route return this object, so the pushed screen must be exactly
    // it, with the widget flag set again.
    keptPlayer = kept;
    ASSERT_FALSE(screen.tap(bar->buttonForItem(2)));
    screen.advance(1);
    EXPECT_EQ(navigation->topViewController(), kept.get());
    EXPECT_TRUE(kept->cameFromWidget);
    backToMenu();

    // Another tag does nothing.
    ui::TabBarItem other("", nullptr, 7);
    menu->tabBar(*bar, other);
    screen.advance(1);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

// Only after registerStandIns does SongMusicViewController exist as a StandIn for the centre
// button to push.
TEST_F(MenuTest, CentreButtonOpensSongRecognitionWithoutStartingIt) {
    registerStandIns();
    launch();
    auto* centre = menu->centerButton();
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(centre->backgroundColor(), ui::Color::whiteColor());
    EXPECT_TRUE(centre->clipsToBounds());
    // The corner radius is one point under half the width: a 60-point-wide button gets 29.
    EXPECT_DOUBLE_EQ(centre->cornerRadius(), centre->frame().width() / 2 - 1);
    ASSERT_TRUE(centre->currentImage());
    EXPECT_EQ(centre->currentImage()->name(), "pulse");
    EXPECT_EQ(menu->numberOfItemsInMenu(), 0);
    ASSERT_FALSE(screen.tap(centre));
    screen.advance(1);
    EXPECT_EQ(topIdentifier(), "SongMusicViewController");
    EXPECT_FALSE(dynamic_cast<StandIn*>(navigation->topViewController())->autoStart);
}

// Both actions show the same pop-up: a bold 24-point "Coming Soon" title and an OK button with
// white text on a light blue. While it is up, a tap on the tab bar's first button is blocked. OK
// closes it, popupController returns to null, and nothing was pushed onto the stack.
TEST_F(MenuTest, ComingSoonForTheTwoStoryboardActions) {
    launch();
    for (int action = 0; action < 2; ++action) {
        if (action == 0) {
            menu->onBtnFromNet();
        } else {
            menu->onBtnLyrcs();
        }
        screen.advance(1);
        ASSERT_NE(menu->popupController(), nullptr);
        auto* title = dynamic_cast<ui::Label*>(screen.findText("Coming Soon"));
        ASSERT_NE(title, nullptr);
        EXPECT_TRUE(title->font().bold);
        EXPECT_EQ(title->font().size, 24);
        auto* ok = dynamic_cast<ui::Button*>(screen.findText("OK"));
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->currentTitleColor(), ui::Color::whiteColor());
        EXPECT_EQ(ok->backgroundColor(), ui::Color(0.46, 0.8, 1.0, 1));
        // The menu below is covered while it shows.
        EXPECT_TRUE(screen.tap(menu->menuTabBar()->buttonForItem(0)));
        ASSERT_FALSE(screen.tap(ok));
        screen.advance(1);
        EXPECT_EQ(menu->popupController(), nullptr);
        EXPECT_EQ(screen.findText("Coming Soon"), nullptr);
        EXPECT_EQ(navigation->viewControllers().size(), 1u);
    }
}

// onBtnRingtones pushes the ringtone editor, registered here as a StandIn.
TEST_F(MenuTest, RingtonesOpensTheRingtoneEditor) {
    registerStandIns();
    launch();
    menu->onBtnRingtones();
    screen.advance(1);
    EXPECT_EQ(topIdentifier(), "RingtoneEditController_Improved");
}

// The four storyboard actions have buttons a user can see and tap, in one row under the
// product's name, each doing its action.
TEST_F(MenuTest, TheFourStoryboardActionsHaveVisibleButtons) {
    // The four shortcut buttons must share one y, lie inside the window's width and sit left to
    // right with a gap, since each x must be strictly greater than the previous button's maxX.
    // They are then tapped from last to first, each pop-up and the picker being closed before the
    // next tap.
    registerStandIns();
    launch();
    const auto& buttons = menu->shortcutButtons();
    ASSERT_EQ(buttons.size(), 4u);
    const char* titles[] = {"Ringtones", "Edit Song", "From Net", "Lyrics"};
    for (size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->currentTitle(), titles[i]);
        EXPECT_TRUE(buttons[i]->isVisibleInTree());
        EXPECT_EQ(buttons[i]->frame().y(), buttons[0]->frame().y());
        const auto inWindow = buttons[i]->frameInWindow();
        EXPECT_GE(inWindow.x(), 0);
        EXPECT_LE(inWindow.x() + inWindow.width(), ui::Window::kWidth);
        if (i > 0) {
            EXPECT_GT(buttons[i]->frame().x(), buttons[i - 1]->frame().maxX());
        }
    }
    // Lyrics and From Net: the pop-up.
    ASSERT_FALSE(screen.tap(buttons[3]));
    screen.advance(1);
    ASSERT_NE(menu->popupController(), nullptr);
    // findText finds the pop-up's button by its text; tapping it closes the pop-up before the next
    // button is tapped.
    ASSERT_FALSE(screen.tap(screen.findText("OK")));
    screen.advance(1);
    ASSERT_FALSE(screen.tap(buttons[2]));
    screen.advance(1);
    ASSERT_NE(menu->popupController(), nullptr);
    ASSERT_FALSE(screen.tap(screen.findText("OK")));
    screen.advance(1);
    // Edit Song: the music picker.
    ASSERT_FALSE(screen.tap(buttons[1]));
    screen.advance(1);
    // Edit Song presents a music picker on the navigation controller instead of pushing a screen.
    auto* picker = dynamic_cast<ui::MusicPickerController*>(navigation->presentedViewController());
    ASSERT_NE(picker, nullptr);
    ASSERT_FALSE(screen.tap(picker->cancelButton()));
    screen.advance(1);
    // Ringtones: the ringtone editor.
    ASSERT_FALSE(screen.tap(buttons[0]));
    screen.advance(1);
    EXPECT_EQ(topIdentifier(), "RingtoneEditController_Improved");
}

// onBtnMusicShare sets mode 2 and presents a single-item picker without cloud items. Cancel closes
// only the picker; an empty pick closes it and pushes nothing; a pick with one item closes it and
// then pushes the audio editor through the editSong route, whose StandIn keeps the item's
// assetURL.
TEST_F(MenuTest, MusicPickForTheAudioEditor) {
    registerStandIns();
    launch();
    menu->onBtnMusicShare();
    screen.advance(1);
    EXPECT_EQ(menu->mode(), 2);
    auto* picker = dynamic_cast<ui::MusicPickerController*>(navigation->presentedViewController());
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(picker->allowsPickingMultipleItems());
    EXPECT_FALSE(picker->showsCloudItems());

    // Cancel only closes the picker.
    ASSERT_FALSE(screen.tap(picker->cancelButton()));
    screen.advance(1);
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);

    // A pick without an item pushes nothing.
    menu->onBtnMusicShare();
    screen.advance(1);
    picker = dynamic_cast<ui::MusicPickerController*>(navigation->presentedViewController());
    ASSERT_NE(picker, nullptr);
    // The picker's delegate method is called directly with an empty list of items.
    menu->mediaPicker(*picker, {});
    screen.advance(1);
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);

    // A pick with an item opens the audio editor on its address once the picker has gone.
    menu->onBtnMusicShare();
    screen.advance(1);
    picker = dynamic_cast<ui::MusicPickerController*>(navigation->presentedViewController());
    ASSERT_NE(picker, nullptr);
    media::MediaItem item;
    // The file lies in the environment's music folder; the editor is checked against
    // item.assetURL(), not against this path.
    item.persistentID = 42;
    item.title = "Song";
    item.path = screen.env().music() / "Song.mp3";
    menu->mediaPicker(*picker, {item});
    screen.advance(1);
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    ASSERT_EQ(topIdentifier(), "AudioEditController_Improved");
    EXPECT_EQ(dynamic_cast<StandIn*>(navigation->topViewController())->audioURL, item.assetURL());
}

// Before each case the shared bar appearance is set to black, so a segue that does not recolour
// leaves black in place. The three named segues set their own bar tint with a white tint colour;
// RecognizeAudio must leave the bar tint black.
TEST_F(MenuTest, RecolouringSegues) {
    launch();
    struct Case {
        const char* segue;
        std::optional<ui::Color> color;
    } cases[] = {
        {"Sondrift", ui::Color::rgb255(12, 109, 2)},
        {"Saved Files", ui::Color::rgb255(196, 75, 1)},
        {"Settings and Info", ui::Color::rgb255(0, 42, 69)},
        {"RecognizeAudio", std::nullopt},
    };
    for (const auto& c : cases) {
        auto& appearance = ui::NavigationBar::appearance();
        appearance.barTintColor = ui::Color::black();
        appearance.tintColor = ui::Color::black();
        // A push segue with the menu as source and no destination; prepareForSegue is given only
        // its name and an empty sender.
        ui::StoryboardSegue segue{c.segue, ui::SegueKind::Push, menu, nullptr};
        menu->prepareForSegue(segue, {});
        if (c.color) {
            EXPECT_EQ(appearance.barTintColor, *c.color) << c.segue;
            EXPECT_EQ(appearance.tintColor, ui::Color::whiteColor());
        } else {
            EXPECT_EQ(appearance.barTintColor, ui::Color::black()) << c.segue;
        }
    }
}

// The menu and the navigation controller give the same fixed orientation answer, neither
// autorotates, and the interactive pop gesture is off. After a screen with other answers is
// pushed, the navigation controller returns that screen's answers instead.
TEST_F(MenuTest, RotationAnswers) {
    registerStandIns();
    launch();
    EXPECT_EQ(menu->supportedInterfaceOrientations(), 6u);
    EXPECT_FALSE(menu->shouldAutorotate());
    EXPECT_EQ(navigation->supportedInterfaceOrientations(), 6u);
    EXPECT_FALSE(navigation->isInteractivePopGestureEnabled());

    // The navigation controller follows the screen on top.
    class Landscape : public ui::ViewController {
      public:
        bool shouldAutorotate() const override { return true; }
        unsigned supportedInterfaceOrientations() const override { return 26; }
    };
    // Pushed without animation; the navigation controller's answers are read after one step, with
    // Landscape on top.
    navigation->pushViewController(std::make_shared<Landscape>(), false);
    screen.advance(1);
    EXPECT_TRUE(navigation->shouldAutorotate());
    EXPECT_EQ(navigation->supportedInterfaceOrientations(), 26u);
}

// After launch the navigation bar and the status bar are hidden, and the menu's background uses
// the launch colour. Quick actions go through performSystemAction: ".Zero" gets a true answer and
// ".Second" gets no answer at all.
TEST_F(MenuTest, LaunchPutsTheMenuOnScreenWithTheLaunchsLook) {
    launch();
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
    EXPECT_EQ(menu->view()->backgroundColor(), ui::Color::rgb255(0, 42, 69));
    // The bar was made after the launch set the appearance.
    EXPECT_EQ(navigation->navigationBar()->barTintColor(), ui::Color::rgb255(0, 42, 69));
    // Quick actions reach the delegate through the system panel.
    EXPECT_TRUE(ui::Application::shared().performSystemAction(
        {{"action", "quickAction"}, {"type", ".Zero"}}));
    EXPECT_EQ(ui::Application::shared().performSystemAction(
                  {{"action", "quickAction"}, {"type", ".Second"}}),
              std::nullopt);
}

// The settings file of the home, written before the launch reads it.
void writeStorePage(const std::filesystem::path& home) {
    // The temporary std::ofstream flushes and closes at the end of the statement, so the file is
    // complete before the launch reads it.
    std::ofstream(home / "config.json") << R"({"storeURL": "https://store.example.org/sondrift"})";
}

// With a store page in config.json, the shared RatingPrompt holds the app's bundle identifier and
// is not limited to the latest version. promptNow returns true and the alert is up one step later;
// "No, Thanks" closes it, records a decline, and a second promptNow then returns false.
TEST_F(MenuTest, TheRatingPromptIsAnAlert) {
    writeStorePage(screen.env().home());
    launch();
    auto& prompt = services::RatingPrompt::shared();
    EXPECT_EQ(prompt.bundleIdentifier(), "com.audio.Sondrift");
    EXPECT_FALSE(prompt.onlyPromptIfLatestVersion());
    ASSERT_TRUE(prompt.promptNow());
    screen.advance(1);
    ASSERT_NE(screen.alert(), nullptr);
    EXPECT_EQ(screen.alert()->alertTitle(), "Rate Sondrift");
    ASSERT_FALSE(screen.tapAlertAction("No, Thanks"));
    screen.advance(1);
    EXPECT_EQ(screen.alert(), nullptr);
    EXPECT_TRUE(prompt.userHasDeclinedToRate());
    EXPECT_FALSE(prompt.promptNow());
}

// "Rate It Now" opens the store page named in config.json and marks the current version as rated;
// opened addresses are read from the application's request log, keeping only entries of type
// openURL.
TEST_F(MenuTest, RateItNowOpensTheStorePage) {
    writeStorePage(screen.env().home());
    launch();
    auto& prompt = services::RatingPrompt::shared();
    ASSERT_TRUE(prompt.promptNow());
    screen.advance(1);
    ASSERT_FALSE(screen.tapAlertAction("Rate It Now"));
    screen.runUntilIdle();  // the host is looked up before the page opens it
    std::vector<std::string> opened;
    for (const auto& request : ui::Application::shared().requests())
        if (request["type"] == "openURL") opened.push_back(request["url"]);
    EXPECT_EQ(opened, std::vector<std::string>{"https://store.example.org/sondrift"});
    EXPECT_TRUE(prompt.userHasRatedCurrentVersion());
}

// With no config.json written, promptNow returns false, no alert appears, and the prompt is
// neither showing nor holding a decline or a rating.
TEST_F(MenuTest, WithoutAStorePageThereIsNoRatingPrompt) {
    launch();
    auto& prompt = services::RatingPrompt::shared();
    EXPECT_FALSE(prompt.promptNow());
    screen.advance(1);
    EXPECT_EQ(screen.alert(), nullptr);
    EXPECT_FALSE(prompt.isShowing());
    // Nothing was asked, so nothing was answered: a store page set later brings the prompt.
    EXPECT_FALSE(prompt.userHasDeclinedToRate());
    EXPECT_FALSE(prompt.userHasRatedCurrentVersion());
}
