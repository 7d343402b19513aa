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
// The menu reaches the kept player screen through the storyboard (MainStoryboard::
// sharedPlayerScreen()), which library::registerScreens() points here. The player screen adds
// its opened audio file and its player here when it is built.
//
// Thread safety: main thread only.

#include <memory>
#include <vector>

#include "library/File.h"
#include "platform/ui/ViewController.h"

namespace sondrift::library {

class PlayerState {
  public:
    using FileList = std::vector<std::shared_ptr<File>>;

    static PlayerState& shared();

    const std::shared_ptr<FileList>& mediaItems() const { return mediaItems_; }
    void setMediaItems(std::shared_ptr<FileList> mediaItems) {
        mediaItems_ = std::move(mediaItems);
    }
    const std::shared_ptr<File>& mediaItem() const { return mediaItem_; }
    void setMediaItem(std::shared_ptr<File> mediaItem) { mediaItem_ = std::move(mediaItem); }
    const std::shared_ptr<ui::ViewController>& playerViewController() const {
        return playerViewController_;
    }
    void setPlayerViewController(std::shared_ptr<ui::ViewController> controller) {
        playerViewController_ = std::move(controller);
    }

    // Tests: forgets everything, as a new process would start.
    void reset();

  private:
    std::shared_ptr<FileList> mediaItems_;
    std::shared_ptr<File> mediaItem_;
    std::shared_ptr<ui::ViewController> playerViewController_;
};

}  // namespace sondrift::library
