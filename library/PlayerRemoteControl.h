#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sondrift::library {

// The lock screen's and the headset's controls, by the phone's event subtypes.
enum class RemoteControlEvent {
    Play = 100,
    Pause = 101,
    Stop = 102,
    TogglePlayPause = 103,
    NextTrack = 104,
    PreviousTrack = 105,
    BeginSeekingBackward = 106,
    BeginSeekingForward = 108,
};

// The event of a system action's name ("play", "pause", "stop", "togglePlayPause", "next",
// "previous", "beginSeekingForward", "beginSeekingBackward"); nothing for any other name.
std::optional<RemoteControlEvent> remoteControlEventNamed(const std::string& name);

// Where remote-control events go, and the application delegate's own handling of them while
// no player screen is on the navigation stack: the shared player is driven directly, in queue
// order, without wrap-around and without touching the screen or the lock-screen information.
//
// Reception stays on for the whole process: the player screen takes the events while it is on
// screen, and leaving it hands them back here.
//
// Main thread only.
class PlayerRemoteControl {
  public:
    // Installs the router as the application's remote-control handler.
    static void install();

    // An event from the system: to the player screen when one is on screen; ignored while one
    // is on the navigation stack but not shown; otherwise handled below.
    static void remoteControlReceivedWithEvent(RemoteControlEvent event);

    // The delegate's own handling. Play only plays and pause only pauses (the page has a
    // button for each); stop and play/pause toggle.
    static void handleEvent(RemoteControlEvent event);
    static void playButtonPressed();
    static void prevButtonPressed();
    static void nextButtonPressed();
    // Pauses; opens the file and plays it from its start. A file that is missing or cannot
    // be read leaves the player paused with no file (nothing resumes under another title).
    static void openFileWithFilePathURL(const std::filesystem::path& path);
};

}  // namespace sondrift::library
