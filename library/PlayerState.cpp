/*
 * Makes one process-wide player state on first use, never destroys it, and lets reset clear every
 * field, pausing the player first.
 */
#include "library/PlayerState.h"

namespace sondrift::library {

PlayerState& PlayerState::shared() {
    static PlayerState* state = new PlayerState();
    return *state;
}

void PlayerState::reset() {
    mediaItems_.reset();
    mediaItem_.reset();
    playerViewController_.reset();
    audioFile_.reset();
    if (player_) player_->pause();
    player_.reset();
}

}  // namespace sondrift::library
