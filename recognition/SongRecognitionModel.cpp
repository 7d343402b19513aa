#include "recognition/SongRecognitionModel.h"

#include <atomic>
#include <set>
#include <system_error>

#include "platform/core/Config.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/core/WorkingFiles.h"
#include "platform/media/MusicLibrary.h"
#include "platform/services/GnLocale.h"
#include "platform/services/GnMusicId.h"
#include "platform/services/GnUser.h"
#include "platform/services/TrackCountStore.h"
#include "recognition/RecognitionHistoryWriter.h"

namespace sondrift::recognition {
namespace fs = std::filesystem;
using core::localizedString;
using services::CatalogueProgress;
using services::FingerprintCatalogue;

namespace {

// The recognition service's account. The local kit needs none, so without the settings it
// runs under a local account; the settings can name a real one. Never built in as secrets.
constexpr const char* kClientIdKey = "recognitionClientId";
constexpr const char* kClientTagKey = "recognitionClientTag";
constexpr const char* kLocalClientId = "00000000";
constexpr const char* kLocalClientTag = "00000000000000000000000000000000";
constexpr const char* kNoAccountText = "Please set Client ID and Client Tag.";
// What the screen says while the music folder has not been counted yet.
constexpr const char* kCountingText = "Learning your music…";

// The catalogue reports on its indexing thread, after every file. The reports reach the main
// loop as one task at a time (a report while one is on its way adds none), and there every
// model that watches the catalogue reads its progress afresh.
struct ProgressFeed {
    std::atomic<bool> posted{false};
    std::vector<std::weak_ptr<std::function<void()>>> listeners;  // main thread only

