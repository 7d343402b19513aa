#include "platform/ui/WebView.h"

#include "platform/core/Log.h"
#include "platform/core/WebAddress.h"

namespace sondrift::ui {

WebView::WebView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::whiteColor());
}

WebView::~WebView() = default;

void WebView::loadRequest(const std::string& url) {
    stopLoading();
    ++load_;
    if (!core::WebAddress::isPublicWebAddress(url)) {
        core::logLine("The web view does not show %s: only public http and https addresses",
                      url.c_str());
        url_.clear();
        changed();
        startTimer_ = core::Timer::scheduled(0, core::Timer::Repeat::Once, [this](core::Timer&) {
            if (delegate_)
                delegate_->webViewDidFailLoadWithError(*this, "the address cannot be shown");
        });
        return;
    }
    url_ = url;
    loading_ = true;
    changed();
    startTimer_ = core::Timer::scheduled(0, core::Timer::Repeat::Once, [this](core::Timer&) {
        if (delegate_) delegate_->webViewDidStartLoad(*this);
    });
    timeout_ = core::Timer::scheduled(kLoadTimeoutSeconds, core::Timer::Repeat::Once,
                                      [this](core::Timer&) { finish(false, "timed out"); });
}

void WebView::stopLoading() {
    startTimer_.reset();
    timeout_.reset();
    if (loading_) {
        loading_ = false;
        changed();
    }
}

void WebView::finish(bool ok, const std::string& error) {
    if (!loading_) return;
    // A load answered before its start was reported still reports its start first.
    bool startPending = startTimer_ && startTimer_->isValid();
    startTimer_.reset();
    timeout_.reset();
    loading_ = false;
    changed();
    WebViewDelegate* delegate = delegate_;
    if (!delegate) return;
    if (startPending) delegate->webViewDidStartLoad(*this);
    if (ok)
        delegate->webViewDidFinishLoad(*this);
    else
        delegate->webViewDidFailLoadWithError(*this, error);
}

InputResult WebView::handleInput(const std::string& action, const nlohmann::json& value) {
    if (action != "load") return View::handleInput(action, value);
    if (!value.is_object() || !value.contains("load") || !value["load"].is_number_unsigned() ||
        !value.contains("result") || !value["result"].is_string())
        return InputResult::error("\"load\" needs {\"load\": number, \"result\": text}");
    const auto& result = value["result"].get_ref<const std::string&>();
    if (result != "finished" && result != "failed")
        return InputResult::error("a load's result is \"finished\" or \"failed\"");
    // An answer for a load that was replaced, stopped or has timed out changes nothing.
    if (value["load"].get<std::uint64_t>() != load_ || !loading_) return InputResult::handled();
    finish(result == "finished", "the page could not be loaded");
    return InputResult::handled();
}

void WebView::describeContent(nlohmann::json& out) const {
    View::describeContent(out);
    out["url"] = url_;
    out["load"] = load_;
    out["loading"] = loading_;
}

}  // namespace sondrift::ui
