/*
 * Builds a modal web screen with its own coloured bar and Back button, switches the audio session
 * to playback while the screen shows, and loads the address given by setUrl. viewDidLoad reads
 * url_ once, so the address must be set before the view loads. back() restores play-and-record,
 * stops loading and dismisses the screen.
 */
#include "app/WebViewController.h"

#include "app/ShellStyle.h"
#include "app/WebSites.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/core/WebAddress.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Window.h"

namespace sondrift::app {

void WebViewController::loadView() {
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    root->setBackgroundColor(ui::Color::whiteColor());
    // The bar and the web view are sized from the window's fixed width and height, not from the
    // root's bounds.
    const double width = ui::Window::kWidth;
    auto* bar = root->add<ui::View>(ui::Rect(0, 0, width, kBarHeight));
    bar->setBackgroundColor(ShellStyle::kBackground);
    backButton_ = bar->add<ui::Button>(ui::Rect(8, 24, 80, 36), ui::Button::Type::System);
    backButton_->setTitle("Back");
    backButton_->setTitleFont(ui::Font::named("STHeitiTC-Medium", 17));
    backButton_->setTitleColor(ui::Color::whiteColor());
    backButton_->onTap = [this] { back(); };
    webView_ = root->add<ui::WebView>(
        ui::Rect(0, kBarHeight, width, ui::Window::kHeight - kBarHeight));
    setView(std::move(root));
}

void WebViewController::viewDidLoad() {
    std::string error;
    // A failure to switch the category is only logged, and the page still loads.
    if (!context_->audioSession().setCategory(media::AudioSession::Category::Playback, &error))
        core::logLine("%s setCategoryError=%s", "-[WebViewController viewDidLoad]",
                      error.c_str());
    if (!url_.empty()) {
        webView_->loadRequest(url_);
        return;
    }
    // The presenting screen had no address to give: the video site's setting is not a public
    // web address. Say so rather than show an empty page.
    webView_->showMessage(core::WebAddress::refusalBySpelling(WebSites::videoSearchHost())
                              .value_or("This page cannot be shown: there is no address to "
                                        "show."));
}

void WebViewController::back() {
    std::string error;
    // The category is restored before dismissal, and a failure is only logged, so the screen still
    // closes.
    if (!context_->audioSession().setCategory(media::AudioSession::Category::PlayAndRecord, &error))
        core::logLine("%s setCategoryError=%s", "-[WebViewController back:]", error.c_str());
    webView_->stopLoading();
    // A presented screen is closed through its presenter; otherwise it dismisses itself.
    if (auto* presenter = presentingViewController())
        presenter->dismiss(true);
    else
        dismiss(true);
}

}  // namespace sondrift::app
