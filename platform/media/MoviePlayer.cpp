/*
 * Plays a movie file on the main thread by pairing an AudioPlayer for its sound with a
 * VideoFrameReader for its pictures. Time comes from one of two clocks: the sound's own position
 * while the sound covers the current time (soundIsClock_), otherwise a wall clock kept as
 * clockBase_ plus the time since clockStartedAt_. moveTo switches between them, and tick, run by a
 * repeating timer while playing, hands over when the pictures reach or leave the sound. Pictures
 * are decoded one at a time on a serial queue and handed back through the main queue, tagged with
 * generation_ so that frames of an earlier file are dropped. setContentURL resets the sound,
 * reader, timers and clock; prepareToPlay must run (play calls it) before anything sounds.
 */
#include "platform/media/MoviePlayer.h"

#include <algorithm>
#include <cmath>

#include "platform/core/DispatchQueue.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/media/AssetDuration.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioPlayer.h"

namespace sondrift::media {

MoviePlayer::MoviePlayer() : queue_(core::DispatchQueue::makeSerial("MovieFrameQueue")) {}

MoviePlayer::~MoviePlayer() {
    timer_.reset();
    soundTimer_.reset();
    if (audio_) audio_->stop();
}

std::shared_ptr<MoviePlayer> MoviePlayer::create() {
    return std::shared_ptr<MoviePlayer>(new MoviePlayer());
}

void MoviePlayer::setContentURL(const std::filesystem::path& path) {
    core::assertMainThread("MoviePlayer::setContentURL");
    timer_.reset();
    soundTimer_.reset();
    soundSeenAt_.reset();
    if (audio_) audio_->stop();
    audio_.reset();
    reader_.reset();
    // Bumping the generation makes any frame still being decoded for the old file be ignored when
    // it arrives, and frameInFlight_ is cleared so the new file can ask for one at once.
    ++generation_;
    frameInFlight_ = false;
    frameWanted_.reset();
    path_ = path;
    prepared_ = false;
    duration_ = 0;
    soundLead_ = 0;
    soundEnd_.reset();
    soundIsClock_ = false;
    clockBase_ = 0;
    clockStartedAt_.reset();
    if (state_ != PlaybackState::Stopped) setState(PlaybackState::Stopped);
}

void MoviePlayer::prepareToPlay() {
    core::assertMainThread("MoviePlayer::prepareToPlay");
    if (prepared_ || path_.empty()) return;
    prepared_ = true;
    duration_ = AssetDuration::seconds(path_);
    std::string error;
    audio_ = AudioPlayer::initWithContentsOfPath(path_, &error);
    if (audio_) {
        MediaInfo info;
        // The sound covers movie time from soundLeadSeconds onward; a non-finite value leaves the
        // lead at zero.
        if (probeMedia(path_, info) && std::isfinite(info.soundLeadSeconds))
            soundLead_ = info.soundLeadSeconds;
        // The movie's length counts from its first sound or picture; the sound before the
        // first picture is not played.
        if (soundLead_ < 0) duration_ = std::max(0.0, duration_ + soundLead_);
        setRepeatMode(repeat_);
        std::weak_ptr<MoviePlayer> weak = weak_from_this();
        // Weak capture: the sound's callback does not keep the player alive.
        audio_->onFinish = [weak](bool) {
            if (auto self = weak.lock()) self->soundDidFinish();
        };
        audio_->prepareToPlay();
        moveTo(0);
    }
    reader_ = std::shared_ptr<VideoFrameReader>(VideoFrameReader::open(path_, &error));
    if (!reader_) core::logLine("The movie %s shows no picture: %s", path_.c_str(), error.c_str());
    std::weak_ptr<MoviePlayer> weak = weak_from_this();
    core::MainQueue::async([weak] {
        if (auto self = weak.lock(); self && self->onDurationAvailable) self->onDurationAvailable();
    });
    requestFrame(0);
    if (autoplay_) play();
}

void MoviePlayer::setRepeatMode(RepeatMode mode) {
    repeat_ = mode;
    // The sound loops forever by itself only without a lead; with one, soundDidFinish restarts the
    // movie from its own start.
    if (audio_) audio_->setNumberOfLoops(mode == RepeatMode::One && soundLead_ == 0 ? -1 : 0);
}

void MoviePlayer::setFrameSize(int width, int height) {
    if (width > 0 && height > 0) {
        frameWidth_ = width;
        frameHeight_ = height;
    }
}

double MoviePlayer::clockPosition() const {
    double position = clockBase_;
    if (clockStartedAt_) position += core::MainQueue::now() - *clockStartedAt_;
    if (duration_ > 0 && position >= duration_) {
        // Example: with repeat One and an 8 s movie, 10 s on the clock reads as 2 s; without
        // repeat it stays at 8 s.
        position = repeat_ == RepeatMode::One ? std::fmod(position, duration_) : duration_;
    }
    return position;
}

double MoviePlayer::currentPlaybackTime() const {
    if (audio_ && soundIsClock_) {
        const double position = audio_->currentTime() + soundLead_;
        if (soundLead_ == 0) return position;
        // With a lead, the sound's position is shifted into movie time and kept within 0 …
        // duration.
        return std::clamp(position, 0.0, std::max(duration_, 0.0));
    }
    return clockPosition();
}

bool MoviePlayer::soundCovers(double seconds) const {
    if (!audio_) return false;
    if (soundLead_ == 0) return true;
    const double end = soundEnd_ ? *soundEnd_ : soundLead_ + audio_->duration();
    // Example: a 2 s lead and a 5 s sound cover 2 s up to just under 7 s; the millisecond margin
    // keeps the sound from being restarted right at its end.
    return seconds >= soundLead_ && seconds < end - 1e-3;
}

void MoviePlayer::moveTo(double seconds) {
    const bool running = state_ == PlaybackState::Playing;
    soundTimer_.reset();
    soundSeenAt_.reset();
    if (soundCovers(seconds)) {
        soundIsClock_ = true;
        clockStartedAt_.reset();
        audio_->setCurrentTime(seconds - soundLead_);
        if (running) audio_->play();
    } else {
        if (audio_) audio_->pause();
        soundIsClock_ = false;
        clockBase_ = seconds;
        clockStartedAt_.reset();
        // Outside the sound, a running movie goes on by the wall clock; a paused one only records
        // the position.
        if (running) startClock();
    }
}

// Runs the clock from where it stands; a sound that starts later starts on time.
void MoviePlayer::startClock() {
    clockStartedAt_ = core::MainQueue::now();
    soundTimer_.reset();
    if (!audio_ || soundIsClock_ || !(clockBase_ < soundLead_)) return;
    std::weak_ptr<MoviePlayer> weak = weak_from_this();
    // Example: a 2 s lead with the clock at 0.5 s fires after 1.5 s, when moveTo finds that the
    // sound covers the clock's position and hands over to it.
    soundTimer_ = core::Timer::scheduled(soundLead_ - clockBase_, core::Timer::Repeat::Once,
                                         [weak](core::Timer&) {
                                             if (auto self = weak.lock())
                                                 self->moveTo(self->clockPosition());
                                         });
}

// The sound reached its end. Without a lead it ends the movie (or loops by itself); with one
// the pictures may go on without sound, and the movie repeats from its own start.
void MoviePlayer::soundDidFinish() {
    if (soundLead_ != 0 && audio_) {
        if (!soundIsClock_) return;  // sent before the clock took over
        // The sound has rewound itself by now; it ended where it was last seen playing, and
        // has been silent since (its stated length may be the whole movie's).
        double end = soundLead_ + audio_->duration();
        if (soundSeenAt_) {
            // Example: last seen at 4.2 s, 0.3 s ago, gives an end of 4.5 s, kept in soundEnd_ so
            // that soundCovers no longer claims the silent rest.
            end = soundSeenPosition_ + (core::MainQueue::now() - *soundSeenAt_);
            soundEnd_ = end;
        }
        // The sound ended before the pictures: the wall clock carries on from its end.
        if (duration_ > 0 && end < duration_ - 1e-3) {
            soundIsClock_ = false;
            clockBase_ = std::max(end, 0.0);
            if (state_ == PlaybackState::Playing) startClock();
            return;
        }
        if (repeat_ == RepeatMode::One && state_ == PlaybackState::Playing) {
            moveTo(0);
            requestFrame(0);
            return;
        }
        // Rewound, as a sound that ends rewinds itself: the next play starts at the start.
        timer_.reset();
        setState(PlaybackState::Stopped);
        moveTo(0);
        return;
    }
    timer_.reset();
    setState(PlaybackState::Stopped);
}

void MoviePlayer::setCurrentPlaybackTime(double seconds) {
    core::assertMainThread("MoviePlayer::setCurrentPlaybackTime");
    // Negative and NaN times both become 0, since the comparison fails for NaN.
    if (!(seconds > 0)) seconds = 0;
    if (duration_ > 0) seconds = std::min(seconds, duration_);
    if (audio_) {
        moveTo(seconds);
    } else {
        clockBase_ = seconds;
        // A running clock restarts its count from now, so the new base is not added to time
        // already elapsed.
        if (clockStartedAt_) clockStartedAt_ = core::MainQueue::now();
    }
    requestFrame(seconds);
}

void MoviePlayer::play() {
    core::assertMainThread("MoviePlayer::play");
    if (!prepared_) prepareToPlay();
    // Nothing plays without a path, and a second play while playing does nothing.
    if (!prepared_ || state_ == PlaybackState::Playing) return;
    // A movie that ran to its end starts again from the beginning.
    if (duration_ > 0 && currentPlaybackTime() >= duration_ - 1e-3) setCurrentPlaybackTime(0);
    if (audio_ && soundIsClock_) {
        audio_->play();
    } else {
        startClock();
    }
    std::weak_ptr<MoviePlayer> weak = weak_from_this();
    timer_ = core::Timer::scheduled(kFrameInterval, core::Timer::Repeat::Repeating,
                                    [weak](core::Timer&) {
                                        if (auto self = weak.lock()) self->tick();
                                    });
    setState(PlaybackState::Playing);
}

void MoviePlayer::pause() {
    core::assertMainThread("MoviePlayer::pause");
    timer_.reset();
    soundTimer_.reset();
    soundSeenAt_.reset();
    if (audio_) audio_->pause();
    if (clockStartedAt_) {
        // The elapsed time is folded into clockBase_ so a later start continues from here.
        clockBase_ = clockPosition();
        clockStartedAt_.reset();
    }
    if (state_ == PlaybackState::Playing) setState(PlaybackState::Paused);
}

void MoviePlayer::stop() {
    pause();
    setCurrentPlaybackTime(0);
    if (state_ != PlaybackState::Stopped) setState(PlaybackState::Stopped);
}

void MoviePlayer::tick() {
    const double position = currentPlaybackTime();
    if (soundIsClock_ && audio_ && audio_->isPlaying()) {
        // The last moment the sound was seen playing, which soundDidFinish uses to find where it
        // really ended.
        soundSeenPosition_ = position;
        soundSeenAt_ = core::MainQueue::now();
    }
    if (!soundIsClock_) {
        // A silent movie without repeat stops at its end, as its sound would.
        if (repeat_ == RepeatMode::None && duration_ > 0 && position >= duration_) {
            pause();
            setState(PlaybackState::Stopped);
        } else if (soundCovers(position) ||
                   (audio_ && clockStartedAt_ && duration_ > 0 &&
                    clockBase_ + core::MainQueue::now() - *clockStartedAt_ >= duration_)) {
            // The pictures reached the sound, or came round to their start again.
            moveTo(position);
        }
    }
    requestFrame(position);
}

void MoviePlayer::setState(PlaybackState state) {
    if (state == state_) return;
    state_ = state;
    std::weak_ptr<MoviePlayer> weak = weak_from_this();
    // Observers hear of the change later on the main queue, never inside the call that made it.
    core::MainQueue::async([weak] {
        if (auto self = weak.lock(); self && self->onPlaybackStateChanged)
            self->onPlaybackStateChanged();
    });
}

// One picture is decoded at a time; asks that come meanwhile keep only the newest time, so
// a slow decoder drops pictures instead of falling behind.
void MoviePlayer::requestFrame(double seconds) {
    if (!reader_) return;
    if (frameInFlight_) {
        // Only the newest asked time is kept; deliverFrame asks for it once the current decode is
        // back.
        frameWanted_ = seconds;
        return;
    }
    frameInFlight_ = true;
    frameWanted_.reset();
    std::weak_ptr<MoviePlayer> weak = weak_from_this();
    auto reader = reader_;
    // Size and generation are copied now, so the queue's job does not read the player's fields.
    const int width = frameWidth_, height = frameHeight_;
    const std::uint64_t generation = generation_;
    queue_->async([weak, reader, seconds, width, height, generation] {
        VideoFrame frame = reader->frameAt(seconds, width, height, FrameFit::AspectFit);
        core::MainQueue::async([weak, frame = std::move(frame), generation]() mutable {
            if (auto self = weak.lock()) self->deliverFrame(std::move(frame), generation);
        });
    });
}

void MoviePlayer::deliverFrame(VideoFrame frame, std::uint64_t generation) {
    // A frame of a replaced file is dropped without clearing frameInFlight_, which setContentURL
    // has already cleared.
    if (generation != generation_) return;
    frameInFlight_ = false;
    if (!frame.empty()) {
        ++framesShown_;
        if (onFrame) onFrame(frame);
    }
    if (frameWanted_) {
        const double next = *frameWanted_;
        requestFrame(next);
    }
}

}  // namespace sondrift::media
