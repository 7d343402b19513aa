/*
 * Holds the process-wide system state that app code sets and the display reads: status bar,
 * orientations, quick actions, now-playing information and a short list of requests for the page.
 * Each visible change calls ScreenRevision::bump() so the page fetches a fresh description.
 * Requests (open an address, offer a file, copy text) share one increasing id counter. openURL
 * checks http and https addresses in a background job whose completion first compares the
 * generation it captured with the current one, so a reset() in between drops the result.
 */
#include "platform/ui/Application.h"

#include <cctype>

#include "platform/core/BackgroundJob.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/core/WebAddress.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ScreenRevision.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace sondrift::ui {
namespace {
// The page needs only the newest requests; older ones have been acted on or were missed.
constexpr size_t kKeptRequests = 20;
}  // namespace

// Allocated once and never deleted; reset() returns this same instance to its starting state.
Application& Application::shared() {
    static Application* application = new Application();
    return *application;
}

// The animated flag is ignored; a real change also asks the main window for a new layout.
void Application::setStatusBarHidden(bool hidden, bool) {
    if (hidden == statusBarHidden_) return;
    statusBarHidden_ = hidden;
    Window::main().setNeedsLayout();
    ScreenRevision::bump();
}

void Application::setStatusBarStyle(StatusBarStyle style, bool) {
    if (style == statusBarStyle_) return;
    statusBarStyle_ = style;
    ScreenRevision::bump();
}

// The device orientation is recorded even when the interface does not follow it.
void Application::setDeviceOrientation(InterfaceOrientation orientation) {
    deviceOrientation_ = orientation;
    // The interface turns only when the screen in charge allows it.
    ViewController* top = Window::main().topFullScreenController();
    // With no full-screen controller on top, any orientation passes; otherwise the controller must
    // allow rotation and have the orientation's bit in its mask. Unknown is refused in every case.
    bool allowed = !top || (top->shouldAutorotate() &&
                            (top->supportedInterfaceOrientations() & maskOf(orientation)));
    if (orientation == InterfaceOrientation::Unknown) allowed = false;
    if (allowed && orientation != interfaceOrientation_) {
        interfaceOrientation_ = orientation;
        ScreenRevision::bump();
    }
}

void Application::setSystemActionHandler(
    std::function<std::optional<std::string>(const nlohmann::json&)> handler) {
    systemHandler_ = std::move(handler);
}

std::optional<std::string> Application::performSystemAction(const nlohmann::json& action) {
    core::assertMainThread("performSystemAction");
    if (!action.is_object() || !action.contains("action") || !action["action"].is_string()) {
        return "a system action needs an \"action\" text";
    }
    // The keyboard's return goes straight to the text field being edited and is answered before
    // the handler is looked at, so it works with no handler installed.
    if (action["action"] == "return" && Window::main().firstResponder()) {
        return Window::main().handleInput(Window::main().firstResponder()->id(), "return", nullptr);
    }
    if (!systemHandler_) return "no handler for system actions";
    // A copy runs, so a handler that replaces or clears systemHandler_ (reset()) does not destroy
    // itself mid-call.
    auto handler = systemHandler_;
    return handler(action);
}

void Application::setShortcutItems(std::vector<ShortcutItem> items) {
    shortcutItems_ = std::move(items);
    ScreenRevision::bump();
}

void Application::setNowPlaying(const nlohmann::json& info) {
    nowPlaying_ = info.is_object() ? info : nlohmann::json::object();
    ScreenRevision::bump();
}

// Only the newest kKeptRequests stay; each dropped request also drops its offer, so offeredFile
// answers nothing for it. Example: adding the 21st request removes the first, and if that was a
// download, its path is forgotten.
void Application::addRequest(nlohmann::json request) {
    requests_.push_back(std::move(request));
    while (requests_.size() > kKeptRequests) {
        auto id = requests_.front()["id"].get<std::uint64_t>();
        offers_.erase(id);
        requests_.erase(requests_.begin());
    }
    ScreenRevision::bump();
}

void Application::openURL(const std::string& url) {
    core::assertMainThread("Application::openURL");
    std::string scheme;
    for (char c : url.substr(0, url.find(':')))
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https") {
        addRequest({{"id", nextRequest_++}, {"type", "openURL"}, {"url", url}});
        return;
    }
    using Destination = core::WebAddress::Destination;
    // Created on the first call and reused for every later check.
    static const auto queue = core::DispatchQueue::global(core::DispatchQueue::Priority::High);
    core::BackgroundJob::run<Destination>(
        queue,
        [url](core::JobContext&) {
            return core::Result<Destination>::success(core::WebAddress::checkDestination(url));
        },
        {},
        [url, generation = generation_](core::Result<Destination> result) {
            Application& application = Application::shared();
            // A reset() since the call means no request and no alert.
            if (generation != application.generation_) return;
            if (result && result.value().allowed) {
                application.addRequest(
                    {{"id", application.nextRequest_++}, {"type", "openURL"}, {"url", url}});
                return;
            }
            // A failed job has no destination to give a reason, so the not-loaded reason is shown.
            const std::string reason =
                result ? result.value().reason : core::WebAddress::notLoadedReason();
            core::logLine("Not opened: %s (%s)", url.c_str(), reason.c_str());
            auto alert = AlertController::make("Cannot Open Page", reason);
            alert->addAction("OK", AlertController::Action::Style::Cancel);
            alert->show(true);
        });
}

// The id comes from the same counter as every other request, so an offer's id never repeats a
// copy's or an address's.
std::uint64_t Application::offerFile(const std::filesystem::path& path) {
    std::uint64_t id = nextRequest_++;
    offers_[id] = path;
    addRequest({{"id", id}, {"type", "download"}, {"name", path.filename().string()}});
    return id;
}

void Application::copyToClipboard(const std::string& text) {
    addRequest({{"id", nextRequest_++}, {"type", "copy"}, {"text", text}});
}

std::optional<std::filesystem::path> Application::offeredFile(std::uint64_t id) const {
    auto it = offers_.find(id);
    if (it == offers_.end()) return std::nullopt;
    return it->second;
}

nlohmann::json Application::requests() const {
    return requests_;
}

// nextRequest_ is left as it is, so ids keep increasing across resets.
void Application::reset() {
    ++generation_;
    statusBarHidden_ = false;
    statusBarStyle_ = StatusBarStyle::Default;
    deviceOrientation_ = interfaceOrientation_ = InterfaceOrientation::Portrait;
    receivingRemoteControl_ = false;
    systemHandler_ = nullptr;
    shortcutItems_.clear();
    nowPlaying_ = nlohmann::json::object();
    requests_ = nlohmann::json::array();
    offers_.clear();
    ScreenRevision::bump();
}

}  // namespace sondrift::ui
