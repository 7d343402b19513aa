/*
 * Plays one audio file through an AudioPlayer and reports to a weakly held delegate on the main
 * loop. The mixing thread hands each played block to played(), which copies it into a ring of
 * atomic floats and advances written_. A repeating timer runs only while playing and calls
 * report(), which copies the newest frames out of the ring and sends the position. setAudioFile
 * must come before play and seek, which do nothing without a player.
 */
#include "platform/media/FilePlayer.h"

#include <algorithm>
#include <cmath>

#include "platform/core/MainQueue.h"
#include "platform/media/OutputMixer.h"

namespace sondrift::media {

// The constructor is private, so every player has a shared owner from the start, as setAudioFile
// and report need for weak_from_this and shared_from_this.
std::shared_ptr<FilePlayer> FilePlayer::make(std::weak_ptr<FilePlayerDelegate> delegate) {
    std::shared_ptr<FilePlayer> player(new FilePlayer());
    player->delegate_ = std::move(delegate);
    for (int i = 0; i < kRingFrames * 2; ++i) player->ring_[i].store(0.0f);
    return player;
}

FilePlayer::~FilePlayer() {
    // The timer goes first, so no report runs while the player is torn down.
    reportTimer_.reset();
    // The audio player lets go of the mixer before the ring it writes into goes.
    releasePlayer();
}

void FilePlayer::releasePlayer() {
    if (!player_) return;
    // The finish callback is dropped before the pause, so the released player can no longer reach
    // didReachEnd.
    player_->onFinish = nullptr;
    player_->pause();
    player_.reset();
}

bool FilePlayer::setAudioFile(std::shared_ptr<AudioFile> file, std::string* error) {
    core::assertMainThread("FilePlayer::setAudioFile");
    // The old player and file go before the new one is tried, so any failure below leaves no file
    // and no player; written_ and reported_ restart at 0 for the new frames.
    stopReports();
    releasePlayer();
    file_.reset();
    written_.store(0);
    reported_ = 0;
    if (!file) {
        if (error) *error = "no file";
        return false;
    }
    std::string reason;
    auto player = AudioPlayer::initWithContentsOfPath(file->url(), &reason);
    if (!player) {
        if (error) *error = reason;
        return false;
    }
    player->setTap(this);
    player->setVolume(volume_);
    std::weak_ptr<FilePlayer> weak = weak_from_this();
    const AudioPlayer* raw = player.get();
    // The callback holds the FilePlayer weakly and compares raw with the current player, so a
    // finish from a player replaced by a later setAudioFile is ignored.
    player->onFinish = [weak, raw](bool) {
        auto self = weak.lock();
        if (self && self->player_.get() == raw) self->didReachEnd();
    };
    player_ = std::move(player);
    file_ = std::move(file);
    return true;
}

void FilePlayer::play() {
    core::assertMainThread("FilePlayer::play");
    if (!player_) return;
    player_->play();
    startReports();
}

void FilePlayer::pause() {
    core::assertMainThread("FilePlayer::pause");
    if (!player_) return;
    player_->pause();
    stopReports();
}

bool FilePlayer::isPlaying() const {
    return player_ && player_->isPlaying();
}

void FilePlayer::seekToFrame(std::int64_t frame) {
    core::assertMainThread("FilePlayer::seekToFrame");
    if (!player_ || !file_ || file_->sampleRate() <= 0) return;
    // Example: frame 100000 in a 48000-frame, 48 kHz file clamps to 48000 and seeks to 1.0 s.
    frame = std::clamp<std::int64_t>(frame, 0, std::max<std::int64_t>(0, file_->totalFrames()));
    player_->setCurrentTime(static_cast<double>(frame) / file_->sampleRate());
}

std::int64_t FilePlayer::frameIndex() const {
    if (!player_ || !file_) return 0;
    const auto frame = std::llround(player_->currentTime() * file_->sampleRate());
    return std::clamp<std::int64_t>(frame, 0, std::max<std::int64_t>(0, file_->totalFrames()));
}

void FilePlayer::setVolume(float volume) {
    if (!(volume > 0)) volume = 0;  // also NaN
    volume_ = std::min(volume, 1.0f);
    if (player_) player_->setVolume(volume_);
}

double FilePlayer::duration() const {
    if (file_ && file_->sampleRate() > 0) return file_->duration();
    return player_ ? player_->duration() : 0;
}

double FilePlayer::currentTime() const {
    if (!file_ || file_->sampleRate() <= 0) return 0;
    return static_cast<double>(frameIndex()) / file_->sampleRate();
}

// --- reports -----------------------------------------------------------------------------

void FilePlayer::played(const float* stereo, int frames, std::int64_t) {
    // Only this thread advances written_, so a relaxed load is enough; the release store below
    // publishes the slots to report's acquire load. Example: at 2047 with 3 frames fills frame
    // slots 2047, 0 and 1.
    std::uint64_t at = written_.load(std::memory_order_relaxed);
    for (int i = 0; i < frames; ++i, ++at) {
        const std::size_t slot = (at % kRingFrames) * 2;
        ring_[slot].store(stereo[2 * i], std::memory_order_relaxed);
        ring_[slot + 1].store(stereo[2 * i + 1], std::memory_order_relaxed);
    }
    written_.store(at, std::memory_order_release);
}

void FilePlayer::startReports() {
    if (reportTimer_) return;
    // A member timer: it cannot fire once the player is gone.
    reportTimer_ = core::Timer::scheduled(kReportInterval, core::Timer::Repeat::Repeating,
                                          [this](core::Timer&) { report(); });
}

void FilePlayer::stopReports() {
    reportTimer_.reset();
}

void FilePlayer::report() {
    // Keep the player alive through the delegate's calls, which may replace it.
    auto self = shared_from_this();
    auto delegate = delegate_.lock();
    if (!delegate || !player_) return;
    const std::uint64_t written = written_.load(std::memory_order_acquire);
    // An unchanged written_ means no new sound since the last report, so only the position goes
    // out.
    if (written != reported_) {
        reported_ = written;
        // The newest frames, at most kReportFrames, are copied: with written 5000, frames is 1024
        // and from 3976, reading frame slots 1928 to 2047, then 0 to 903.
        const int frames = static_cast<int>(std::min<std::uint64_t>(written, kReportFrames));
        const std::uint64_t from = written - static_cast<std::uint64_t>(frames);
        for (int i = 0; i < frames; ++i) {
            const std::size_t slot = ((from + static_cast<std::uint64_t>(i)) % kRingFrames) * 2;
            left_[static_cast<std::size_t>(i)] = ring_[slot].load(std::memory_order_relaxed);
            right_[static_cast<std::size_t>(i)] = ring_[slot + 1].load(std::memory_order_relaxed);
        }
        const float* channels[2] = {left_.data(), right_.data()};
        // The ring always holds stereo; a mono file reports the left copy alone.
        const int count = file_ && file_->channels() == 1 ? 1 : 2;
        delegate->playedAudio(*this, channels, frames, count);
        // The delegate may have released the player, for instance through setAudioFile; then no
        // position is reported.
        if (!player_) return;
    }
    delegate->updatedPosition(*this, frameIndex(), file_);
}

void FilePlayer::didReachEnd() {
    // The audio player has stopped sounding and moved back to the start.
    stopReports();
    auto self = shared_from_this();
    if (auto delegate = delegate_.lock()) delegate->reachedEndOfFile(*this);
}

}  // namespace sondrift::media
