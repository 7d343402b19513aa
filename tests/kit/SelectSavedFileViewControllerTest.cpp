/*
 * Drives the saved-file picker through a real navigation stack: the fixture writes five files with
 * descending modification dates, roots a navigation controller on a Caller that serves as
 * delegate, and each test pushes a storyboard-made picker before tapping its rows. Rows are found
 * by file name through the picker's own listing, so most checks do not depend on row order. The
 * shared storyboard is reset before and after each test so each one starts from a fresh
 * storyboard. screen.advance lets animations and queued work settle between a push, a tap and the
 * checks.
 */
#include <gtest/gtest.h>

#include "app/AppContext.h"
#include "app/MainStoryboard.h"
#include "kit/SaveCell.h"
#include "kit/Screens.h"
#include "kit/SelectSavedFileViewController.h"
#include "platform/core/Localized.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"
#include "tests/support/SavedFiles.h"
#include "tests/support/TestScreen.h"

namespace sondrift::kit {
namespace {

namespace fs = std::filesystem;
using testing::setModified;
using testing::writeBytes;
using testing::writeTone;

// The screen that pushes the picker and hears the choice; it notes which screen was on top
// when it heard it.
class Caller : public ui::ViewController, public SelectFileDelegate {
  public:
    // Records the chosen path and the navigation stack's top at that moment, which lets a test
    // tell whether it was told before or after the picker was popped.
    void didSelectFile(const File& file) override {
        chosen.push_back(file.filepath());
        topWhenTold =
            navigationController() ? navigationController()->topViewController() : nullptr;
    }
    // Every path handed to didSelectFile, in order; a test clears it between cases.
    std::vector<fs::path> chosen;
    ui::ViewController* topWhenTold = nullptr;
};

class SelectSavedFileViewControllerTest : public ::testing::Test {
  protected:
    // The storyboard is reset before the screens are registered with the context, so the
    // instantiate calls in push use this test's registration.
    void SetUp() override {
        app::MainStoryboard::reset();
        registerScreens(context);
        const fs::path docs = screen.env().documents();
        writeTone(docs / "five.wav", 5.0);
        writeTone(docs / "almost.wav", 29.9);
        writeTone(docs / "thirty.wav", 30.0);
        // broken.mp3 and ShareFile.mp3 are written with writeBytes, as raw bytes of the given
        // size, not as tones.
        writeBytes(docs / "broken.mp3", 500);
        writeBytes(docs / "ShareFile.mp3", 500);
        // Dates go down by one second per file in the listed order, so five.wav is the newest and
        // ShareFile.mp3 the oldest.
        std::int64_t date = 1700000000;
        for (const char* name :
             {"five.wav", "almost.wav", "thirty.wav", "broken.mp3", "ShareFile.mp3"})
            setModified(docs / name, date--);
        // The caller must be the navigation root before any push; advance(1) lets the window show
        // it.
        caller = std::make_shared<Caller>();
        navigation = std::make_shared<ui::NavigationController>(caller);
        ui::Window::main().setRootViewController(navigation);
        screen.advance(1);
    }
    // Idle work runs before the shared pointers are released, and the picker goes before the
    // caller it holds a raw delegate pointer to.
    void TearDown() override {
        screen.runUntilIdle();
        picker.reset();
        navigation.reset();
        caller.reset();
        app::MainStoryboard::reset();
    }

    // What a caller does: makes the picker, sets itself as delegate, pushes it.
    void push(bool minLenght, bool withDelegate = true) {
        picker = app::MainStoryboard::storyboard().instantiate<SelectSavedFileViewController>(
            "SelectSavedFileViewController");
        ASSERT_NE(picker, nullptr);
        // Without setDelegate the picker holds no delegate, which
        // CancelAndAMissingDelegateChooseNothing uses to check that a tap then chooses nothing.
        if (withDelegate) picker->setDelegate(caller.get());
        picker->setMinLenght(minLenght);
        navigation->pushViewController(picker, true);
        screen.advance(1);
    }
    // Index of the file in the picker's listing, or -1 when absent; callers use it as the table
    // row, so rows must follow files() order.
    int rowOf(const std::string& name) {
        for (size_t i = 0; i < picker->files().size(); ++i)
            if (picker->files()[i]->filepath().filename() == name) return static_cast<int>(i);
        return -1;
    }
    void choose(const std::string& name) {
        auto* cell = picker->filesTableView()->cellForRow(ui::IndexPath::forRow(rowOf(name)));
        // A null cell fails the test with the file's name in the message.
        ASSERT_NE(cell, nullptr) << name;
        ASSERT_FALSE(screen.tap(cell));
    }
    bool pickerOnTop() const { return navigation->topViewController() == picker.get(); }

