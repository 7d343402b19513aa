/*
 * Launches the application and then serves the system actions it receives. The storyboard's
 * screens are registered with the context, the delegate gets the context and is initialised, and
 * the rating prompt is installed. Then the initial screen is built, the delegate's launch runs,
 * the root is installed, quick actions are declared and system actions are routed through
 * performSystemAction, before the delegate is made active. A system action is a JSON object whose
 * "action" text picks a branch; the answer is an error text, or nullopt on success.
 */
#include "app/ApplicationMain.h"

#include "app/AppDelegate.h"
#include "app/MainStoryboard.h"
#include "platform/core/Log.h"
#include "platform/services/RatingPrompt.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace sondrift::app {
namespace {

// A function-local static, made on first use and shared by setRemoteControlHandler and
// performSystemAction; an empty function means no handler is set.
std::function<void(const std::string&)>& remoteControlHandler() {
    static std::function<void(const std::string&)> handler;
    return handler;
}

// The rating prompt is an alert over whatever is on screen. Its "Rate It Now" leads to the
// product's store page; without one there is nothing to rate on, so the application never
// asks.
void installRatingPrompt(AppContext& context) {
    auto& prompt = context.ratingPrompt();
    // Presenter and opener are both emptied here, so a prompt installed by an earlier launch with
    // a store page stops showing.
    if (!services::RatingPrompt::storePage()) {
        core::logLine("Rating prompt: no store page (the \"storeURL\" setting), so none is shown");
        prompt.setPresenter({});
        prompt.setOpenURL({});
        return;
    }
    // Each of the three actions passes its own Choice to answer; what follows that choice is left
    // to the prompt.
    prompt.setPresenter([](std::function<void(services::RatingPrompt::Choice)> answer) {
        using Choice = services::RatingPrompt::Choice;
        auto alert = ui::AlertController::make(
            "Rate Sondrift",
            "If you enjoy using Sondrift, would you mind taking a moment to rate it? Thanks for "
            "your support!");
        alert->addAction("Rate It Now", ui::AlertController::Action::Style::Default,
                         [answer](ui::AlertController&) { answer(Choice::Rate); });
        alert->addAction("Remind Me Later", ui::AlertController::Action::Style::Default,
                         [answer](ui::AlertController&) { answer(Choice::RemindLater); });
        alert->addAction("No, Thanks", ui::AlertController::Action::Style::Cancel,
                         [answer](ui::AlertController&) { answer(Choice::Decline); });
        alert->show(true);
    });
    // The application is captured by reference, so the context's application must outlive the
    // prompt's opener.
    prompt.setOpenURL([&application = context.application()](const std::string& url) {
        application.openURL(url);
    });
}

}  // namespace

bool ApplicationMain::launch(AppDelegate& delegate, const AppContextPtr& context,
                             const nlohmann::json& launchOptions) {
    MainStoryboard::registerAll(context);
    delegate.setContext(context);
    AppDelegate::initialize();
    installRatingPrompt(*context);
    // The window's screens come from the storyboard before launch; they go on screen once the
    // launch has finished, so the navigation bar is made with the launch's appearance.
    auto root = MainStoryboard::storyboard().instantiateInitialViewController();
    bool launched = delegate.applicationDidFinishLaunchingWithOptions(launchOptions);
    // A null root, when the storyboard has no initial screen, leaves the window's root as it was.
    if (root) context->window().setRootViewController(root);
    // The home screen's quick actions are declared with the application, before it runs.
    context->application().setShortcutItems(AppDelegate::declaredQuickActions());
    // The delegate is captured by reference and must outlive the application's system-action
    // handler.
    context->application().setSystemActionHandler([&delegate](const nlohmann::json& action) {
        return performSystemAction(delegate, action);
    });
    // Runs whatever the launch answered, so a false launch still becomes active before the answer
    // is returned.
    delegate.applicationDidBecomeActive();
    return launched;
}

std::optional<std::string> ApplicationMain::performSystemAction(AppDelegate& delegate,
                                                                const nlohmann::json& action) {
    if (!action.is_object() || !action.contains("action") || !action["action"].is_string())
        return "a system action needs an \"action\" text";
    const std::string name = action["action"].get<std::string>();
    if (name == "quickAction") {
        auto type = action.find("type");
        if (type == action.end() || !type->is_string())
            return "a quick action needs a \"type\" text";
        bool handled = false;
        // The completion sets handled only if the delegate calls it before returning; one called
        // later, or never, leaves false.
        delegate.applicationPerformActionForShortcutItem(
            {type->get<std::string>()}, [&handled](bool result) { handled = result; });
        if (!handled) return "no quick action of that type";
        return std::nullopt;
    }
    if (name == "play" || name == "pause" || name == "next" || name == "previous") {
        // When events are not being received or no handler is set, the event is dropped, yet
        // success is still answered.
        if (ui::Application::shared().isReceivingRemoteControlEvents() && remoteControlHandler())
            remoteControlHandler()(name);
        return std::nullopt;
    }
    // Any other name, such as {"action":"stop"}, ends here.
    return "unknown system action";
}

void ApplicationMain::setRemoteControlHandler(std::function<void(const std::string&)> handler) {
    remoteControlHandler() = std::move(handler);
}

}  // namespace sondrift::app
