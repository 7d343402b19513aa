#pragma once

// AppContext: what the application's folders share, made once by the start-up file (main.cpp)
// and handed to each folder's registerScreens(context), which hands it to the screens it
// registers. In place of reaching for process-wide objects, a screen asks its context: the
// main loop and its clock, the user defaults, the mixer and the microphone, the audio session,
// the music library, the history store and the track counts, analytics, the rating prompt, and
// the window and the application (the phone's system).
//
//   void registerScreens(const app::AppContextPtr& context) {
//       app::MainStoryboard::registerScreen<BeatViewController>("BeatViewController", context);
//   }
//   context_->analytics().screen(kScreenName);
//   context_->defaults().setInteger(kBeatsFoundKey, count);
//
// The context also carries what the folders offer one another, one object of each type
// (slot<T>()): a feature's entry, through which the others open its screen (kit/entry/…),
// filled by that feature's registerScreens; and what the shell opens of the features in its
// own terms (ShellRoutes), which the start-up file wires to the entries.
//
//   context->slot<kit::AudioEditorEntry>().open = [](...) { ... };      // the feature, at start
//   auto& editor = context_->slot<kit::AudioEditorEntry>();              // another feature
//   if (editor.open) push(editor.open(url, name));
//
// Main thread only (each service says which of its own calls other threads may make).

#include <functional>
#include <map>
#include <memory>
#include <typeindex>

namespace sondrift::core {
class EventLoop;
class UserDefaults;
}  // namespace sondrift::core
namespace sondrift::media {
class AudioSession;
class Microphone;
class MusicLibrary;
class OutputMixer;
}  // namespace sondrift::media
namespace sondrift::services {
class Analytics;
class ManagedObjectContext;
class RatingPrompt;
class TrackCountStore;
}  // namespace sondrift::services
namespace sondrift::ui {
class Application;
class Window;
}  // namespace sondrift::ui

namespace sondrift::app {

class AppContext;
using AppContextPtr = std::shared_ptr<AppContext>;

class AppContext {
  public:
    // Where each service comes from. The start-up file hands the process's own objects
    // (processServices()); each is asked for when it is used, so an object the process
    // replaces (the user defaults read again) is the one a screen reaches.
    struct Services {
        std::function<core::EventLoop&()> loop;
        std::function<core::UserDefaults&()> defaults;
        std::function<media::OutputMixer&()> mixer;
        std::function<media::Microphone&()> microphone;
        std::function<media::AudioSession&()> audioSession;
        std::function<media::MusicLibrary&()> musicLibrary;
        std::function<services::Analytics&()> analytics;
        std::function<services::RatingPrompt&()> ratingPrompt;
        // The history store's context (main thread); null while no store can be opened.
        std::function<std::shared_ptr<services::ManagedObjectContext>()> historyStore;
        std::function<std::shared_ptr<services::TrackCountStore>()> trackCounts;
        std::function<ui::Window&()> window;
        std::function<ui::Application&()> application;
    };
    // The process's own services: the main loop, the standard user defaults, the one mixer,
    // microphone, audio session and music library, the stores, analytics, the rating prompt,
    // the main window and the application.
    static Services processServices();

    static AppContextPtr make(Services services);
    explicit AppContext(Services services) : services_(std::move(services)) {}
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    core::EventLoop& loop() const { return services_.loop(); }
    core::UserDefaults& defaults() const { return services_.defaults(); }
    media::OutputMixer& mixer() const { return services_.mixer(); }
    media::Microphone& microphone() const { return services_.microphone(); }
    media::AudioSession& audioSession() const { return services_.audioSession(); }
    media::MusicLibrary& musicLibrary() const { return services_.musicLibrary(); }
    services::Analytics& analytics() const { return services_.analytics(); }
    services::RatingPrompt& ratingPrompt() const { return services_.ratingPrompt(); }
    std::shared_ptr<services::ManagedObjectContext> historyStore() const {
        return services_.historyStore();
    }
    std::shared_ptr<services::TrackCountStore> trackCounts() const {
        return services_.trackCounts();
    }
    ui::Window& window() const { return services_.window(); }
    ui::Application& application() const { return services_.application(); }

    // The context's one object of the type, made (default-constructed) on first use: a
    // feature's entry, or the shell's routes. Lives as long as the context.
    template <class T>
    T& slot() {
        auto& held = slots_[std::type_index(typeid(T))];
        if (!held) held = std::make_shared<T>();
        return *std::static_pointer_cast<T>(held);
    }

  private:
    Services services_;
    std::map<std::type_index, std::shared_ptr<void>> slots_;
};

}  // namespace sondrift::app
