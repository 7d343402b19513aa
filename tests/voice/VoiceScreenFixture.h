#pragma once

// The voice changer pushed on a navigation controller in a fresh home, with a microphone that
// plays a 440-Hz tone the test made, a speaker that discards what it is given, and the manual
// clock. Shared by the screen's tests and the preset tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/AppContext.h"
#include "app/MainStoryboard.h"
#include "kit/Screens.h"
#include "platform/core/Localized.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Microphone.h"
#include "platform/media/OutputMixer.h"
#include "platform/services/RatingPrompt.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/TestScreen.h"
#include "voice/RecordViewController.h"
#include "voice/Screens.h"

namespace sondrift::voice::screentest {

namespace fs = std::filesystem;
namespace signals = sondrift::testing;

class VoiceScreenTest : public ::testing::Test {
  protected:
    static constexpr double kToneHz = 440;

    void SetUp() override {
        app::MainStoryboard::reset();
        kit::registerScreens(context);
        voice::registerScreens(context);
        media::AudioSession::sharedInstance().resetForTesting();
        ASSERT_TRUE(media::OutputMixer::shared().configure("null"));
        tone = screen.env().home() / "tone.wav";
        signals::writeWav(tone, signals::sineFrames(kToneHz, 44100, 3 * 44100), 44100, 1);
        ASSERT_TRUE(media::Microphone::shared().configure("wav:" + tone.string()));
        core::UserDefaults::standard().setBool(RecordViewController::kWalkthroughFlag, true);
        core::UserDefaults::standard().setInteger("audio_format", 0);

        navigation =
            std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        ui::Window::main().setRootViewController(navigation);
        screen.runUntilIdle();
        open();
    }

    void TearDown() override {
        screen.runUntilIdle();
        auto& prompt = services::RatingPrompt::shared();
        if (prompt.isShowing()) prompt.userChose(services::RatingPrompt::Choice::RemindLater);
        prompt.setPresenter(nullptr);
        vc.reset();
        navigation.reset();
        ui::Window::main().reset();
        screen.runUntilIdle();
        app::MainStoryboard::reset();
        media::Microphone::shared().configure("silence");
        media::AudioSession::sharedInstance().resetForTesting();
    }

    // Pushes a new voice changer, as the menu's row does.
    void open() {
        vc = app::MainStoryboard::storyboard().instantiate<RecordViewController>(
            "RecordViewController");
        ASSERT_TRUE(vc);
        navigation->pushViewController(vc, false);
        screen.advance(0.5);
        ASSERT_EQ(navigation->topViewController(), vc.get());
    }

    fs::path cache(const std::string& name) { return screen.env().caches() / name; }
    fs::path takePath() { return cache("record.wav"); }

    // Record, wait, stop: the take ends half a second after the stop and is complete once the
    // take view has reported it.
    void recordTake(double seconds) {
        ASSERT_EQ(screen.tap(vc->btnRecord()), std::nullopt);
        screen.advance(RecordViewController::kLayoutAnimationSeconds);
        ASSERT_TRUE(vc->recordView()->isRecording());
        screen.advance(seconds);
        ASSERT_EQ(screen.tap(vc->btnStopRecord()), std::nullopt);
        screen.advance(RecordViewController::kLayoutAnimationSeconds);
        screen.runUntilIdle();
        ASSERT_TRUE(vc->hasTake());
    }

    // A preset's render under the loading indicator: 0.4 s, the work, 0.4 s, the completion.
    void renderPreset(int item) {
        vc->didSelectItem(*vc->effectsCollectionView(), ui::IndexPath::forItem(item));
        screen.advance(0.4);
        screen.runUntilIdle();
        screen.advance(0.4);
        screen.runUntilIdle();
    }

    // Saves under a name through the name alert and waits for the export and conversion.
    void saveAs(const std::string& name) {
        ASSERT_EQ(screen.tap(vc->btnVoice3()), std::nullopt);
        screen.runUntilIdle();
        auto* alert = screen.alert();
        ASSERT_NE(alert, nullptr);
        ASSERT_EQ(alert->textFields().size(), 1u);
        alert->textFields()[0]->setText(name);
        ASSERT_EQ(screen.tapAlertAction(core::localizedString("Save")), std::nullopt);
        screen.runUntilIdle();
        screen.advance(1.0);
        screen.runUntilIdle();
    }

    std::string alertTitle() const {
        auto* alert = screen.alert();
        return alert ? alert->alertTitle() : std::string("(none)");
    }

    ui::TestScreen screen;
    app::AppContextPtr context = app::AppContext::make(app::AppContext::processServices());
    fs::path tone;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<RecordViewController> vc;
};

}  // namespace sondrift::voice::screentest
