/*
 * Applies the queue rules around one index found by identity: currentIndex finds mediaItem_ in
 * mediaItems_, and the arrows, previous, next and endOfTrack all start from it. Every move goes
 * through moveTo, which makes the chosen item current. Shuffle draws come from random_, which
 * falls back to one shared engine for the whole process.
 */
#include "library/PlayerQueue.h"

#include <algorithm>
#include <random>

#include "platform/core/Log.h"

namespace sondrift::library {

namespace {

std::uint32_t drawUniform(std::uint32_t upperBound) {
    // Seeded once, on the first draw.
    static std::mt19937 engine{std::random_device{}()};
    // Draws from [0, upperBound - 1]; callers pass the queue size, at least 2.
    return std::uniform_int_distribution<std::uint32_t>(0, upperBound - 1)(engine);
}

}  // namespace

// An empty source is replaced with drawUniform, so random_ can always be called.
PlayerQueue::PlayerQueue(RandomSource random)
    : random_(random ? std::move(random) : RandomSource(drawUniform)) {}

void PlayerQueue::setRandomSource(RandomSource random) {
    random_ = random ? std::move(random) : RandomSource(drawUniform);
}

std::optional<std::size_t> PlayerQueue::currentIndex() const {
    if (!mediaItem_) return std::nullopt;
    // std::find compares the pointers, so only the very same record counts; a copy with equal
    // contents does not.
    auto found = std::find(mediaItems_.begin(), mediaItems_.end(), mediaItem_);
    if (found == mediaItems_.end()) return std::nullopt;
    return static_cast<std::size_t>(found - mediaItems_.begin());
}

bool PlayerQueue::showsPrevious() const {
    auto index = currentIndex();
    return index && *index > 0;
}

bool PlayerQueue::showsNext() const {
    auto index = currentIndex();
    // With 3 items, index 2 gives 3 < 3, false, so next hides at the last item.
    return index && *index + 1 < mediaItems_.size();
}

RepeatMode PlayerQueue::cycleRepeatMode() {
    switch (repeatMode_) {
        case RepeatMode::Off:
            repeatMode_ = RepeatMode::Queue;
            break;
        case RepeatMode::Queue:
            repeatMode_ = RepeatMode::One;
            break;
        default:
            repeatMode_ = RepeatMode::Off;
            break;
    }
    return repeatMode_;
}

std::string PlayerQueue::repeatImageName() const {
    switch (repeatMode_) {
        case RepeatMode::Queue:
            return "Loop-on";
        case RepeatMode::One:
            return "Loop-one";
        default:
            return "Loop";
    }
}

std::shared_ptr<kit::File> PlayerQueue::previous() {
    auto index = currentIndex();
    if (!index) return nullptr;
    // At index 0 the first item stays current.
    return moveTo(*index > 0 ? *index - 1 : *index);
}

std::shared_ptr<kit::File> PlayerQueue::next() {
    if (shuffleMode_ == ShuffleMode::Shuffle && canShuffle()) return moveTo(drawOtherIndex());
    return nextInQueueOrder();
}

std::shared_ptr<kit::File> PlayerQueue::nextInQueueOrder() {
    auto index = currentIndex();
    if (!index) return nullptr;
    // At the last index the last item stays current.
    return moveTo(*index + 1 < mediaItems_.size() ? *index + 1 : *index);
}

EndOfTrack PlayerQueue::endOfTrack() {
    if (shuffleMode_ == ShuffleMode::Shuffle && canShuffle()) {
        moveTo(drawOtherIndex());
        return EndOfTrack::ChangeTrack;
    }
    // Queue order, and shuffling with nothing else to draw.
    switch (repeatMode_) {
        case RepeatMode::One:
            return EndOfTrack::Restart;
        case RepeatMode::Queue: {
            auto index = currentIndex();
            // Only the last item wraps: with 4 items, index 3 moves to 0 and answers ChangeTrack;
            // any earlier index answers Next.
            if (index && *index + 1 == mediaItems_.size()) {
                moveTo(0);
                return EndOfTrack::ChangeTrack;
            }
            // With no queue the next button only pauses.
            return EndOfTrack::Next;
        }
        default:
            return EndOfTrack::Stop;
    }
}

bool PlayerQueue::canShuffle() const {
    return hasQueue() && mediaItems_.size() >= 2;
}

std::size_t PlayerQueue::drawOtherIndex() {
    // canShuffle has already checked hasQueue, so the index is present.
    const std::size_t current = *currentIndex();
    const auto count = static_cast<std::uint32_t>(mediaItems_.size());
    for (;;) {
        // % count keeps any answer inside the queue; the loop draws again while the result is the
        // current index, and with two or more items another index exists.
        const std::size_t drawn = random_(count) % count;
        core::logLine("%ld %ld", static_cast<long>(drawn), static_cast<long>(current));
        if (drawn != current) return drawn;
    }
}

std::shared_ptr<kit::File> PlayerQueue::moveTo(std::size_t index) {
    // index must be inside the queue; every caller passes one derived from its size.
    mediaItem_ = mediaItems_[index];
    return mediaItem_;
}

}  // namespace sondrift::library
