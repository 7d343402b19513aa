#pragma once

#include "platform/display/ScreenSource.h"

namespace sondrift::display {

// The application's screen for the display: the phone's one window (ui::Window::main()) and
// the phone's system around it (ui::Application::shared()). Main thread only, except
// revision().
class WindowSource : public ScreenSource {
  public:
    nlohmann::json describe() override;
    std::uint64_t revision() const override;
    void setChangeListener(std::function<void(std::uint64_t revision)> listener) override;
    std::optional<std::string> handleInput(std::uint64_t viewId, const std::string& action,
                                           const nlohmann::json& value) override;
    std::optional<std::string> performSystemAction(const nlohmann::json& action) override;
    std::optional<std::vector<std::uint8_t>> renderedPNG(std::uint64_t viewId) override;
    std::optional<std::filesystem::path> offeredFile(std::uint64_t id) override;
};

}  // namespace sondrift::display
