#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
// Only public http and https addresses are shown (core::WebAddress): any other address fails
// at once and shows nothing. The delegate hears of a load's start on the next loop turn, and
// of its end once. Main thread only.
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

    // The address shown, or "" (nothing loaded, or the address was refused).
    const std::string& url() const { return url_; }
    bool isLoading() const { return loading_; }
    // The number of the current load (0 before the first).
    std::uint64_t loadNumber() const { return load_; }

    InputResult handleInput(const std::string& action, const nlohmann::json& value) override;

  protected:
    void describeContent(nlohmann::json& out) const override;

  private:
    void finish(bool ok, const std::string& error);

    WebViewDelegate* delegate_ = nullptr;
    std::string url_;
    std::uint64_t load_ = 0;
    bool loading_ = false;
    std::unique_ptr<core::Timer> startTimer_;
    std::unique_ptr<core::Timer> timeout_;
};

}  // namespace sondrift::ui
