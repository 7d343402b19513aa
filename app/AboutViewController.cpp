/*
 * Builds the about screen in code and then fills it in. loadView lays out a centred logo, name and
 * version labels and two bordered link buttons at fixed heights across the window width. Each
 * button's tap opens a site through the context's application. viewDidLoad writes the bundle's
 * display name and the filled-in version text and reports the screen to analytics, which
 * viewDidAppear does again each time the screen shows. The label and button pointers are set only
 * in loadView, so it must run before viewDidLoad reads them.
 */
#include "app/AboutViewController.h"

#include "app/BundleInfo.h"
#include "app/ShellStyle.h"
#include "app/WebSites.h"
#include "platform/core/Localized.h"
#include "platform/services/Analytics.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"

namespace sondrift::app {
namespace {

// Each button is 44 points high and inset 40 points from both sides; a 320-point window, for
// example, gives it a width of 240.
ui::Button* addLinkButton(ui::View& root, double y, const std::string& title) {
    const double width = ui::Window::kWidth;
    auto* button = root.add<ui::Button>(ui::Rect(40, y, width - 80, 44), ui::Button::Type::System);
    button->setTitle(title);
    button->setTitleFont(ui::Font::named("STHeitiTC-Medium", 17));
    button->setTitleColor(ui::Color::whiteColor());
    button->setBorderWidth(1);
    button->setBorderColor(ui::Color::whiteColor());
    button->setCornerRadius(8);
    return button;
}

}  // namespace

void AboutViewController::loadView() {
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    root->setBackgroundColor(ShellStyle::kBackground);
    const double width = ui::Window::kWidth;

    auto logo = ui::Image::named("logo-intro");
    // Centred horizontally: x is (width − 120) / 2, which is 100 on a 320-point window.
    root->add<ui::ImageView>(ui::Rect((width - 120) / 2, 110, 120, 120), logo)
        ->setContentMode(ui::ContentMode::ScaleAspectFit);
    nameLabel_ = root->add<ui::Label>(ui::Rect(20, 245, width - 40, 36));
    nameLabel_->setFont(ui::Font::named("STHeitiTC-Medium", 28));
    nameLabel_->setTextColor(ui::Color::whiteColor());
    nameLabel_->setTextAlignment(ui::TextAlignment::Center);
    versionLabel_ = root->add<ui::Label>(ui::Rect(20, 285, width - 40, 24));
    versionLabel_->setFont(ui::Font::named("STHeitiTC-Medium", 15));
    versionLabel_->setTextColor(ui::Color::white(0.85));
    versionLabel_->setTextAlignment(ui::TextAlignment::Center);

    siteButton_ = addLinkButton(*root, 360, "Visit our web site");
    siteButton_->onTap = [this] { onSite(); };
    // Starts with an empty title, which is set only if a recognition service is found below.
    graceNoteButton_ = addLinkButton(*root, 420, "");
    graceNoteButton_->onTap = [this] { onGraceNote(); };
    // Recognition runs on the device: a service is credited only when the settings name one.
    const auto service = WebSites::recognitionService();
    if (service) graceNoteButton_->setTitle("Powered by " + service->name);
    // While no service is named, the empty-titled button stays hidden, so it can never be tapped.
    graceNoteButton_->setHidden(!service);

    setView(std::move(root));
    setTitle(core::localizedString("About"));
}

// Only the first "%@" is replaced, and the inserted value is not searched again. "Version %@" with
// "2.1" gives "Version 2.1"; a text with no "%@" comes back unchanged.
std::string AboutViewController::fillPlaceholder(const std::string& text, const std::string& value) {
    std::string out = text;
    if (auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, value);
    return out;
}

void AboutViewController::viewDidLoad() {
    context_->analytics().screen(kScreenName);
    nameLabel_->setText(BundleInfo::displayName());
    versionLabel_->setText(
        fillPlaceholder(core::localizedString("Version"), BundleInfo::shortVersion()));
}

void AboutViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    context_->analytics().screen(kScreenName);
}

void AboutViewController::onSite() {
    context_->application().openURL(WebSites::siteHost());
}

void AboutViewController::onGraceNote() {
    // Asks for the service again at tap time, so a tap opens nothing if the settings no longer
    // name one.
    if (auto service = WebSites::recognitionService())
        context_->application().openURL(service->site);
}

bool AboutViewController::shouldAutorotate() const {
    return ui::isLandscape(interfaceOrientation());
}

unsigned AboutViewController::supportedInterfaceOrientations() const {
    // The screen is held to the two portrait orientations.
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

}  // namespace sondrift::app
