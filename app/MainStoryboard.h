#pragma once

#include <memory>
#include <optional>
#include <string>
#include <typeindex>

#include "app/AppContext.h"
#include "platform/ui/Storyboard.h"

namespace sondrift::app {

// The storyboard "Main": the application's screens by identifier and the segues between
// them. A screen that is not registered (not built yet) is absent: asking for it logs a line
// and changes nothing. Main thread only.
class MainStoryboard {
  public:
    static constexpr const char* kName = "Main";
    static ui::Storyboard& storyboard();

    // Registers the shell's screens and segues (again after reset()); the feature folders
    // register theirs with registerScreens(context).
    static void registerAll(const AppContextPtr& context);
    // Forgets every registration (tests).
    static void reset();

    // Registers a screen and remembers its exact class, which the quick actions compare the
    // top screen's class with.
    template <class T>
    static void registerScreen(const std::string& identifier) {
        storyboard().registerScreen<T>(identifier);
        rememberType(identifier, typeid(T));
    }
    // The same for a screen made with the application context.
    template <class T>
    static void registerScreen(const std::string& identifier, const AppContextPtr& context) {
        storyboard().registerScreen(identifier, [context] {
            return std::static_pointer_cast<ui::ViewController>(std::make_shared<T>(context));
        });
        rememberType(identifier, typeid(T));
    }
    static std::optional<std::type_index> screenType(const std::string& identifier);

  private:
    static void rememberType(const std::string& identifier, std::type_index type);
};

}  // namespace sondrift::app
