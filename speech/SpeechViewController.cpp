/*
 * Runs the text-to-audio screen: a text view, a language button with a flag drop-down, rate and
 * pitch sliders, and one button that cycles through speak, pause and resume. loadView lays out the
 * widgets in code, and viewDidLoad wires the text view's change check, the synthesizer and the
 * starting slider values. speak() resolves the language code into user defaults, then uses
 * speaking_ and pause_ to choose between pausing, continuing and starting a new utterance. The
 * synthesizer's finish, cancel and fail callbacks all return to idle through backToIdle. The
 * language button toggles a Flagfold held in dropDown_, which the Flagfold callback clears.
 */
#include "speech/SpeechViewController.h"

#include <algorithm>

#include "app/FailureAlert.h"
#include "platform/core/Localized.h"
#include "platform/core/UserDefaults.h"
#include "platform/services/Analytics.h"
#include "platform/ui/WalkthroughPages.h"
#include "platform/ui/WalkthroughViewController.h"
#include "platform/ui/Window.h"
#include "speech/FlagImages.h"
#include "speech/SpeechLanguages.h"

namespace sondrift::speech {
using core::localizedString;

namespace {

// The scene's layout (what the storyboard fixes on the phone).
const ui::Color kBackground = ui::Color::rgb255(38, 28, 64);
const ui::Color kButtonColor = ui::Color::rgb255(48, 189, 251);
constexpr double kMargin = 20;
// The content width is the window width minus a 20-point margin on each side.
constexpr double kWidth = ui::Window::kWidth - 2 * kMargin;
constexpr float kPitchMinimum = media::SpeechUtterance::kMinimumPitchMultiplier;
constexpr float kPitchMaximum = media::SpeechUtterance::kMaximumPitchMultiplier;
constexpr float kPitchFirstValue = 1.0f;

// What a change of the whole text inserts: the new text between the parts both texts share at
// their start and their end.
std::string insertedText(const std::string& before, const std::string& after) {
    // Example: with before "abc" and after "abXc", the prefix stops at 2 and the suffix matches
    // the final "c", giving "X". A deletion such as "abc" to "ac" gives an empty string.
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
        ++prefix;
    std::size_t suffix = 0;
    // Both bounds subtract the prefix so the shared end can never overlap the shared start; prefix
    // never exceeds either size, so these subtractions cannot wrap.
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    return after.substr(prefix, after.size() - prefix - suffix);
}

}  // namespace

SpeechViewController::SpeechViewController(app::AppContextPtr context)
    : context_(std::move(context)) {}

SpeechViewController::~SpeechViewController() {
    if (synthesizer_) {
        // The delegate is cleared before stopping, so any callback the stop triggers cannot reach
        // a controller that is being destroyed.
        synthesizer_->setDelegate({});
        synthesizer_->stopSpeakingAtBoundary(media::SpeechBoundary::Immediate);
    }
}

void SpeechViewController::loadView() {
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    root->setBackgroundColor(kBackground);
    // y is the running top edge; each block moves it down by its own height plus a gap.
    double y = 80;

    titleLbl_ =
        root->add<ui::Label>(ui::Rect(kMargin, y, kWidth, 24), localizedString("TextToAudio"));
    titleLbl_->setTextColor(ui::Color::whiteColor());
    titleLbl_->setFont(ui::Font::boldSystem(18));
    titleLbl_->setTextAlignment(ui::TextAlignment::Center);
    y += 34;

    messageTextView_ = root->add<ui::TextView>(ui::Rect(kMargin, y, kWidth, 150));
    messageTextView_->setBackgroundColor(ui::Color::whiteColor());
    messageTextView_->setFont(ui::Font::system(17));
    y += 165;

    selectLanBtn_ = root->add<ui::Button>(ui::Rect(kMargin, y, kWidth, 35));
    selectLanBtn_->setBackgroundColor(ui::Color::whiteColor());
    selectLanBtn_->setTitleColor(ui::Color::black());
    selectLanBtn_->onTap = [this] { language(*selectLanBtn_); };
    y += 55;

    // The lambda captures y by reference, so each slider row lands below the previous one and
    // moves y down by 45.
    auto sliderRow = [&](const std::string& titleKey) {
        auto* label = root->add<ui::Label>(ui::Rect(kMargin, y, 70, 30), localizedString(titleKey));
        label->setTextColor(ui::Color::whiteColor());
        auto* slider = root->add<ui::Slider>(ui::Rect(kMargin + 80, y, kWidth - 80, 30));
        y += 45;
        return slider;
    };
    rateSlider_ = sliderRow("SpeechRate");
    rateSlider_->setMinimumValue(media::SpeechUtterance::kMinimumSpeechRate);
    rateSlider_->setMaximumValue(media::SpeechUtterance::kMaximumSpeechRate);
    pitchSlider_ = sliderRow("SpeechPitch");
    pitchSlider_->setMinimumValue(kPitchMinimum);
    pitchSlider_->setMaximumValue(kPitchMaximum);
    pitchSlider_->setValue(kPitchFirstValue);
    y += 10;

    speakBtn_ = root->add<ui::Button>(ui::Rect(kMargin, y, kWidth, 44));
    speakBtn_->setBackgroundColor(kButtonColor);
    speakBtn_->setTitle(localizedString("Speak"));
    speakBtn_->setTitleColor(ui::Color::whiteColor());
    speakBtn_->setTitleFont(ui::Font::boldSystem(18));
    speakBtn_->onTap = [this] { speak(); };

    setView(std::move(root));
}

void SpeechViewController::viewDidLoad() {
    // shared_from_this requires the controller to be owned by a shared_ptr by the time the view
    // loads.
    auto self = std::static_pointer_cast<SpeechViewController>(shared_from_this());
    navigationItem().setTitle(localizedString("TextToAudio"));

    // 1 to 3: the language button's title, the corners, the sliders' tracks.
    selectLanBtn_->setTitle(localizedString("SelectLanguage"), ui::Button::State::Normal);
    for (ui::View* view :
         std::initializer_list<ui::View*>{messageTextView_, speakBtn_, selectLanBtn_})
        view->setCornerRadius(10.0);
    rateSlider_->setMaximumTrackTintColor(ui::Color::black());
    pitchSlider_->setMaximumTrackTintColor(ui::Color::black());

    // 4. The text view's delegate, and the keyboard half a second later.
    std::weak_ptr<SpeechViewController> weak = self;
    // A weak pointer is used because the text view belongs to the controller's view; if the
    // controller is gone, the edit is simply allowed.
    messageTextView_->shouldChangeText = [weak](const std::string& newText) {
        auto screen = weak.lock();
        if (!screen) return true;
        ui::TextView& view = *screen->messageTextView_;
        // Only the inserted piece is passed on, so typing Return reaches textViewShouldChangeText
        // as exactly "\n".
        return screen->textViewShouldChangeText(view, insertedText(view.text(), newText));
    };
    jobs_.after(kKeyboardDelaySeconds, [this] { showKeyboard(); });

    // 5. The synthesizer.
    synthesizer_ = media::SpeechSynthesizer::make();
    // The synthesizer is given only a weak pointer to the controller as its delegate.
    synthesizer_->setDelegate(std::weak_ptr<media::SpeechSynthesizerDelegate>(self));

    // 6. The rate starts at 0.35 on every opening; the pitch keeps the scene's value.
    rateSlider_->setValue(kInitialRate);

    // 7.
    context_->analytics().screen(kScreenName);
}

void SpeechViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    context_->analytics().screen(kScreenName);
    ui::WalkthroughViewController::showOnce(*this, kWalkthroughFlag,
                                             ui::WalkthroughPages::speech());
}

