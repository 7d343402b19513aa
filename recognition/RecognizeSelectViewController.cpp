/*
 * Builds the recognition chooser's view in code: two round blue buttons for music recognition and
 * for movies and TV. Each tap instantiates the named screen from the main storyboard and pushes it
 * onto the navigation stack. MoviesTVViewController builds only a static, centred title label.
 * loadView must run before viewDidLoad, because viewDidLoad rounds the buttons that loadView
 * stored.
 */
#include "recognition/RecognizeSelectViewController.h"

#include "app/MainStoryboard.h"
#include "platform/core/Localized.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "recognition/RecognitionStyle.h"

namespace sondrift::recognition {
namespace {

const ui::Color kButtonColor = ui::Color::rgb255(48, 189, 251);

ui::Button* addRoundButton(ui::View& root, double y, const std::string& title) {
    // x 117.5 centres a 140-point button only in a 375-point-wide view ((375 − 140) / 2); the
    // frame does not follow the window width.
    auto* button = root.add<ui::Button>(ui::Rect(117.5, y, 140, 140));
    button->setTitle(title);
    button->setTitleColor(ui::Color::whiteColor());
    button->setBackgroundColor(kButtonColor);
    return button;
}

void push(ui::ViewController& from, const std::string& identifier) {
    auto screen = app::MainStoryboard::storyboard().instantiateViewController(identifier);
    // An unregistered identifier, or a controller outside a navigation stack, makes the tap do
    // nothing.
    if (!screen) return;
    if (auto* navigation = from.navigationController())
        navigation->pushViewController(std::move(screen), true);
}

}  // namespace

void RecognizeSelectViewController::loadView() {
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    root->setBackgroundColor(RecognitionStyle::kBackground);
    musicButton_ = addRoundButton(*root, 130, core::localizedString("Chimecraft"));
    // The lambda captures this without ownership, so the button must not outlive the controller.
    musicButton_->onTap = [this] { musicButtonTapped(); };
    moviesButton_ = addRoundButton(*root, 330, MoviesTVViewController::kTitle);
    moviesButton_->onTap = [this] { moviesButtonTapped(); };
    setView(std::move(root));
}

void RecognizeSelectViewController::viewDidLoad() {
    navigationItem().setTitle(kTitle);
    musicButton_->setCornerRadius(kButtonRadius);
    moviesButton_->setCornerRadius(kButtonRadius);
}

void RecognizeSelectViewController::musicButtonTapped() {
    push(*this, "SongMusicViewController");
}

void RecognizeSelectViewController::moviesButtonTapped() {
    push(*this, "MoviesTVViewController");
}

void MoviesTVViewController::loadView() {
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    root->setBackgroundColor(RecognitionStyle::kBackground);
    auto* label = root->add<ui::Label>(ui::Rect(20, 250, 335, 80));
    label->setText(kTitle);
    label->setTextColor(ui::Color::whiteColor());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(ui::Font::boldSystem(24));
    setView(std::move(root));
    navigationItem().setTitle(kTitle);
}

}  // namespace sondrift::recognition
