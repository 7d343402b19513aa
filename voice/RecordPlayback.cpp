/*
 * Plays one file at a time and runs the repeating timer that moves the progress ring and decides
 * when the player area shows. play() tears down whatever played through halt(), opens a new player
 * reporting to the given delegate, and starts the timer. tick() follows the player's time until
 * the ring is full. finished() takes the delegate's end report and either restarts a loop or hides
 * the player area. halt() is the shared teardown for play(), stop() and the destructor.
 */
#include "voice/RecordPlayback.h"

#include <algorithm>
#include <string>

#include "platform/core/Log.h"

namespace sondrift::voice {

RecordPlayback::RecordPlayback(std::weak_ptr<media::AudioPlayerDelegate> delegate)
    : delegate_(std::move(delegate)) {}

RecordPlayback::~RecordPlayback() {
    halt();
}

void RecordPlayback::play(const std::filesystem::path& file) {
    halt();
    std::string error;
    player_ = media::AudioPlayer::initWithContentsOfPath(file, &error);
    if (player_) {
        player_->setDelegate(delegate_);
        player_->play();
    } else {
        core::logLine("%s cannot be played: %s", file.filename().c_str(), error.c_str());
    }
    startTimer();
}

void RecordPlayback::stop() {
    halt();
    showPlayer(false);
    setProgress(0);
}

void RecordPlayback::halt() {
    if (player_) {
        player_->stop();
        // The delegate is cleared so a player that was stopped here sends no late end report to
        // the screen.
        player_->setDelegate({});
        player_.reset();
    }
    timer_.reset();
}

void RecordPlayback::tick() {
    if (progress_ >= 1.0f) {
        timer_.reset();
        showPlayer(false);
        return;
    }
    if (player_ && player_->duration() > 0)
        setProgress(static_cast<float>(player_->currentTime() / player_->duration()));
}

void RecordPlayback::finished(media::AudioPlayer& player, bool successfully) {
    // Reports from a player that has since been replaced, or from an end that was not successful,
    // change nothing.
    if (&player != player_.get() || !successfully) return;
    if (loop_) {
        setProgress(0);
        player.setCurrentTime(0);
        player.play();
        // The ring may have reached its end a moment before the report and stopped the timer.
        if (!timer_) startTimer();
        return;
    }
    timer_.reset();
    showPlayer(false);
    if (onEnded) onEnded();
    // The ring is emptied only after onEnded has run.
    setProgress(0);
}

void RecordPlayback::startTimer() {
    timer_ = core::Timer::scheduled(kTimerSeconds, core::Timer::Repeat::Repeating,
                                    [this](core::Timer&) { tick(); });
    showPlayer(true);
}

void RecordPlayback::setProgress(float progress) {
    // Held as the ring holds it.
    progress_ = progress > 0.0f ? std::min(progress, 1.0f) : 0.0f;
    if (onProgress) onProgress(progress);
}

void RecordPlayback::showPlayer(bool shown) {
    if (onPlayerShown) onPlayerShown(shown);
}

}  // namespace sondrift::voice
