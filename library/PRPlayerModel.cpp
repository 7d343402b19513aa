/*
 * Carries the player's logic over the process-wide PlayerState: the list, current item, opened
 * audio file and file player live there, while this model keeps its own queue rules, volume steps,
 * a State and a counter of opened tracks. Queue questions first copy the shared list and item into
 * queue_ through syncQueue. open pauses, bumps the counter, cancels any overview read, opens and
 * stores the file, starts a background overview read and hands the file to the player. The read's
 * answer sets Ready and calls onReady only if the counter and the shared file still match;
 * closeTrack and every failed open leave the model Empty.
 */
#include "library/PRPlayerModel.h"

#include <system_error>

#include "library/PlayerState.h"
#include "library/SoundFileProblem.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Log.h"
#include "platform/media/AssetDuration.h"

namespace sondrift::library {
namespace fs = std::filesystem;

PRPlayerModel::PRPlayerModel() {
    queue_.setRepeatMode(RepeatMode::Off);
    queue_.setShuffleMode(ShuffleMode::InOrder);
}

// ------------------------------------------------------------------------------------------
// Hand-over and the queue

void PRPlayerModel::setMediaItems(std::shared_ptr<FileList> mediaItems) {
    auto& state = PlayerState::shared();
    // Shared pointers compare by identity, so handing over the very same object again leaves the
    // shared state untouched.
    if (state.mediaItems() != mediaItems) state.setMediaItems(std::move(mediaItems));
}

void PRPlayerModel::setMediaItem(std::shared_ptr<kit::File> mediaItem) {
    auto& state = PlayerState::shared();
    if (state.mediaItem() != mediaItem) state.setMediaItem(std::move(mediaItem));
}

const std::shared_ptr<kit::File>& PRPlayerModel::mediaItem() {
    return PlayerState::shared().mediaItem();
}

void PRPlayerModel::syncQueue() {
    const auto& state = PlayerState::shared();
    // A null shared list becomes an empty queue, so the queue rules still answer; queue_ gets a
    // fresh copy on each call.
    queue_.setMediaItems(state.mediaItems() ? *state.mediaItems() : FileList{});
    queue_.setMediaItem(state.mediaItem());
}

bool PRPlayerModel::showsPrevious() {
    // Syncing first makes the answer follow any hand-over made since the last call.
    syncQueue();
    return queue_.showsPrevious();
}

bool PRPlayerModel::showsNext() {
    syncQueue();
    return queue_.showsNext();
}

// ------------------------------------------------------------------------------------------
// The shared file player

void PRPlayerModel::makePlayer(const std::shared_ptr<media::FilePlayerDelegate>& delegate) {
    // One shared player: a new screen's replaces the one before, which stops.
    auto& state = PlayerState::shared();
    // The old player is paused before it is replaced, so it does not keep sounding.
    if (state.player()) state.player()->pause();
    state.setPlayer(media::FilePlayer::make(delegate));
    // The new player holds no file yet, so nothing can play.
    state_ = State::Empty;
}

void PRPlayerModel::adoptPlayer(const std::shared_ptr<media::FilePlayerDelegate>& delegate) {
    const auto& state = PlayerState::shared();
    const auto& player = state.player();
    // The screen's reports come back to it, whichever screen made the player.
    if (player) player->setDelegate(delegate);
    const auto& file = state.audioFile();
    // Ready only when the shared file is the very object the player holds; after a failed open the
    // shared file is null, so the state is Empty.
    state_ = file && player && player->audioFile() == file ? State::Ready : State::Empty;
}

double PRPlayerModel::duration(const kit::File& item) const {
    // The opened file's: one reading of a long file's index serves both.
    const auto& opened = PlayerState::shared().audioFile();
    // Without an opened file, the duration is read from the item's path instead.
    return opened ? opened->duration() : media::AssetDuration::seconds(item.filepath());
}

double PRPlayerModel::currentTime() const {
    const auto& state = PlayerState::shared();
    // Zero while no file is open, even when a player exists.
    return state.player() && state.audioFile() ? state.player()->currentTime() : 0;
}

double PRPlayerModel::playerDuration() const {
    const auto& player = PlayerState::shared().player();
    return player ? player->duration() : 0.0;
}

bool PRPlayerModel::isPlaying() const {
    const auto& player = PlayerState::shared().player();
    return player && player->isPlaying();
}

// ------------------------------------------------------------------------------------------
// Opening a track

core::Result<double> PRPlayerModel::open(const kit::File& item) {
    auto& state = PlayerState::shared();
    const auto& player = state.player();
    if (player) player->pause();
    // Bumping the counter before anything else makes an overview still in flight for the previous
    // file drop its answer, and cancel stops its work.
    ++opened_;
    if (overview_) overview_->cancel();
    overview_.reset();
    state_ = State::Loading;

    const fs::path& path = item.filepath();
    std::error_code error;
    // The default reason stands when the path is not a regular file; open and setAudioFile receive
    // it so they can report their own reason.
    std::string reason = "there is no file at this place";
    std::shared_ptr<media::AudioFile> file;
    // The error_code overload does not throw, so a missing path or a folder simply leaves file
    // null.
    if (fs::is_regular_file(path, error))
        file = media::AudioFile::open(path, &reason, media::AudioFile::Keep::readerForOverview);
    // The overview is read while the player opens its own reader of the file.
    if (file) {
        // The file is stored and its overview started before the player is tried, so a player
        // failure must go through closeTrack to cancel the read and clear the file again.
        state.setAudioFile(file);
        readOverview(file);
    }
    // A missing shared player also makes the track unplayable.
    if (!file || !player || !player->setAudioFile(file, &reason)) {
        core::logLine("The player cannot open %s: %s", path.c_str(), reason.c_str());
        closeTrack();
        // The logged reason is not returned; the caller's answer comes from whyUnplayable on the
        // path.
        return whyUnplayable(path);
    }
    return core::Result<double>::success(file->duration());
}

void PRPlayerModel::closeTrack() {
    // Like open, bumps the counter so any pending overview answer is ignored.
    ++opened_;
    if (overview_) overview_->cancel();
    overview_.reset();
    // The player lets go of the file it played before: play/pause stays inert until another
    // track opens, so nothing sounds under this file's title.
    auto& state = PlayerState::shared();
    state.setAudioFile(nullptr);
    if (state.player()) state.player()->setAudioFile(nullptr);
    state_ = State::Empty;
}

void PRPlayerModel::readOverview(const std::shared_ptr<media::AudioFile>& file) {
    // The completion keeps only a weak pointer for comparison, while the reading lambda holds the
    // file for as long as it reads.
    std::weak_ptr<media::AudioFile> weakFile = file;
    // The counter's value at the start; the completion compares it with opened_ to see whether
    // another track has opened since.
    const std::uint64_t opened = opened_;
    overview_ = jobs_.start<media::WaveformData>(
        core::DispatchQueue::global(core::DispatchQueue::Priority::Default),
        [file](core::JobContext& job) {
            // The job's token is passed into the read, which lets cancel on overview_ reach it.
            return file->waveformData(media::AudioFile::kDefaultWaveformPoints, job.token().get(),
                                      media::AudioFile::WaveformRead::sparse);
        },
        {},
        [this, weakFile, opened](core::Result<media::WaveformData> overview) {
            // An overview of a file that has since been replaced changes nothing.
            const auto current = PlayerState::shared().audioFile();
            // Stale when another open or close has run since, or when the shared file is gone or
            // is a different object.
            if (opened != opened_ || !current || current != weakFile.lock()) return;
            overview_.reset();
            // A failed read still makes the track Ready; only the points are skipped, and either
            // callback may be unset.
            if (overview && onOverview) onOverview(overview.value().first());
            state_ = State::Ready;
            if (onReady) onReady();
        });
}

// ------------------------------------------------------------------------------------------
// Controls

std::optional<bool> PRPlayerModel::togglePlay() {
    const auto& player = PlayerState::shared().player();
    // Nothing happens unless the overview has arrived and a player exists.
    if (!canPlay() || !player) return std::nullopt;
    if (player->isPlaying()) {
        player->pause();
        return false;
    }
    player->play();
    return true;
}

std::shared_ptr<kit::File> PRPlayerModel::changeTrack(bool forward) {
    syncQueue();
    if (const auto& player = PlayerState::shared().player()) player->pause();
    // The model is Empty from here even when no queue exists, and the caller must open the
    // returned item for it to become Ready again.
    state_ = State::Empty;
    if (!queue_.hasQueue()) return nullptr;
    auto item = forward ? queue_.next() : queue_.previous();
    setMediaItem(item);
    return item;
}

EndOfTrack PRPlayerModel::reachedEndOfFile(media::FilePlayer& player) {
    syncQueue();
    // Restart loops to frame 0 and plays, Stop rewinds and stays paused, ChangeTrack only makes
    // the queue's new item current and leaves opening it to the caller, and Next does nothing
    // here.
    const EndOfTrack end = queue_.endOfTrack();
    switch (end) {
        case EndOfTrack::Restart:
            player.seekToFrame(0);
            player.play();
            break;
        case EndOfTrack::Stop:
            player.seekToFrame(0);
            player.pause();
            break;
        case EndOfTrack::ChangeTrack:
            setMediaItem(queue_.mediaItem());
            break;
        case EndOfTrack::Next:
            break;
    }
    return end;
}

PRPlayerModel::RemoteAction PRPlayerModel::actionFor(RemoteControlEvent event) const {
    const bool playing = isPlaying();
    switch (event) {
        // The page's separate play and pause controls only play and only pause.
        case RemoteControlEvent::Play:
            // Play while already playing, or Pause while paused, yields None, so the toggle never
            // does the opposite of what was asked.
            return playing ? RemoteAction::None : RemoteAction::TogglePlay;
        case RemoteControlEvent::Pause:
            return playing ? RemoteAction::TogglePlay : RemoteAction::None;
        case RemoteControlEvent::Stop:
        case RemoteControlEvent::TogglePlayPause:
            return RemoteAction::TogglePlay;
        case RemoteControlEvent::NextTrack:
        // Starting to seek forward or back steps a whole track instead of seeking.
        case RemoteControlEvent::BeginSeekingForward:
            return RemoteAction::Next;
        case RemoteControlEvent::PreviousTrack:
        case RemoteControlEvent::BeginSeekingBackward:
            return RemoteAction::Previous;
    }
    // Reached only by a value outside the enum's cases.
    return RemoteAction::None;
}

std::string PRPlayerModel::cycleRepeatMode() {
    queue_.cycleRepeatMode();
    return queue_.repeatImageName();
}

void PRPlayerModel::setShuffle(bool on) {
    queue_.setShuffleMode(on ? ShuffleMode::Shuffle : ShuffleMode::InOrder);
}

void PRPlayerModel::setRandomSource(PlayerQueue::RandomSource random) {
    queue_.setRandomSource(std::move(random));
}

std::string PRPlayerModel::volumeUp() {
    const auto& player = PlayerState::shared().player();
    // Without a player, the step starts from full volume 1.0 and only the picture changes.
    const float next = volume_.volumeUp(player ? player->volume() : 1.0f);
    if (player) player->setVolume(next);
    return volume_.imageName();
}

std::string PRPlayerModel::volumeDown() {
    const auto& player = PlayerState::shared().player();
    const float next = volume_.volumeDown(player ? player->volume() : 1.0f);
    if (player) player->setVolume(next);
    return volume_.imageName();
}

// ------------------------------------------------------------------------------------------
// Seeking

bool PRPlayerModel::seek(double value, double maximum) {
    const auto& state = PlayerState::shared();
    const auto& file = state.audioFile();
    const float top = static_cast<float>(maximum);
    // A file of no length (or none at all) has nowhere to seek: 0/0 is no frame.
    if (!file || !state.player() || !(top > 0) || file->totalFrames() <= 0) return false;
    // For example, value 125 on a bar of maximum 250 over a file of 44100 frames seeks to frame
    // 22050.
    const auto frame = static_cast<std::int64_t>(static_cast<float>(value) *
                                                 static_cast<float>(file->totalFrames()) / top);
    state.player()->seekToFrame(frame);
    return true;
}

std::optional<double> PRPlayerModel::barValue(std::int64_t framePosition,
                                              const std::shared_ptr<media::AudioFile>& file,
                                              double maximum) {
    // No value for a missing file or one of zero frames, which avoids dividing by zero.
    if (!file || file->totalFrames() <= 0) return std::nullopt;
    // For example, frame 22050 of 44100 on a bar of maximum 250 gives 125.
    return static_cast<float>(framePosition) / static_cast<float>(file->totalFrames()) *
           static_cast<float>(maximum);
}

// ------------------------------------------------------------------------------------------
// Renaming

std::string PRPlayerModel::renameFieldText() const {
    const auto& item = mediaItem();
    // An empty field when there is no current item.
    return item ? PlayerRename::fieldText(item->filepath()) : std::string();
}

PlayerRename::Result PRPlayerModel::rename(const std::string& typed) {
    const auto item = mediaItem();
    if (!item) return {PlayerRename::Status::Unchanged, {}, {}};
    const auto result = PlayerRename::rename(*item, typed);
    // An empty typed name is answered without a log line; other failures are logged with the
    // item's path.
    if (!result.ok() && result.status != PlayerRename::Status::EmptyName)
        core::logLine("The player cannot rename %s: %s", item->filepath().c_str(),
                      result.error.c_str());
    return result;
}

}  // namespace sondrift::library
