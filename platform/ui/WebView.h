#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/BackgroundJob.h"
#include "platform/core/Timer.h"
#include "platform/ui/View.h"

namespace sondrift::ui {

class WebView;

// What a web view reports about its loads; every operation is optional.
class WebViewDelegate {
  public:
    virtual ~WebViewDelegate() = default;
    virtual void webViewDidStartLoad(WebView& webView) { (void)webView; }
    virtual void webViewDidFinishLoad(WebView& webView) { (void)webView; }
    virtual void webViewDidFailLoadWithError(WebView& webView, const std::string& error) {
        (void)webView;
        (void)error;
    }
};

// A web page inside the screen. The page of the display draws it as a sandboxed frame on the
// address (with a link that opens the address in a new tab, since many sites refuse to be
// framed) and answers how the load went with the input "load":
//   {"action": "load", "value": {"load": <the load's number>, "result": "finished" | "failed"}}
// An answer for an earlier load is ignored. A load that is not answered within
// kLoadTimeoutSeconds on the clock fails.
//
// Only public http and https addresses are shown (core::WebAddress): the host is resolved on a
// background queue first, and an address that is not public, or leads to an address that is
// not, or cannot be found, fails and shows nothing. What is not shown says why in words
// (`message`, which the page shows in place of the page), as does a load that failed or timed
// out. The delegate hears of a load's start on the next loop turn, and of its end once. Main
// thread only.
class WebView : public View {
  public:
    static constexpr double kLoadTimeoutSeconds = 15;

    explicit WebView(const Rect& frame = Rect());
    ~WebView() override;

    std::string kind() const override { return "webView"; }

    // Not owned; whoever sets it clears it before going away.
    WebViewDelegate* delegate() const { return delegate_; }
    void setDelegate(WebViewDelegate* delegate) { delegate_ = delegate; }

    // Starts showing the address (a new load, even for the same address).
    void loadRequest(const std::string& url);
    // Ends the load under way without reporting it.
    void stopLoading();
    // Shows words instead of a page (nothing is loaded).
    void showMessage(const std::string& words);

    // The address shown, or "" (nothing loaded, the address still being checked, or refused).
    const std::string& url() const { return url_; }
    // Why nothing is shown, in words ("" while a page is shown or being checked).
    const std::string& message() const { return message_; }
    bool isLoading() const { return loading_; }
    // The number of the current load (0 before the first).
    std::uint64_t loadNumber() const { return load_; }

    InputResult handleInput(const std::string& action, const nlohmann::json& value) override;

  protected:
    void describeContent(nlohmann::json& out) const override;

  private:
    struct Check;
    void checked(const std::string& url, bool allowed, const std::string& reason);
    void finish(bool ok, const std::string& error);

    WebViewDelegate* delegate_ = nullptr;
    std::shared_ptr<Check> check_;
    std::shared_ptr<core::BackgroundJob> checkJob_;
    std::string url_;
    std::string message_;
    std::uint64_t load_ = 0;
    bool loading_ = false;
    std::unique_ptr<core::Timer> startTimer_;
    std::unique_ptr<core::Timer> timeout_;
};

}  // namespace sondrift::ui
