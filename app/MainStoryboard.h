#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <typeindex>

#include "platform/ui/Storyboard.h"

namespace sondrift::app {

// The storyboard "Main": the application's screens by identifier and the segues between
// them. A screen that is not registered (not built yet) is absent: asking for it logs a line
// and changes nothing. Main thread only.
class MainStoryboard {
  public:
    static constexpr const char* kName = "Main";
    static ui::Storyboard& storyboard();

    // Registers every screen and segue the application has (again after reset()).
    static void registerAll();
    // Forgets every registration (tests).
    static void reset();

    // Registers a screen and remembers its exact class, which the quick actions compare the
    // top screen's class with.
    template <class T>
    static void registerScreen(const std::string& identifier) {
        storyboard().registerScreen<T>(identifier);
        rememberType(identifier, typeid(T));
    }
    static std::optional<std::type_index> screenType(const std::string& identifier);

    // What other screens hand to a screen when they open it. The screens of later features
    // register the setters that apply to them; a screen without one is opened as it is.
    struct ScreenHooks {
        // Song recognition: start listening at once when it comes on screen, or now.
        std::function<void(ui::ViewController&, bool)> setAutoStart;
        std::function<void(ui::ViewController&)> start;
        // The audio editor: the address of the audio to edit.
        std::function<void(ui::ViewController&, const std::string&)> setAudioURL;
        // A tracked screen: the analytics name its opener gives it.
        std::function<void(ui::ViewController&, const std::string&)> setScreenName;
        // The player: opened from the menu's tab rather than from the library.
        std::function<void(ui::ViewController&, bool)> setCameFromDraggableWidget;
        // The web page screen: which of the product's pages to show.
        std::function<void(ui::ViewController&, int)> setSelectedIndex;
    };
    static void setHooks(const std::string& identifier, ScreenHooks hooks);
    static const ScreenHooks* hooks(const std::string& identifier);

    // The player screen that the library has opened and keeps for the whole process, if any.
    static void setSharedPlayerScreen(
        std::function<std::shared_ptr<ui::ViewController>()> provider);
    static std::shared_ptr<ui::ViewController> sharedPlayerScreen();

  private:
    static void rememberType(const std::string& identifier, std::type_index type);
};

}  // namespace sondrift::app
