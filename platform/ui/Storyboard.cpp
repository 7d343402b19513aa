/*
 * Maintains named registries of screen factories and segues, and builds screens from them. named
 * hands out one instance per name, made on first request and kept for the program's life.
 * registerScreen and registerSegue fill its maps, and segue tries a source-specific entry before
 * the any-screen one. instantiateViewController runs the factory and stamps the new controller
 * with its identifier and this storyboard; failures log a line and return null.
 */
#include "platform/ui/Storyboard.h"

#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"

namespace sondrift::ui {

Storyboard& Storyboard::named(const std::string& name) {
    // Boards are held by unique_ptr in a function-local static map, so a returned reference stays
    // valid while other names are added.
    static std::map<std::string, std::unique_ptr<Storyboard>> boards;
    auto& slot = boards[name];
    if (!slot) slot = std::make_unique<Storyboard>(name);
    return *slot;
}

void Storyboard::registerScreen(const std::string& identifier, Factory factory) {
    // An empty factory unregisters the identifier instead of storing a call that could not run.
    if (factory) {
        screens_[identifier] = std::move(factory);
    } else {
        screens_.erase(identifier);
    }
}

bool Storyboard::hasScreen(const std::string& identifier) const {
    return screens_.count(identifier) > 0;
}

void Storyboard::registerSegue(const std::string& identifier, const std::string& destination,
                               SegueKind kind, const std::string& sourceIdentifier,
                               std::function<void(StoryboardSegue&)> perform) {
    // Keyed by the pair (source, identifier), so one identifier can lead to different destinations
    // from different screens; registering the same pair again replaces it.
    segues_[{sourceIdentifier, identifier}] = Segue{destination, kind, std::move(perform)};
}

std::optional<Storyboard::Segue> Storyboard::segue(const std::string& sourceIdentifier,
                                                   const std::string& identifier) const {
    auto it = segues_.find({sourceIdentifier, identifier});
    // Falls back to the entry registered with an empty source, which serves every screen.
    if (it == segues_.end()) it = segues_.find({std::string(), identifier});
    if (it == segues_.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() {
    // With no initial screen set, logs the storyboard's name and returns null rather than looking
    // up an empty identifier.
    if (initial_.empty()) {
        core::logLine("Storyboard \"%s\" has no initial screen", name_.c_str());
        return nullptr;
    }
    return instantiateViewController(initial_);
}

std::shared_ptr<ViewController> Storyboard::instantiateViewController(
    const std::string& identifier) {
    core::assertMainThread("Storyboard::instantiateViewController");
    auto it = screens_.find(identifier);
    if (it == screens_.end()) {
        core::logLine("Storyboard \"%s\" has no screen with identifier '%s'", name_.c_str(),
                      identifier.c_str());
        return nullptr;
    }
    auto factory = it->second;  // the factory may register further screens
    auto controller = factory();
    if (!controller) {
        core::logLine("Storyboard \"%s\" could not make the screen '%s'", name_.c_str(),
                      identifier.c_str());
        return nullptr;
    }
    // Set after the factory returns, so a controller's constructor does not yet see its identifier
    // or storyboard.
    controller->storyboardIdentifier_ = identifier;
    // A plain pointer back to the board; for boards from named() it stays valid, since the static
    // map never destroys them.
    controller->storyboard_ = this;
    return controller;
}

void Storyboard::clear() {
    screens_.clear();
    segues_.clear();
    // The name and the board itself remain, so references from named() stay usable.
    initial_.clear();
}

}  // namespace sondrift::ui
