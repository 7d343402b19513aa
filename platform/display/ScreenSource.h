#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace sondrift::display {

// What the display shows and drives: the phone's window and the phone's system around it.
// The application's source is WindowSource (the one ui::Window and ui::Application); tests
// give the server a small stand-in.
//
// Thread safety: revision() is called from any thread (the display's HTTP threads read it to
// notice changes); everything else is called on the main thread only.
class ScreenSource {
  public:
    virtual ~ScreenSource() = default;

    // The whole visible state: revision, size, status bar, view tree, modals, alerts,
    // overlays, now-playing information and the requests queued for the page.
    virtual nlohmann::json describe() = 0;
    // Grows whenever anything on screen changes.
    virtual std::uint64_t revision() const = 0;
    // The listener is called on the main thread after changes; one listener at a time.
    virtual void setChangeListener(std::function<void(std::uint64_t revision)> listener) = 0;

    // One input for one view; answers an error message, or nullopt when it was handled.
    virtual std::optional<std::string> handleInput(std::uint64_t viewId, const std::string& action,
                                                   const nlohmann::json& value) = 0;
    // What the phone's system does (quick actions, now-playing controls, the keyboard's
    // return); answers an error message, or nullopt when it was handled.
    virtual std::optional<std::string> performSystemAction(const nlohmann::json& action) = 0;
    // PNG bytes of a custom-drawn view's current drawing, or nullopt when there is none.
    virtual std::optional<std::vector<std::uint8_t>> renderedPNG(std::uint64_t viewId) = 0;
    // The file the application offered for download under a request id, or nullopt. The page
    // names only the id; the application chose the file.
    virtual std::optional<std::filesystem::path> offeredFile(std::uint64_t) { return std::nullopt; }
};

}  // namespace sondrift::display
