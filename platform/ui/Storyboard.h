#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ViewController.h"

namespace sondrift::ui {

enum class SegueKind { Push, Modal, Custom };

// One segue being performed: handed to the source's prepareForSegue before it happens.
struct StoryboardSegue {
    std::string identifier;
    SegueKind kind = SegueKind::Push;
    ViewController* source = nullptr;
    std::shared_ptr<ViewController> destination;
};

// A storyboard as a registry: screen identifiers with the factories that make them, and
// segues (from a screen, or from any screen) to a destination identifier with their kind.
// The screens themselves lay out their views in code. A screen that is not registered is
// absent: asking for it logs a line and gives nothing. Main thread only.
class Storyboard {
  public:
    using Factory = std::function<std::shared_ptr<ViewController>()>;
    struct Segue {
        std::string destination;
        SegueKind kind = SegueKind::Push;
        // For custom segues: how to perform it (presented modally when empty).
        std::function<void(StoryboardSegue&)> perform;
    };

    // The storyboard of that name (made empty on first use).
    static Storyboard& named(const std::string& name);

    const std::string& name() const { return name_; }

    void registerScreen(const std::string& identifier, Factory factory);
    template <class T>
    void registerScreen(const std::string& identifier) {
        registerScreen(identifier, [] {
            return std::static_pointer_cast<ViewController>(std::make_shared<T>());
        });
    }
    bool hasScreen(const std::string& identifier) const;
    // A source identifier of "" makes the segue available from every screen.
    void registerSegue(const std::string& identifier, const std::string& destination,
                       SegueKind kind, const std::string& sourceIdentifier = {},
                       std::function<void(StoryboardSegue&)> perform = {});
    std::optional<Segue> segue(const std::string& sourceIdentifier,
                               const std::string& identifier) const;

    void setInitialScreen(const std::string& identifier) { initial_ = identifier; }
    std::shared_ptr<ViewController> instantiateInitialViewController();
    // A new screen, or null (with a log line) when the identifier is not registered.
    std::shared_ptr<ViewController> instantiateViewController(const std::string& identifier);
    template <class T>
    std::shared_ptr<T> instantiate(const std::string& identifier) {
        return std::dynamic_pointer_cast<T>(instantiateViewController(identifier));
    }

    // Forgets every screen and segue (tests).
    void clear();

    explicit Storyboard(std::string name) : name_(std::move(name)) {}

  private:
    std::string name_;
    std::string initial_;
    std::map<std::string, Factory> screens_;
    std::map<std::pair<std::string, std::string>, Segue> segues_;
};

}  // namespace sondrift::ui
