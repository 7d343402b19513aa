#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/BackgroundJob.h"
#include "platform/core/Result.h"
#include "platform/media/MediaItem.h"
#include "platform/services/FingerprintCatalogue.h"
#include "recognition/GnDataModel.h"
#include "recognition/RecognitionTake.h"

namespace sondrift::services {
class GnLocale;
class GnMusicId;
class GnUser;
class GnUserStore;
class TrackCountStore;
}  // namespace sondrift::services

namespace sondrift::recognition {

// The work of the song recognition screen, without a window: the recognition kit and its
// account, one take at a time (the take view records it; the model is told when it begins,
// is cancelled and ends), the identification of every ended take on a queue of its own, the
// counts and the history of what was recognised, and what the screen says up front about the
// music folder and the catalogue being learnt.
//
// A take's identification answers even after the model has gone: the song is still counted
// and kept in the history. The catalogue's reports and the folder's check end with the model.
//
// Main thread only; the callbacks run on the main loop.
class SongRecognitionModel : public std::enable_shared_from_this<SongRecognitionModel> {
  public:
    static constexpr const char* kQueueName = "fingerprintQueue";
    static constexpr const char* kVersionText = "1.0.0.0";

    // Recording: a take records (or is paused); Cancelling: a take was cancelled and its end
    // is awaited (it is not identified).
    enum class State { Idle, Recording, Cancelling };
    enum class Action { BeginTake, CancelTake };
    // What a finished identification found. CatalogueUnavailable: the catalogue's pass ended
    // without a catalogue to answer from (its file cannot be opened or written).
    enum class Finding {
        Match,
        NoResult,
        NoCatalogue,
        CatalogueBuilding,
        CatalogueUnavailable,
        NoMusicFolder
    };

    // What an identification hands to the main loop: the models of the recognised albums
    // (with their counts) and what was found.
    struct Shown {
        Finding finding = Finding::NoResult;
        services::CatalogueProgress progress;
        std::shared_ptr<services::GnResponseAlbums> response;
        std::vector<std::shared_ptr<GnDataModel>> models;
        std::vector<std::int64_t> counts;
    };

    // What the screen knows of the music folder when it opens.
    struct FolderCheck {
        media::MusicFolderState state = media::MusicFolderState::Available;
        bool checked = false;   // the check has answered
        bool hasSongs = true;   // it lists at least one song file
    };

    // What the model needs to know of pictures: whether bytes decode as one, and the
    // placeholder's picture a track without a cover is counted with.
    struct Pictures {
        std::function<bool(const GnDataModel::Bytes&)> decodes;
        GnDataModel::Bytes placeholder;
    };

    // takeFile is where the take view records; each ended take moves beside it to a file of
    // its own. While another model's take still records into it (paused under this screen),
    // a take records beside it into a file of its own instead.
    SongRecognitionModel(std::shared_ptr<services::TrackCountStore> trackCounts,
                         std::shared_ptr<services::FingerprintCatalogue> catalogue,
                         std::filesystem::path takeFile, Pictures pictures);
    // A take still recording leaves no file behind (the take view has stopped it first).
    ~SongRecognitionModel();
    SongRecognitionModel(const SongRecognitionModel&) = delete;
    SongRecognitionModel& operator=(const SongRecognitionModel&) = delete;

    // Starts the kit under the account the settings name (a local one without settings), the
    // catalogue's indexing and the watch over the music folder. Fails, saying so, when the
    // settings set the account to empty texts: there is no kit then.
    core::Result<core::Done> startKit();
    bool hasKit() const { return musicId_ != nullptr; }

    State state() const { return state_; }
    bool canStart(Action action) const;
    // The take view began a take / is told to end the take without identifying it.
    void takeBegan();
    void cancelTake();
    // The take view's take has ended: identifies it unless it was cancelled (then its file
    // goes). True when an identification began; otherwise any finding has been reported.
    bool takeEnded();
    // The take view could not record.
    void takeFailed();

    // The words a finding other than a match shows, and those the catalogue's state shows up
    // front (empty when there is nothing to say).
    std::string findingText(const Shown& shown) const;
    std::string catalogueStatus() const;
    static std::string catalogueStatusText(const services::CatalogueProgress& progress,
                                           const FolderCheck& folder);
    // Whether the catalogue's pass has ended without a catalogue over a folder it could read:
    // it could not be stored, and no pass is on its way to make it. Meaningful once this
    // model has started the indexing.
    static bool catalogueUnavailable(const services::CatalogueProgress& progress);

    std::function<void(State)> onStateChanged;
    std::function<void(const std::string&)> onCatalogueStatus;
    std::function<void(const Shown&)> onFinding;

    // Where the take view records the take that begins or runs now.
    const std::filesystem::path& takeFile() const {
        return recording_.empty() ? takeFile_ : recording_;
    }
    const std::shared_ptr<GnDataModel>& dataModelObject() const { return dataModelObject_; }
    const std::string& searchString() const { return searchString_; }
    void setSearchString(std::string text) { searchString_ = std::move(text); }
    Finding lastFinding() const { return lastFinding_; }
    int identificationsStarted() const { return identificationsStarted_; }
    int identificationsFinished() const { return identificationsFinished_; }
    std::int64_t lastTimesRecognized() const { return lastTimesRecognized_; }
    const FolderCheck& folderCheck() const { return folder_; }

  private:
    void setState(State state);
    void checkFolder();
    void catalogueChanged();
    void publishStatus();
    void report(Finding finding);
    std::shared_ptr<services::GnMusicId> makeSession() const;
    // On the take's queue: turns the kit's answer into models, counted in the store.
    static std::shared_ptr<Shown> processAlbumResponseAndUpdateResultsTable(
        RecognitionTake::Outcome outcome, const std::shared_ptr<services::TrackCountStore>& store,
        const services::FingerprintCatalogue& catalogue, const Pictures& pictures);
    // On the main loop: writes the history whether or not the model is still there.
    static void identificationFinished(const std::weak_ptr<SongRecognitionModel>& model,
                                       const std::shared_ptr<Shown>& shown);
    void showFinding(const std::shared_ptr<Shown>& shown);

    std::shared_ptr<services::TrackCountStore> trackCounts_;
    std::shared_ptr<services::FingerprintCatalogue> catalogue_;
    std::filesystem::path takeFile_;
    // The file the take underway records into (empty when none); marked in use meanwhile.
    std::filesystem::path recording_;
    void releaseRecording();
    std::shared_ptr<const Pictures> pictures_;
    State state_ = State::Idle;

    std::shared_ptr<services::GnUserStore> gnUserStore_;
    std::shared_ptr<services::GnUser> gnUser_;
    std::shared_ptr<services::GnLocale> locale_;
    // The query made at the start; each take gets a session of its own like it.
    std::shared_ptr<services::GnMusicId> musicId_;

    std::shared_ptr<GnDataModel> dataModelObject_;
    std::string searchString_;
    Finding lastFinding_ = Finding::NoResult;
    int identificationsStarted_ = 0;
    int identificationsFinished_ = 0;
    std::int64_t lastTimesRecognized_ = 0;

    FolderCheck folder_;
    // Keeps this model among those the catalogue's reports reach.
    std::shared_ptr<std::function<void()>> catalogueListener_;
    core::JobOwner jobs_;
};

// Fills "%@" placeholders of a text in order.
std::string fillPlaceholders(std::string format, const std::vector<std::string>& values);
// The lines of a song's row (artist, album, title), leaving out the empty ones.
std::string songLines(const std::vector<std::string>& fields);

}  // namespace sondrift::recognition
