/*
 * Supplies the process's own services to AppContext and builds contexts. processServices fills
 * every Services slot with a lambda that reaches the platform's shared object each time it is
 * called rather than holding one. An accessor on the context therefore returns whichever object is
 * current at that moment.
 */
#include "app/AppContext.h"

#include "platform/core/EventLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Microphone.h"
#include "platform/media/MusicLibrary.h"
#include "platform/media/OutputMixer.h"
#include "platform/services/Analytics.h"
#include "platform/services/RatingPrompt.h"
#include "platform/services/SharedHistoryStore.h"
#include "platform/services/TrackCountStore.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace sondrift::app {

AppContext::Services AppContext::processServices() {
    Services services;
    services.loop = []() -> core::EventLoop& { return core::EventLoop::main(); };
    services.defaults = []() -> core::UserDefaults& { return core::UserDefaults::standard(); };
    services.mixer = []() -> media::OutputMixer& { return media::OutputMixer::shared(); };
    services.microphone = []() -> media::Microphone& { return media::Microphone::shared(); };
    services.audioSession = []() -> media::AudioSession& {
        return media::AudioSession::sharedInstance();
    };
    services.musicLibrary = []() -> media::MusicLibrary& { return media::MusicLibrary::shared(); };
    services.analytics = []() -> services::Analytics& { return services::Analytics::shared(); };
    services.ratingPrompt = []() -> services::RatingPrompt& {
        return services::RatingPrompt::shared();
    };
    // Unlike the reference-returning slots, the two store slots hand back shared pointers, and the
    // history store's may be null.
    services.historyStore = [] { return services::SharedHistoryStore::sharedContext(); };
    services.trackCounts = [] { return services::TrackCountStore::shared(); };
    services.window = []() -> ui::Window& { return ui::Window::main(); };
    services.application = []() -> ui::Application& { return ui::Application::shared(); };
    return services;
}

AppContextPtr AppContext::make(Services services) {
    // Copying an AppContext is deleted, so contexts are only ever shared through this pointer.
    return std::make_shared<AppContext>(std::move(services));
}

}  // namespace sondrift::app
