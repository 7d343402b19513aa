#pragma once

// PlayerState: the player's shared state, kept for the whole process: the queue (the saved-file
// library's own list, handed over when a file opens), the file now playing and the player
// screen the library opened first, which the menu's play tab shows again.
//
//   auto& state = library::PlayerState::shared();
//   state.setMediaItems(files_);                 // the library's own list object
//   state.setMediaItem(file);
//   if (!state.playerViewController()) state.setPlayerViewController(playerScreen);
//
// The player screen adds the opened audio file and the file player, so playback goes on when
// the screen is left.
//
// The menu's tab reaches the kept player screen through the player's entry
// (kit/entry/PlayerEntry.h), which library::registerScreens() fills.
//
// Thread safety: main thread only.

#include <memory>
#include <vector>

#include "kit/File.h"
#include "platform/media/AudioFile.h"
#include "platform/media/FilePlayer.h"
#include "platform/ui/ViewController.h"

namespace sondrift::library {

class PlayerState {
  public:
    using FileList = std::vector<std::shared_ptr<kit::File>>;

    static PlayerState& shared();

    const std::shared_ptr<FileList>& mediaItems() const { return mediaItems_; }
    void setMediaItems(std::shared_ptr<FileList> mediaItems) {
        mediaItems_ = std::move(mediaItems);
    }
    const std::shared_ptr<kit::File>& mediaItem() const { return mediaItem_; }
    void setMediaItem(std::shared_ptr<kit::File> mediaItem) { mediaItem_ = std::move(mediaItem); }
    const std::shared_ptr<ui::ViewController>& playerViewController() const {
        return playerViewController_;
    }
    void setPlayerViewController(std::shared_ptr<ui::ViewController> controller) {
        playerViewController_ = std::move(controller);
    }

    // The opened file of the current item, and the one file player (made by the player
    // screen when its view loads; the previous one stops when it is replaced).
    const std::shared_ptr<media::AudioFile>& audioFile() const { return audioFile_; }
    void setAudioFile(std::shared_ptr<media::AudioFile> file) { audioFile_ = std::move(file); }
    const std::shared_ptr<media::FilePlayer>& player() const { return player_; }
    void setPlayer(std::shared_ptr<media::FilePlayer> player) { player_ = std::move(player); }

    // Tests: forgets everything, as a new process would start.
    void reset();

  private:
    std::shared_ptr<FileList> mediaItems_;
    std::shared_ptr<kit::File> mediaItem_;
    std::shared_ptr<ui::ViewController> playerViewController_;
    std::shared_ptr<media::AudioFile> audioFile_;
    std::shared_ptr<media::FilePlayer> player_;
};

}  // namespace sondrift::library
