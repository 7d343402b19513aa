#pragma once

#include <optional>
#include <string>

#include "app/AppContext.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

namespace sondrift::app {

// One of the product's five web pages, chosen by index before the view loads:
//   0 the knowledge base, 1 tips and tricks, 2 the terms of use (the maker's site, "siteHost"),
//   3 the memo-tone page (the root of "memoToneHost"), 4 the newsletter sign-up (the site).
// Any other index shows nothing and no title. The progress overlay shows "Loading" while the
// page loads.
class WebPageViewController : public ui::ViewController, public ui::WebViewDelegate {
  public:
    explicit WebPageViewController(app::AppContextPtr context);
    ~WebPageViewController() override;

    // Read once, when the view loads.
    void setSelectedIndex(int index) { selectedIndex_ = index; }
    int selectedIndex() const { return selectedIndex_; }

    // The address of a page, or nothing for an index without one.
    static std::optional<std::string> addressForIndex(int index);
    // The page's analytics screen name ("" for pages that report none).
    static std::string screenNameForIndex(int index);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void webViewDidStartLoad(ui::WebView& webView) override;
    void webViewDidFinishLoad(ui::WebView& webView) override;
    void webViewDidFailLoadWithError(ui::WebView& webView, const std::string& error) override;

    ui::WebView* pageWebView() const { return pageWebView_; }

  private:
    ui::WebView* pageWebView_ = nullptr;
    int selectedIndex_ = 0;
    bool overlayShown_ = false;
    // The application's services and what the folders offer one another.
    app::AppContextPtr context_;
};

}  // namespace sondrift::app
