/*
 * Routes remote-control events by name: install registers a handler that turns a name into a
 * RemoteControlEvent and passes it on. When a player screen is on the root navigation stack, that
 * screen gets the event, and only while it is first responder. Otherwise the shared PlayerState's
 * player is driven directly. Track steps made here rebuild a temporary PlayerQueue from the shared
 * list and item, ignore shuffle and repeat, and open the new file on the shared player.
 */
#include "library/PlayerRemoteControl.h"

#include <system_error>

#include "app/ApplicationMain.h"
#include "library/PRPlayerViewController.h"
#include "library/PlayerQueue.h"
#include "library/PlayerState.h"
#include "platform/core/Log.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace sondrift::library {
namespace {

// The player screen on the window's navigation stack, if any.
PRPlayerViewController* playerScreenOnStack() {
    // When the root is not a navigation controller, no player screen counts as present.
    auto* navigation =
        dynamic_cast<ui::NavigationController*>(ui::Window::main().rootViewController());
    if (!navigation) return nullptr;
    // The first player screen from the bottom of the stack is answered.
    for (const auto& controller : navigation->viewControllers())
        if (auto* player = dynamic_cast<PRPlayerViewController*>(controller.get())) return player;
    return nullptr;
}

}  // namespace

std::optional<RemoteControlEvent> remoteControlEventNamed(const std::string& name) {
    if (name == "play") return RemoteControlEvent::Play;
    if (name == "pause") return RemoteControlEvent::Pause;
    if (name == "stop") return RemoteControlEvent::Stop;
    if (name == "togglePlayPause") return RemoteControlEvent::TogglePlayPause;
    if (name == "next") return RemoteControlEvent::NextTrack;
    if (name == "previous") return RemoteControlEvent::PreviousTrack;
    if (name == "beginSeekingForward") return RemoteControlEvent::BeginSeekingForward;
    if (name == "beginSeekingBackward") return RemoteControlEvent::BeginSeekingBackward;
    // Unknown names answer nothing, and the handler then ignores them.
    return std::nullopt;
}

void PlayerRemoteControl::install() {
    app::ApplicationMain::setRemoteControlHandler([](const std::string& name) {
        if (auto event = remoteControlEventNamed(name)) remoteControlReceivedWithEvent(*event);
    });
}

void PlayerRemoteControl::remoteControlReceivedWithEvent(RemoteControlEvent event) {
    if (auto* screen = playerScreenOnStack()) {
        // The screen answers while it is the first responder (on screen); otherwise the
        // delegate ignores the event while a player screen is on the stack.
        if (screen->isFirstResponder()) screen->remoteControlReceivedWithEvent(event);
        // A player screen that is on the stack but not first responder drops the event.
        return;
    }
    handleEvent(event);
}

void PlayerRemoteControl::handleEvent(RemoteControlEvent event) {
    const auto& player = PlayerState::shared().player();
    switch (event) {
        case RemoteControlEvent::Play:
            // Play and Pause act only when they change the player's state.
            if (player && !player->isPlaying()) player->play();
            break;
        case RemoteControlEvent::Pause:
            if (player && player->isPlaying()) player->pause();
            break;
        case RemoteControlEvent::Stop:
        // Stop and TogglePlayPause both toggle, just as the play button does.
        case RemoteControlEvent::TogglePlayPause:
            playButtonPressed();
            break;
        case RemoteControlEvent::NextTrack:
        // Starting to seek forward or backward steps a whole track.
        case RemoteControlEvent::BeginSeekingForward:
            nextButtonPressed();
            break;
        case RemoteControlEvent::PreviousTrack:
        case RemoteControlEvent::BeginSeekingBackward:
            prevButtonPressed();
            break;
    }
}

void PlayerRemoteControl::playButtonPressed() {
    const auto& player = PlayerState::shared().player();
    if (!player) return;
    if (player->isPlaying())
        player->pause();
    else
        player->play();
}

namespace {

// Moves the shared current item one step in queue order and opens it.
void step(bool forward) {
    auto& state = PlayerState::shared();
    // With no shared list there is nothing to step through.
    if (!state.mediaItems()) return;
    PlayerQueue queue;
    queue.setMediaItems(*state.mediaItems());
    queue.setMediaItem(state.mediaItem());
    // A current item that is not in the list leaves everything unchanged.
    if (!queue.hasQueue()) return;
    // At the last item forward answers the last item again, and at the first item previous answers
    // the first.
    auto item = forward ? queue.nextInQueueOrder() : queue.previous();
    state.setMediaItem(item);
    if (state.player()) state.player()->pause();
    // The step stores the new item in the shared state before its file opens.
    PlayerRemoteControl::openFileWithFilePathURL(item->filepath());
}

}  // namespace

void PlayerRemoteControl::prevButtonPressed() {
    step(false);
}

void PlayerRemoteControl::nextButtonPressed() {
    step(true);
}

void PlayerRemoteControl::openFileWithFilePathURL(const std::filesystem::path& path) {
    auto& state = PlayerState::shared();
    const auto& player = state.player();
    if (!player) return;
    // Pausing first stops the previous file at once, whatever the open's outcome.
    player->pause();
    std::error_code error;
    // This reason is kept when the path is not a regular file, because open is not called then;
    // the error_code overload reports failure instead of throwing.
    std::string reason = "no file at that path";
    std::shared_ptr<media::AudioFile> file;
    if (std::filesystem::is_regular_file(path, error)) file = media::AudioFile::open(path, &reason);
    // The player drops what it played before, so a file that cannot play never sounds the
    // previous one under its name.
    if (!file || !player->setAudioFile(file, &reason)) {
        // Both the shared state and the player drop their file, and the reason goes to the log.
        state.setAudioFile(nullptr);
        player->setAudioFile(nullptr);
        core::logLine("The player cannot open %s: %s", path.c_str(), reason.c_str());
        return;
    }
    // On success the file is stored in the shared state and plays at once.
    state.setAudioFile(file);
    player->play();
}

}  // namespace sondrift::library
