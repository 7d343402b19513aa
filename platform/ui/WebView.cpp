/*
 * Runs the life of each web load. loadRequest refuses a badly spelled address at once. Otherwise
 * it marks the view loading, schedules the start report and the timeout, and checks the
 * destination on a background queue. checked() sets url_ when the check allows it, and the
 * display's answer then comes back through handleInput("load") into finish(), the one place a load
 * ends with a report. stopLoading and showMessage end a load silently. load_ numbers the loads so
 * that answers for earlier ones are dropped.
 */
#include "platform/ui/WebView.h"

#include "platform/core/Log.h"
#include "platform/core/WebAddress.h"

namespace sondrift::ui {

namespace {

const std::shared_ptr<core::DispatchQueue>& checkQueue() {
    // One high-priority global queue, made on first use, serves the checks of every web view.
    static const auto queue = core::DispatchQueue::global(core::DispatchQueue::Priority::High);
    return queue;
}

}  // namespace

// The check of one load's address, owned by the view: the answer of a check whose load was
// replaced, or whose view is gone, finds nobody.
struct WebView::Check {
    WebView* view;
};

WebView::WebView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::whiteColor());
}

WebView::~WebView() = default;

void WebView::loadRequest(const std::string& url) {
    // Stopping first drops the earlier load's timers and check, so none of them acts on the new
    // load.
    stopLoading();
    // The display must quote this number in its answer, which is how stale answers are told apart.
    ++load_;
    url_.clear();
    message_.clear();
    if (auto refusal = core::WebAddress::refusalBySpelling(url)) {
        core::logLine("The web view does not show %s: only public http and https addresses",
                      url.c_str());
        message_ = *refusal;
        changed();
        // loading_ stays false here, so a refused address never reports a start, and finish()
        // cannot run for it. The failure arrives through the zero-delay timer rather than during
        // this call.
        startTimer_ = core::Timer::scheduled(0, core::Timer::Repeat::Once, [this](core::Timer&) {
            if (delegate_)
                delegate_->webViewDidFailLoadWithError(*this, "the address cannot be shown");
        });
        return;
    }
    loading_ = true;
    changed();
    // Both timers sit in members that stopLoading and finish reset.
    startTimer_ = core::Timer::scheduled(0, core::Timer::Repeat::Once, [this](core::Timer&) {
        if (delegate_) delegate_->webViewDidStartLoad(*this);
    });
    timeout_ = core::Timer::scheduled(kLoadTimeoutSeconds, core::Timer::Repeat::Once,
                                      [this](core::Timer&) { finish(false, "timed out"); });
    // Where the name leads is asked off the main thread: a resolver may wait for the network.
    check_ = std::make_shared<Check>(Check{this});
    using Destination = core::WebAddress::Destination;
    // The url is captured by value for both the work, which runs off the main thread, and the
    // answer, because url_ stays empty until the check allows the address.
    checkJob_ = core::BackgroundJob::start<Check, Destination>(
        checkQueue(), check_,
        [url](core::JobContext&) {
            return core::Result<Destination>::success(core::WebAddress::checkDestination(url));
        },
        {},
        [url](Check& check, core::Result<Destination> result) {
            // A job that produced no result counts as refused and carries the generic not-loaded
            // reason.
            const bool allowed = result && result.value().allowed;
            check.view->checked(url, allowed,
                                result ? result.value().reason
                                       : core::WebAddress::notLoadedReason());
        });
}

void WebView::checked(const std::string& url, bool allowed, const std::string& reason) {
    check_.reset();
    // A load that was stopped or timed out while being checked is left as it is.
    if (!loading_) return;
    if (!allowed) {
        core::logLine("The web view does not show %s: %s", url.c_str(), reason.c_str());
        message_ = reason;
        finish(false, "the address cannot be shown");
        return;
    }
    // Setting url_ now lets the display draw the page and lets handleInput accept answers.
    // loading_ stays true until an answer arrives or the timeout fires.
    url_ = url;
    changed();
}

void WebView::showMessage(const std::string& words) {
    // Bumping the number here means a late answer for the replaced load is ignored.
    stopLoading();
    ++load_;
    url_.clear();
    message_ = words;
    changed();
}

void WebView::stopLoading() {
    startTimer_.reset();
    timeout_.reset();
    check_.reset();
    if (loading_) {
        loading_ = false;
        changed();
    }
}

void WebView::finish(bool ok, const std::string& error) {
    // This guard makes the end report happen at most once: a timeout after an answer, or an answer
    // after a timeout, finds loading_ false.
    if (!loading_) return;
    check_.reset();
    // A page that could not be loaded leaves words, not the browser's broken page.
    if (!ok) {
        if (message_.empty()) message_ = core::WebAddress::notLoadedReason();
        url_.clear();
    }
    // A load answered before its start was reported still reports its start first.
    bool startPending = startTimer_ && startTimer_->isValid();
    startTimer_.reset();
    timeout_.reset();
    loading_ = false;
    changed();
    // All state is settled before the delegate is called, so the delegate already sees isLoading()
    // as false.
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
    // "load" must be an unsigned integer number and "result" must be text.
    if (!value.is_object() || !value.contains("load") || !value["load"].is_number_unsigned() ||
        !value.contains("result") || !value["result"].is_string())
        return InputResult::error("\"load\" needs {\"load\": number, \"result\": text}");
    const auto& result = value["result"].get_ref<const std::string&>();
    if (result != "finished" && result != "failed")
        return InputResult::error("a load's result is \"finished\" or \"failed\"");
    // An answer for a load that was replaced, stopped or has timed out changes nothing.
    if (value["load"].get<std::uint64_t>() != load_ || !loading_ || url_.empty())
        return InputResult::handled();
    finish(result == "finished", "the page could not be loaded");
    return InputResult::handled();
}

void WebView::describeContent(nlohmann::json& out) const {
    View::describeContent(out);
    out["url"] = url_;
    // The display reads this number here and sends it back with its answer.
    out["load"] = load_;
    out["loading"] = loading_;
    out["message"] = message_;
}

}  // namespace sondrift::ui