    ui::TestScreen screen;
    app::AppContextPtr context = app::AppContext::make(app::AppContext::processServices());
    std::shared_ptr<Caller> caller;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<SelectSavedFileViewController> picker;
};

TEST_F(SelectSavedFileViewControllerTest, ListsEverySavedFileNewestFirstWithTheirTexts) {
    push(false);
    // ShareFile.mp3 is listed too, last because its date is the oldest.
    ASSERT_EQ(picker->files().size(), 5u);
    EXPECT_EQ(picker->files()[0]->filepath().filename(), "five.wav");
    EXPECT_EQ(picker->files()[4]->filepath().filename(), "ShareFile.mp3");
    auto* row = dynamic_cast<SaveCell*>(
        picker->filesTableView()->cellForRow(ui::IndexPath::forRow(rowOf("thirty.wav"))));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->lblFilename()->text(), "thirty.wav");
    // thirty.wav is 30 s of tone; the label shows size and duration separated by four spaces.
    EXPECT_EQ(row->lblSizeDuration()->text(), "2.52 MB    0:30");
    // No side buttons and no play delegate: rows here offer no actions and report no playback.
    EXPECT_TRUE(row->rightButtons().empty());
    EXPECT_EQ(row->playDelegate(), nullptr);
    // The picker previews nothing: its rows show no play button, slider or times, and its
    // bar names what it lists.
    EXPECT_FALSE(row->btnPlay()->isVisibleInTree());
    EXPECT_FALSE(row->slider()->isVisibleInTree());
    EXPECT_TRUE(row->lblFilename()->isVisibleInTree());
    EXPECT_EQ(picker->navigationItem().title(), core::localizedString("SavedFiles"));

    // Listed once: a file saved while the picker shows does not appear.
    writeBytes(screen.env().documents() / "later.m4a", 10);
    // advance gives the picker a chance to list again; the count staying at five shows it does
    // not.
    screen.advance(1);
    EXPECT_EQ(picker->files().size(), 5u);
}

TEST_F(SelectSavedFileViewControllerTest, TheChoiceGoesToTheDelegateOrIsRefusedWhenTooShort) {
    struct Case {
        bool minLenght;
        const char* file;
        bool accepted;
    };
    // With minLenght set, almost.wav at 29.9 s is refused and thirty.wav at 30 s accepted, so
    // thirty seconds itself passes; broken.mp3 is refused only with minLenght, and every file is
    // accepted without it.
    const Case cases[] = {
        {false, "five.wav", true},   {true, "almost.wav", false}, {true, "thirty.wav", true},
        {true, "broken.mp3", false}, {false, "broken.mp3", true}, {false, "ShareFile.mp3", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.minLenght ? " with minLenght" : ""));
        caller->chosen.clear();
        caller->topWhenTold = nullptr;
        // The HUD is dismissed first so the error checks see only this case's message.
        ui::ProgressHUD::dismiss();
        push(c.minLenght);
        choose(c.file);
        if (c.accepted) {
            ASSERT_EQ(caller->chosen.size(), 1u);
            EXPECT_EQ(caller->chosen[0], screen.env().documents() / c.file);
            // Told while the picker was still on screen, then the picker leaves.
            EXPECT_EQ(caller->topWhenTold, picker.get());
            EXPECT_FALSE(ui::ProgressHUD::isVisible());
            // After one more advance the picker has been popped back to the caller.
            screen.advance(1);
            EXPECT_EQ(navigation->topViewController(), caller.get());
        } else {
            EXPECT_TRUE(caller->chosen.empty());
            EXPECT_EQ(ui::ProgressHUD::mode(), ui::ProgressHUD::Mode::Error);
            EXPECT_EQ(ui::ProgressHUD::status(), SelectSavedFileViewController::kTooShortText);
            // A refused choice keeps the picker on top; it is popped here so the next case pushes
            // onto the caller again.
            screen.advance(1);
            EXPECT_TRUE(pickerOnTop());
            navigation->popViewController(false);
            screen.advance(1);
        }
    }
}

TEST_F(SelectSavedFileViewControllerTest, CancelAndAMissingDelegateChooseNothing) {
    // Pushed without a delegate: the tap is taken but nothing is chosen and the picker stays on
    // top.
    push(false, false);
    choose("five.wav");
    screen.advance(1);
    EXPECT_TRUE(pickerOnTop());

    navigation->popViewController(false);
    screen.advance(1);
    // A second picker, this one with a delegate, shows its cancel button as the right bar item;
    // tapping it pops without telling the delegate.
    push(true);
    ASSERT_NE(picker->cancelButton(), nullptr);
    EXPECT_EQ(picker->navigationItem().rightBarButtonItem(), picker->cancelButton());
    picker->cancelButton()->onTap();
    screen.advance(1);
    EXPECT_EQ(navigation->topViewController(), caller.get());
    EXPECT_TRUE(caller->chosen.empty());
}

}  // namespace
}  // namespace sondrift::kit
