/*
 * Shows one of five product web pages in a web view that fills the screen, chosen by
 * selectedIndex_ before the view loads. loadView builds the view; viewDidLoad loads the page's
 * address, sets the title and reports the analytics screen. The web-view delegate calls show and
 * hide the progress overlay, and overlayShown_ records whether this screen put it up, so it is
 * dismissed once, whether on finish, failure, disappearance or destruction.
 */
#include "app/WebPageViewController.h"

#include "app/ShellStyle.h"
#include "app/WebSites.h"
#include "platform/core/Localized.h"
#include "platform/services/Analytics.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

namespace sondrift::app {

WebPageViewController::WebPageViewController(app::AppContextPtr context)
    : context_(std::move(context)) {}

WebPageViewController::~WebPageViewController() {
    // Clears the delegate so the web view no longer calls back into this controller once it is
    // gone.
    if (pageWebView_) pageWebView_->setDelegate(nullptr);
    // An overlay still up at destruction would otherwise stay over the next screen.
    if (overlayShown_) ui::ProgressHUD::dismiss();
}

std::optional<std::string> WebPageViewController::addressForIndex(int index) {
    switch (index) {
        case 0:
            return WebSites::siteHost() + "/wiki/";
        case 1:
            return WebSites::siteHost() + "/tips-tricks/";
        case 2:
            return WebSites::siteHost() + "/app-terms-of-use/";
        case 3:
            return WebSites::memoToneHost() + "/";
        case 4:
            return WebSites::siteHost() + "/newsletter-signup/";
        default:
            return std::nullopt;
    }
}

std::string WebPageViewController::screenNameForIndex(int index) {
    // Only the memo-tone and newsletter pages report a name; indices 0 to 2 and any other return
    // "", which the callers skip.
    if (index == 3) return "Quipchime";
    if (index == 4) return "Newsletter";
    return {};
}

void WebPageViewController::loadView() {
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    root->setBackgroundColor(ui::Color::whiteColor());
    pageWebView_ = root->add<ui::WebView>(root->bounds());
    setView(std::move(root));
}

void WebPageViewController::viewDidLoad() {
    pageWebView_->setDelegate(this);
    // An index without an address loads nothing, leaving the white root view.
    if (auto address = addressForIndex(selectedIndex_)) pageWebView_->loadRequest(*address);
    switch (selectedIndex_) {
        case 0:
            setTitle(core::localizedString("KB"));
            break;
        case 1:
            setTitle(core::localizedString("Video"));
            break;
        case 2:
            setTitle(core::localizedString("TOS"));
            break;
        case 3:
            // The page's own name, the same in every language.
            setTitle("Quipchime");
            break;
        case 4:
            setTitle(core::localizedString("Newsletter"));
            break;
        default:
            break;
    }
    // viewDidAppear reports the same name, so the first showing sends it twice and each later
    // appearance once.
    if (auto name = screenNameForIndex(selectedIndex_); !name.empty())
        context_->analytics().screen(name);
}

void WebPageViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Repositioned on each appearance because the navigation bar's height is read from the
    // navigation controller, which may be absent when the view is built.
    ShellStyle::placeBelowBar(*this, *pageWebView_);
}

void WebPageViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    if (auto name = screenNameForIndex(selectedIndex_); !name.empty())
        context_->analytics().screen(name);
}

void WebPageViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // A page left while it loads would otherwise leave "Loading" over the next screen.
    if (pageWebView_->isLoading()) pageWebView_->stopLoading();
    if (overlayShown_) {
        overlayShown_ = false;
        ui::ProgressHUD::dismiss();
    }
}

void WebPageViewController::webViewDidStartLoad(ui::WebView&) {
    // Set before showing so finish, failure, disappearance and the destructor know this screen
    // owns the overlay.
    overlayShown_ = true;
    ui::ProgressHUD::showWithStatus(core::localizedString("Loading"));
}

void WebPageViewController::webViewDidFinishLoad(ui::WebView&) {
    // Skipped when the overlay was already taken down, for example by viewWillDisappear, so
    // dismiss is not called twice.
    if (!overlayShown_) return;
    overlayShown_ = false;
    ui::ProgressHUD::dismiss();
}

void WebPageViewController::webViewDidFailLoadWithError(ui::WebView&, const std::string&) {
    // The page shows whatever it has; no message.
    if (!overlayShown_) return;
    overlayShown_ = false;
    ui::ProgressHUD::dismiss();
}

}  // namespace sondrift::app
