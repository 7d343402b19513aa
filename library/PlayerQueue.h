#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/File.h"

namespace sondrift::library {

// What the player repeats when a track ends. The values are the player's stored mode numbers.
enum class RepeatMode : std::int64_t { Off = 0, One = 1, Queue = 2 };

// The player's play order. The values are the player's stored mode numbers (1 is queue order).
enum class ShuffleMode : std::int64_t { Shuffle = 0, InOrder = 1 };

// What the player does when its file has played to the end (after the file player has paused
// itself and moved back to frame 0).
enum class EndOfTrack {
    Restart,      // seek to frame 0 and play: the same track again
    Stop,         // seek to frame 0 and stay paused; the play/pause button shows paused
    ChangeTrack,  // open mediaItem(), which the queue has already made current
    Next,         // do what the next button does (next())
};

// The player's queue rules, with no screen and no audio: the saved files in the library's order
// (newest first), the current item, the repeat and shuffle modes, which arrows show, where
// previous and next lead and what the end of a track does.
//
// The current item is found in the queue by identity, as the library hands over its own records.
// An empty queue, a missing current item or a current item that is not in the queue all count as
// no queue: the arrows hide, previous and next lead nowhere and nothing is drawn at random.
//
// The shuffle draw picks any other item uniformly; it needs two items or more. With one item the
// queue order rules apply instead.
//
// Main thread only.
class PlayerQueue {
  public:
    using FileList = std::vector<std::shared_ptr<kit::File>>;
    // Answers a uniform random integer in [0, upperBound); upperBound is at least 2.
    using RandomSource = std::function<std::uint32_t(std::uint32_t upperBound)>;

    // The modes a freshly loaded player starts with: repeat off, queue order.
    explicit PlayerQueue(RandomSource random = {});

    // Replaces the random source (an empty one draws from the default engine).
    void setRandomSource(RandomSource random);

    void setMediaItems(FileList items) { mediaItems_ = std::move(items); }
    const FileList& mediaItems() const { return mediaItems_; }
    void setMediaItem(std::shared_ptr<kit::File> item) { mediaItem_ = std::move(item); }
    const std::shared_ptr<kit::File>& mediaItem() const { return mediaItem_; }

    // The index of the current item in the queue; nothing when there is no queue.
    std::optional<std::size_t> currentIndex() const;
    bool hasQueue() const { return currentIndex().has_value(); }

    // The arrows: the previous one hides at the first item, the next one at the last; both hide
    // with a single file or no queue.
    bool showsPrevious() const;
    bool showsNext() const;

    RepeatMode repeatMode() const { return repeatMode_; }
    void setRepeatMode(RepeatMode mode) { repeatMode_ = mode; }
    // The repeat button's tap: off, then the queue, then the current track, then off again.
    // Answers the new mode.
    RepeatMode cycleRepeatMode();
    // The repeat button's image for the current mode: "Loop", "Loop-on" or "Loop-one".
    std::string repeatImageName() const;

    ShuffleMode shuffleMode() const { return shuffleMode_; }
    void setShuffleMode(ShuffleMode mode) { shuffleMode_ = mode; }

    // The previous button: one item back in queue order; at the first item the first item again.
    // Makes the answer current; nothing (and no change) when there is no queue.
    std::shared_ptr<kit::File> previous();
    // The next button: a random other item when shuffling over two items or more, otherwise one
    // item on in queue order (at the last item the last item again). Makes the answer current;
    // nothing (and no change) when there is no queue.
    std::shared_ptr<kit::File> next();
    // Next in queue order whatever the modes (the lock screen's controls while no player screen
    // is shown).
    std::shared_ptr<kit::File> nextInQueueOrder();

    // Decides what happens when the current track has played to the end. For ChangeTrack the
    // new item is already current.
    EndOfTrack endOfTrack();

  private:
    // Whether a random draw can choose an item other than the current one.
    bool canShuffle() const;
    // An index other than the current one, drawn uniformly. Only when canShuffle().
    std::size_t drawOtherIndex();
    std::shared_ptr<kit::File> moveTo(std::size_t index);

    FileList mediaItems_;
    std::shared_ptr<kit::File> mediaItem_;
    RepeatMode repeatMode_ = RepeatMode::Off;
    ShuffleMode shuffleMode_ = ShuffleMode::InOrder;
    RandomSource random_;
};

}  // namespace sondrift::library