    void deliver() {
        posted = false;
        const auto now = listeners;
        for (const auto& listener : now)
            if (auto alive = listener.lock()) (*alive)();
    }
};

// The catalogue's feed, set on it once, before the catalogue's first pass (as it asks): the
// screen is what starts its indexing.
std::shared_ptr<ProgressFeed> feedOf(const std::shared_ptr<FingerprintCatalogue>& catalogue) {
    static std::weak_ptr<FingerprintCatalogue> fedCatalogue;
    static std::shared_ptr<ProgressFeed> feed;
    if (!feed || fedCatalogue.lock() != catalogue) {
        feed = std::make_shared<ProgressFeed>();
        fedCatalogue = catalogue;
        std::weak_ptr<ProgressFeed> weak = feed;
        catalogue->onProgress = [weak](const CatalogueProgress&) {
            auto alive = weak.lock();
            if (!alive || alive->posted.exchange(true)) return;
            core::MainQueue::async([weak] {
                if (auto live = weak.lock()) live->deliver();
            });
        };
    }
    std::erase_if(feed->listeners, [](const auto& listener) { return listener.expired(); });
    return feed;
}

// The files that takes record into now, across every recognition screen (main thread only):
// a screen opened over another one whose take is paused must not record over that take.
std::set<fs::path>& recordingsInUse() {
    static std::set<fs::path> files;
    return files;
}

// Each ended take's own file, numbered across every screen of the process.
std::uint64_t gTakeNumber = 0;

fs::path besideWithSuffix(const fs::path& file, const std::string& suffix) {
    fs::path named = file;
    named.replace_filename(file.stem().string() + suffix + file.extension().string());
    return named;
}

}  // namespace

std::string fillPlaceholders(std::string format, const std::vector<std::string>& values) {
    std::size_t from = 0;
    for (const auto& value : values) {
        const auto at = format.find("%@", from);
        if (at == std::string::npos) break;
        format.replace(at, 2, value);
        from = at + value.size();
    }
    return format;
}

std::string songLines(const std::vector<std::string>& fields) {
    std::string lines;
    for (const auto& field : fields) {
        if (field.empty()) continue;
        if (!lines.empty()) lines += '\n';
        lines += field;
    }
    return lines;
}

SongRecognitionModel::SongRecognitionModel(std::shared_ptr<services::TrackCountStore> trackCounts,
                                           std::shared_ptr<FingerprintCatalogue> catalogue,
                                           fs::path takeFile, Pictures pictures)
    : trackCounts_(std::move(trackCounts)),
      catalogue_(std::move(catalogue)),
      takeFile_(std::move(takeFile)),
      pictures_(std::make_shared<const Pictures>(std::move(pictures))) {}

SongRecognitionModel::~SongRecognitionModel() {
    // A take left unfinished (the screen went while it recorded or was cancelled) is of no
    // use to anyone.
    if (state_ != State::Idle) {
        std::error_code ec;
        fs::remove(takeFile(), ec);
    }
    releaseRecording();
}

void SongRecognitionModel::releaseRecording() {
    if (recording_.empty()) return;
    recordingsInUse().erase(recording_);
    recording_.clear();
}

// ---------------------------------------------------------------------------------------------
// The kit and the catalogue

core::Result<core::Done> SongRecognitionModel::startKit() {
    const std::string clientId = core::Config::string(kClientIdKey).value_or(kLocalClientId);
    const std::string clientTag = core::Config::string(kClientTagKey).value_or(kLocalClientTag);
    if (clientId.empty() || clientTag.empty())
        return core::Result<core::Done>::failure(core::ErrorKind::NotAllowed, kNoAccountText);
    gnUserStore_ = std::make_shared<services::GnUserStore>();
    gnUser_ = std::make_shared<services::GnUser>(gnUserStore_, clientId, clientTag, kVersionText);

    // The locale loads beside the rest of the set-up and is kept once it is there.
    using Locale = std::shared_ptr<services::GnLocale>;
    jobs_.start<Locale>(
        core::DispatchQueue::global(),
        [user = gnUser_](core::JobContext&) -> core::Result<Locale> {
            auto locale = std::make_shared<services::GnLocale>(
                services::GnLocaleGroup::Music, services::GnLanguage::English,
                services::GnRegion::Global, services::GnDescriptor::Simplified, user);
            services::GnError error;
            if (!locale->setGroupDefault(&error))
                return core::Result<Locale>::failure(error.localizedDescription());
            return core::Result<Locale>::success(locale);
        },
        {},
        [this](core::Result<Locale> locale) {
            if (locale)
                locale_ = locale.value();
            else
                core::logLine("Error while loading Locale - %s", locale.error().c_str());
        });

    musicId_ = makeSession();

    // The catalogue's reports are watched before its indexing starts (what the kit's manager
    // does when it is made); the screen says up front what the folder and the catalogue hold.
    catalogueListener_ = std::make_shared<std::function<void()>>([this] { catalogueChanged(); });
    feedOf(catalogue_)->listeners.push_back(catalogueListener_);
    catalogue_->startIndexing();
    checkFolder();
    publishStatus();
    return core::Result<core::Done>::success();
}

std::shared_ptr<services::GnMusicId> SongRecognitionModel::makeSession() const {
    auto session = std::make_shared<services::GnMusicId>(gnUser_, nullptr, catalogue_);
    services::GnError ignored;
    session->options().resultSingle(true, &ignored);
    session->options().lookupData(services::GnLookupData::SonicData, true, &ignored);
    session->options().lookupData(services::GnLookupData::ContentData, true, &ignored);
    session->options().preferResultCoverart(true, &ignored);
    return session;
}

void SongRecognitionModel::checkFolder() {
    jobs_.start<FolderCheck>(
        core::DispatchQueue::global(),
        [folder = catalogue_->musicFolder()](core::JobContext&) {
            FolderCheck check;
            check.checked = true;
            check.state = media::MusicLibrary::checkFolder(folder);
            check.hasSongs = check.state != media::MusicFolderState::Available ||
                             !media::MusicLibrary::songFiles(folder).empty();
            return core::Result<FolderCheck>::success(check);
        },
        {},
        [this](core::Result<FolderCheck> check) {
            if (!check) return;
            folder_ = check.value();
            publishStatus();
        });
}

void SongRecognitionModel::catalogueChanged() {
    // A report comes from a pass, which has looked at the folder itself.
    const CatalogueProgress progress = catalogue_->progress();
    folder_.state = progress.folder;
    if (progress.songs > 0) folder_.hasSongs = true;
    publishStatus();
}

void SongRecognitionModel::publishStatus() {
    if (onCatalogueStatus) onCatalogueStatus(catalogueStatus());
}

std::string SongRecognitionModel::catalogueStatus() const {
    return catalogueStatusText(catalogue_->progress(), folder_);
}

std::string SongRecognitionModel::catalogueStatusText(const CatalogueProgress& progress,
                                                      const FolderCheck& folder) {
    // A folder that has gone is said first: the catalogue keeps its songs for its return.
    if (folder.state != media::MusicFolderState::Available)
        return media::musicFolderStateText(folder.state);
    if ((folder.checked && !folder.hasSongs) || (progress.ready && progress.songs == 0))
        return localizedString("NoCatalogue");
    if (catalogueUnavailable(progress)) return localizedString("CatalogueUnavailableStatus");
    if (progress.ready) return "";
    // Before the pass has counted the folder there is no total to show.
    if (progress.filesTotal == 0) return kCountingText;
    return fillPlaceholders(localizedString("CatalogueIndexingStatus"),
                            {std::to_string(progress.filesDone), std::to_string(progress.filesTotal)});
}

bool SongRecognitionModel::catalogueUnavailable(const CatalogueProgress& progress) {
    return !progress.indexing && !progress.ready &&
           progress.folder == media::MusicFolderState::Available;
}

// ---------------------------------------------------------------------------------------------
// The take

bool SongRecognitionModel::canStart(Action action) const {
    switch (action) {
        case Action::BeginTake:
            return state_ == State::Idle;
        case Action::CancelTake:
            return state_ == State::Recording;
    }
    return false;
}

void SongRecognitionModel::setState(State state) {
    if (state_ == state) return;
    state_ = state;
    if (onStateChanged) onStateChanged(state_);
}

void SongRecognitionModel::takeBegan() {
    if (recording_.empty()) {
        const auto inUse = [](const fs::path& file) { return recordingsInUse().count(file) > 0; };
        recording_ = inUse(takeFile_)
                         ? core::WorkingFiles::numberedBeside(takeFile_, 2, inUse, "-listening")
                         : takeFile_;
        recordingsInUse().insert(recording_);
    }
    setState(State::Recording);
}

void SongRecognitionModel::cancelTake() {
    if (canStart(Action::CancelTake)) setState(State::Cancelling);
}

void SongRecognitionModel::takeFailed() {
    setState(State::Idle);
    releaseRecording();
}

void SongRecognitionModel::report(Finding finding) {
    lastFinding_ = finding;
    Shown shown;
    shown.finding = finding;
    if (onFinding) onFinding(shown);
}

bool SongRecognitionModel::takeEnded() {
    const bool cancelled = state_ == State::Cancelling;
    const fs::path recorded = takeFile();
    setState(State::Idle);
    releaseRecording();
    std::error_code ec;
    if (cancelled) {
        fs::remove(recorded, ec);
        return false;
    }
    if (!musicId_) {
        fs::remove(recorded, ec);
        report(Finding::NoResult);
        return false;
    }
    // The take moves to a file of its own, so the next take can record at once.
    std::string number = "-";
    number += std::to_string(++gTakeNumber);
    const fs::path own = besideWithSuffix(takeFile_, number);
    fs::remove(own, ec);
    fs::rename(recorded, own, ec);
    if (ec) {
        core::logLine("The take %s cannot be kept for identification: %s", recorded.c_str(),
                      ec.message().c_str());
        report(Finding::NoResult);
        return false;
    }

    auto take = std::make_shared<RecognitionTake>(own, makeSession());
    ++identificationsStarted_;
    // The take's queue is its own: the next take identifies beside it. Its answer counts and
    // writes the history even when the screen has been left.
    std::weak_ptr<SongRecognitionModel> weak = weak_from_this();
    core::BackgroundJob::run<std::shared_ptr<Shown>>(
        core::DispatchQueue::makeSerial(kQueueName),
        [take, store = trackCounts_, catalogue = catalogue_,
         pictures = pictures_](core::JobContext&) {
            return core::Result<std::shared_ptr<Shown>>::success(
                processAlbumResponseAndUpdateResultsTable(take->generateFingerprintAndIdentify(),
                                                          store, *catalogue, *pictures));
        },
        {},
        [weak](core::Result<std::shared_ptr<Shown>> shown) {
            if (shown) identificationFinished(weak, shown.value());
        });
    core::logLine("recording is done");
    return true;
}

// ---------------------------------------------------------------------------------------------
// The result

std::shared_ptr<SongRecognitionModel::Shown>
SongRecognitionModel::processAlbumResponseAndUpdateResultsTable(
    RecognitionTake::Outcome outcome, const std::shared_ptr<services::TrackCountStore>& store,
    const FingerprintCatalogue& catalogue, const Pictures& pictures) {
    auto shown = std::make_shared<Shown>();
    shown->response = outcome.response;
    if (!outcome.response) {
        shown->finding = outcome.error.code == services::GnErrorCode::NoCatalogue
                             ? Finding::CatalogueBuilding
                             : Finding::NoResult;
    } else {
        for (const auto& album : outcome.response->albums()) {
            if (!album || album->tracksMatched().empty()) continue;
            auto model = std::make_shared<GnDataModel>();
            std::string lastXID = fillAlbumFields(*model, *album);
            core::logLine("Matched Album = %s", model->albumTitle().c_str());
            GnDataModel::Bytes cover;
            if (const auto content = album->coverArt())
                if (const auto asset = content->asset(services::GnImageSize::Size170))
                    cover = asset->bytes();
            for (const auto& track : album->tracksMatched()) {
                if (!track) continue;
                fillTrackFields(*model, *track, lastXID);
                core::logLine("Matched Track = %s", model->trackTitle().c_str());
                // Counted at once, in one atomic step: the first recognition makes the
                // record, every later one adds one.
                services::TrackRecord record;
                record.trackId = model->trackID();
                record.trackArtist = model->albumArtist();
                record.trackAlbum = model->albumTitle();
                record.trackTitle = model->trackTitle();
                if (!cover.empty() && pictures.decodes && pictures.decodes(cover))
                    record.albumImage = cover;
                else
                    record.albumImage = pictures.placeholder;
                shown->counts.push_back(store->countRecognition(record));
            }
            model->setAlbumImageData(cover);
            shown->models.push_back(std::move(model));
        }
        shown->finding = shown->models.empty() ? Finding::NoResult : Finding::Match;
    }
    if (shown->finding != Finding::Match) {
        shown->progress = catalogue.progress();
        if (shown->progress.folder != media::MusicFolderState::Available)
            shown->finding = Finding::NoMusicFolder;
        // No catalogue and no pass making one: waiting would not help.
        else if (shown->finding == Finding::CatalogueBuilding &&
                 catalogueUnavailable(shown->progress))
            shown->finding = Finding::CatalogueUnavailable;
        // An empty music folder: nothing can ever be recognised until songs are added.
        else if (shown->finding == Finding::NoResult && shown->progress.ready &&
                 shown->progress.songs == 0)
            shown->finding = Finding::NoCatalogue;
    }
    return shown;
}

void SongRecognitionModel::identificationFinished(const std::weak_ptr<SongRecognitionModel>& model,
                                                  const std::shared_ptr<Shown>& shown) {
    auto self = model.lock();
    if (self) self->showFinding(shown);
    // The history is written on the main thread, where its store lives; the take's queue
    // does not wait for it.
    if (shown->finding == Finding::Match && shown->response) {
        std::string search = RecognitionHistoryWriter::saveResultsForHistory(*shown->response);
        if (self) self->searchString_ = std::move(search);
    }
}

void SongRecognitionModel::showFinding(const std::shared_ptr<Shown>& shown) {
    ++identificationsFinished_;
    lastFinding_ = shown->finding;
    if (shown->finding == Finding::Match) {
        if (!shown->models.empty()) dataModelObject_ = shown->models.back();
        if (!shown->counts.empty()) lastTimesRecognized_ = shown->counts.back();
    }
    if (onFinding) onFinding(*shown);
}

std::string SongRecognitionModel::findingText(const Shown& shown) const {
    switch (shown.finding) {
        case Finding::Match:
            return "";
        case Finding::NoResult:
            return localizedString("NoResults");
        case Finding::NoCatalogue:
            return localizedString("NoCatalogue");
        case Finding::CatalogueUnavailable:
            return localizedString("CatalogueUnavailable");
        case Finding::NoMusicFolder:
            return media::musicFolderStateText(shown.progress.folder);
        case Finding::CatalogueBuilding:
            // Before the pass has counted the folder there is no total to show.
            if (shown.progress.filesTotal == 0)
                return "Still learning your music. Try again in a moment.";
            return fillPlaceholders(localizedString("CatalogueIndexing"),
                                    {std::to_string(shown.progress.filesDone),
                                     std::to_string(shown.progress.filesTotal)});
    }
    return "";
}

}  // namespace sondrift::recognition
