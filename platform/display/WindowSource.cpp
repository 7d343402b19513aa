/*
 * Implements ScreenSource by forwarding each call unchanged to the application's singletons.
 * Display state, revisions, the change listener, view input and rendered drawings go to
 * ui::Window::main(); system actions and offered files go to ui::Application::shared(). It keeps
 * no state of its own, so the threading rules are those of the calls it forwards.
 */
#include "platform/display/WindowSource.h"

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace sondrift::display {

nlohmann::json WindowSource::describe() {
    return ui::Window::main().describe();
}

std::uint64_t WindowSource::revision() const {
    return ui::Window::main().revision();
}

void WindowSource::setChangeListener(std::function<void(std::uint64_t)> listener) {
    ui::Window::main().setChangeListener(std::move(listener));
}

std::optional<std::string> WindowSource::handleInput(std::uint64_t viewId,
                                                     const std::string& action,
                                                     const nlohmann::json& value) {
    return ui::Window::main().handleInput(viewId, action, value);
}

std::optional<std::string> WindowSource::performSystemAction(const nlohmann::json& action) {
    return ui::Application::shared().performSystemAction(action);
}

std::optional<std::vector<std::uint8_t>> WindowSource::renderedPNG(std::uint64_t viewId) {
    return ui::Window::main().renderedPNG(viewId);
}

std::optional<std::filesystem::path> WindowSource::offeredFile(std::uint64_t id) {
    return ui::Application::shared().offeredFile(id);
}

}  // namespace sondrift::display
