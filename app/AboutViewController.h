#pragma once

#include <string>

#include "app/AppContext.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace sondrift::app {

// The about screen: the product's name and version, and links to the maker's web site and,
// when the settings name an online recognition service and its site, to that service's maker
// ("Powered by <service>"; without them the button is hidden).
class AboutViewController : public ui::ViewController {
  public:
    static constexpr const char* kScreenName = "About";

    explicit AboutViewController(AppContextPtr context) : context_(std::move(context)) {}

    void loadView() override;
    // Sets the version label: the localized "Version" with its placeholder filled.
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // Open the maker's web site and the recognition service maker's site in the browser.
    void onSite();
    void onGraceNote();

    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

    ui::Label* versionLabel() const { return versionLabel_; }
    ui::Label* nameLabel() const { return nameLabel_; }
    ui::Button* siteButton() const { return siteButton_; }
    ui::Button* graceNoteButton() const { return graceNoteButton_; }

    // A localized text with its "%@" placeholder (the first one) replaced by the value; the
    // text is never used as a format, so other "%" signs in it stand as they are.
    static std::string fillPlaceholder(const std::string& text, const std::string& value);

  private:
    // The application's services and what the folders offer one another.
    AppContextPtr context_;
    ui::Label* nameLabel_ = nullptr;
    ui::Label* versionLabel_ = nullptr;
    ui::Button* siteButton_ = nullptr;
    ui::Button* graceNoteButton_ = nullptr;
};

}  // namespace sondrift::app