void SpeechViewController::buildAndShowIntro() {
    ui::WalkthroughViewController::buildAndShowIntro(*this, ui::WalkthroughPages::speech());
}

void SpeechViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // Leaving the screen stops any speech at once instead of letting it run on behind another
    // screen.
    if (synthesizer_) synthesizer_->stopSpeakingAtBoundary(media::SpeechBoundary::Immediate);
}

bool SpeechViewController::shouldAutorotate() const {
    return ui::isLandscape(interfaceOrientation());
}

unsigned SpeechViewController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

void SpeechViewController::showKeyboard() {
    messageTextView_->becomeFirstResponder();
}

void SpeechViewController::speak() {
    // 1. The language of the button's title.
    auto& defaults = context_->defaults();
    const std::string title = selectLanBtn_->titleForState(ui::Button::State::Normal).value_or("");
    // An untouched button still shows the prompt, so the default language is stored. A title that
    // matches no row leaves the previously stored code in place.
    if (title == localizedString("SelectLanguage")) {
        defaults.setString(kLanguageKey, kDefaultLanguage);
    } else {
        const auto& languages = speechLanguages();
        auto found = std::find_if(languages.begin(), languages.end(),
                                  [&](const SpeechLanguage& row) { return row.name == title; });
        if (found != languages.end()) defaults.setString(kLanguageKey, found->code);
    }
    // 2.
    const std::string code = defaults.stringForKey(kLanguageKey);

    // 3. Speaking: pause at the next word.
    if (speaking_ && !pause_) {
        synthesizer_->pauseSpeakingAtBoundary(media::SpeechBoundary::Word);
        speakBtn_->setTitle(localizedString("ResumeSpeech"));
        pause_ = true;
        return;
    }
    // 4. Paused: go on.
    if (pause_ && speaking_) {
        synthesizer_->continueSpeaking();
        pause_ = false;
        speakBtn_->setTitle(localizedString("PauseSpeech"));
        return;
    }
    // 5. A new utterance of the whole text.
    auto utterance = media::SpeechUtterance::speechUtteranceWithString(messageTextView_->text());
    utterance->setRate(static_cast<float>(rateSlider_->value()));
    utterance->setPitchMultiplier(static_cast<float>(pitchSlider_->value()));
    utterance->setVoice(media::SpeechSynthesisVoice::voiceWithLanguage(code));
    synthesizer_->speakUtterance(std::move(utterance));
    speaking_ = true;
    pause_ = false;
    speakBtn_->setTitle(localizedString("PauseSpeech"));
}

