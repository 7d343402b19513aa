#pragma once

#include <memory>
#include <string>

#include "app/AppContext.h"
#include "platform/core/BackgroundJob.h"
#include "platform/media/SpeechSynthesizer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "speech/Flagfold.h"

namespace sondrift::speech {

// Text to audio: the user types a text, picks one of 35 voice languages from a drop-down of
// flags, sets the rate and the pitch with two sliders and has the text spoken. The speak button
// speaks, pauses at the next word and resumes; the end of the speech (or its failure) brings it
// back to "Speak". Nothing is recorded: the speech goes to the speaker.
//
// Main thread only; the synthesizer reports on the main queue.
class SpeechViewController : public ui::ViewController,
                             public media::SpeechSynthesizerDelegate,
                             public FlagfoldDelegate {
  public:
    static constexpr const char* kScreenName = "Text To Audio";
    static constexpr const char* kWalkthroughFlag = "ShowHelpSpeech";
    static constexpr const char* kLanguageKey = "languageSelected";
    // The title of the alert that says why a text could not be spoken.
    static constexpr const char* kSpeechFailedKey = "SpeechFailed";
    static constexpr const char* kDefaultLanguage = "en-US";
    static constexpr double kKeyboardDelaySeconds = 0.5;
    static constexpr double kDropDownHeight = 150;
    static constexpr float kInitialRate = 0.35f;

    explicit SpeechViewController(app::AppContextPtr context);
    ~SpeechViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;
    std::optional<bool> prefersStatusBarHidden() const override { return true; }

    // The speak button.
    void speak();
    // The language button.
    void language(ui::Button& b);
    void flagfoldDelegateMethod(Flagfold& sender) override;
    // The text view: false refuses the change. `replacementText` is what the change inserts.
    bool textViewShouldChangeText(ui::TextView& textView, const std::string& replacementText);

    void speechSynthesizerDidFinishSpeechUtterance(
        media::SpeechSynthesizer& synthesizer, const media::SpeechUtterance& utterance) override;
    void speechSynthesizerDidCancelSpeechUtterance(
        media::SpeechSynthesizer& synthesizer, const media::SpeechUtterance& utterance) override;
    // Speech that could not be made: the button goes back to "Speak" and an alert says why.
    void speechSynthesizerDidFailSpeechUtterance(media::SpeechSynthesizer& synthesizer,
                                                 const media::SpeechUtterance& utterance,
                                                 const core::Error& why) override;

    void buildAndShowIntro();
    void showKeyboard();

    ui::TextView* messageTextView() const { return messageTextView_; }
    ui::Button* speakBtn() const { return speakBtn_; }
    ui::Button* selectLanBtn() const { return selectLanBtn_; }
    ui::Slider* rateSlider() const { return rateSlider_; }
    ui::Slider* pitchSlider() const { return pitchSlider_; }
    ui::Label* titleLbl() const { return titleLbl_; }
    const std::shared_ptr<media::SpeechSynthesizer>& synthesizer() const { return synthesizer_; }
    Flagfold* dropDown() const { return dropDown_; }
    bool speaking() const { return speaking_; }
    bool pause() const { return pause_; }

  private:
    void backToIdle();

    ui::TextView* messageTextView_ = nullptr;
    ui::Button* speakBtn_ = nullptr;
    ui::Button* selectLanBtn_ = nullptr;
    ui::Slider* rateSlider_ = nullptr;
    ui::Slider* pitchSlider_ = nullptr;
    ui::Label* titleLbl_ = nullptr;
    std::shared_ptr<media::SpeechSynthesizer> synthesizer_;
    Flagfold* dropDown_ = nullptr;
    bool speaking_ = false;
    bool pause_ = false;
    // The application's services and what the folders offer one another.
    app::AppContextPtr context_;
    // The screen's timed steps on the loop's clock; they end with the screen.
    core::JobOwner jobs_;
};

}  // namespace sondrift::speech