void SpeechViewController::language(ui::Button& b) {
    // A second tap on the button folds the open list and forgets it; the folded view stays in the
    // superview.
    if (dropDown_) {
        dropDown_->hideDropDown(b);
        dropDown_ = nullptr;
        return;
    }
    std::vector<std::string> names;
    std::vector<ui::ImagePtr> images;
    // Names and images are filled in step, so index i of each belongs to the same language.
    for (const SpeechLanguage& row : speechLanguages()) {
        names.push_back(row.name);
        images.push_back(flagImage(row.flagImage));
    }
    const double height = kDropDownHeight;
    dropDown_ = Flagfold::showDropDown(b, height, std::move(names), std::move(images), "down");
    // showDropDown gives nullptr when the button has no superview; dropDown_ then stays null and
    // the next tap tries again.
    if (dropDown_) dropDown_->setDelegate(this);
}

void SpeechViewController::flagfoldDelegateMethod(Flagfold& sender) {
    (void)sender;
    // After a pick the list has already folded itself, so clearing dropDown_ makes the next tap
    // open a fresh list.
    dropDown_ = nullptr;  // rel
}

bool SpeechViewController::textViewShouldChangeText(ui::TextView& textView,
                                                    const std::string& replacementText) {
    // Return ends editing instead of adding a line break; multi-character inserts that contain a
    // newline still go through.
    if (replacementText == "\n") {
        textView.resignFirstResponder();
        return false;
    }
    return true;
}

void SpeechViewController::speechSynthesizerDidFinishSpeechUtterance(
    media::SpeechSynthesizer& synthesizer, const media::SpeechUtterance& utterance) {
    (void)synthesizer, (void)utterance;
    backToIdle();
}

void SpeechViewController::speechSynthesizerDidCancelSpeechUtterance(
    media::SpeechSynthesizer& synthesizer, const media::SpeechUtterance& utterance) {
    // A stopped utterance ends too: the button must not stay on "Pause" for speech that is gone.
    (void)synthesizer, (void)utterance;
    backToIdle();
}

void SpeechViewController::speechSynthesizerDidFailSpeechUtterance(
    media::SpeechSynthesizer& synthesizer, const media::SpeechUtterance& utterance,
    const core::Error& why) {
    (void)synthesizer, (void)utterance;
    backToIdle();
    // The screen returns to idle before the alert is shown, so the button already reads Speak
    // behind it.
    app::FailureAlert::show(kSpeechFailedKey, why);
}

void SpeechViewController::backToIdle() {
    // All three synthesizer callbacks end here, so the next tap on the button starts a new
    // utterance.
    speakBtn_->setTitle(localizedString("Speak"));
    speaking_ = false;
    pause_ = false;
}

}  // namespace sondrift::speech
