#include "beat/BeatModel.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "platform/core/AppHome.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/WorkingFiles.h"
#include "platform/media/MediaURL.h"
#include "platform/services/BPMHistory.h"
#include "platform/services/RatingPrompt.h"
#include "platform/services/SharedHistoryStore.h"

namespace sondrift::beat {
namespace fs = std::filesystem;

std::shared_ptr<BeatModel> BeatModel::make(app::AppContextPtr context) {
    auto model = std::make_shared<BeatModel>(std::move(context));
    model->finder_->setDelegate(std::weak_ptr<PRBpmFinderDelegate>(model));
    return model;
}

BeatModel::BeatModel(app::AppContextPtr context)
    : context_(std::move(context)), finder_(std::make_shared<PRBpmFinder>()) {
    liveModels().push_back(this);
}

BeatModel::~BeatModel() {
    // Whatever the finder still runs is for this screen only.
    finder_->setExecuteScan(false);
    std::erase(liveModels(), this);
}

std::vector<BeatModel*>& BeatModel::liveModels() {
    static std::vector<BeatModel*> models;
    return models;
}

bool BeatModel::isTakeOfAnotherModel(const fs::path& file) const {
    // Another calculator's take, or the saved file it chose (a take kept earlier).
    return std::any_of(liveModels().begin(), liveModels().end(), [&](const BeatModel* model) {
        if (model == this) return false;
        if (model->takeFile_ == file) return true;
        const auto song = model->localFile_ ? media::MediaURL::pathFromURL(model->url_)
                                            : std::nullopt;
        return song && *song == file;
    });
}

fs::path BeatModel::freeTakeFile() const {
    // A quick action can open a second calculator while the first one's take waits under it:
    // that take is the first one's song, so a new take records beside it, into a file that
    // neither another calculator's take nor anything else uses.
    const fs::path shared = documentsPath(kRecordFile);
    if (!isTakeOfAnotherModel(shared)) return shared;
    return core::WorkingFiles::numberedBeside(shared, 2, [this](const fs::path& file) {
        std::error_code ec;
        return isTakeOfAnotherModel(file) || fs::exists(file, ec);
    });
}

fs::path BeatModel::documentsPath(const std::string& name) {
    return core::AppHome::inFolderMadeIfMissing(core::AppHome::documents(), name);
}

bool BeatModel::canStart(Action action) const {
    switch (action) {
        case Action::StartTake:
            return state_ != State::Recording;
        case Action::EndTake:
            return state_ == State::Recording;
        case Action::Measure:
            return state_ == State::Ready || state_ == State::Analysing ||
                   state_ == State::EndingTake;
        case Action::Stop:
            return state_ == State::Analysing || state_ == State::WaitingForTake;
    }
    return false;
}

void BeatModel::setState(State state) {
    state_ = state;
    if (onStateChanged) onStateChanged(state_);
}

void BeatModel::cancelAnalysis() {
    finder_->setExecuteScan(false);
}

// ---------------------------------------------------------------------------------------------
// The song

void BeatModel::willChooseLibrarySong() {
    localFile_ = false;
    finder_->setNoDelete(false);
}

void BeatModel::willChooseSavedFile() {
    localFile_ = true;
}

void BeatModel::chooseLibrarySong(const std::string& assetURL, const std::string& title) {
    url_ = assetURL;
    localFile_ = false;
    source_ = Source::LibrarySong;
    if (state_ != State::Recording) takeFile_.clear();
    name_ = title;
    finder_->setNoDelete(false);
    // The analysis of the song before would report its tempo under this one's name.
    cancelAnalysis();
    // A take keeps running until the user stops it, and then becomes the song.
    if (state_ != State::Recording) setState(State::Ready);
}

void BeatModel::chooseSavedFile(const fs::path& path) {
    finder_->setNoDelete(true);
    localFile_ = true;
    source_ = Source::SavedFile;
    if (state_ != State::Recording) takeFile_.clear();
    name_ = path.stem().string();
    url_ = media::MediaURL::fileURLWithPath(path);
    cancelAnalysis();
    if (state_ != State::Recording) setState(State::Ready);
}

// ---------------------------------------------------------------------------------------------
// The live take

std::optional<fs::path> BeatModel::startTake() {
    if (!canStart(Action::StartTake)) return std::nullopt;
    cancelAnalysis();
    const fs::path take = freeTakeFile();
    std::error_code ec;
    fs::remove(take, ec);
    takeFile_ = take;
    setState(State::Recording);
    return take;
}

void BeatModel::endTake(bool stillWriting, const std::string& name) {
    if (!canStart(Action::EndTake)) return;
    localFile_ = true;
    source_ = Source::LiveTake;
    name_ = name;
    url_ = media::MediaURL::fileURLWithPath(takeFile_);
    setState(stillWriting ? State::EndingTake : State::Ready);
}

void BeatModel::takeEnded() {
    if (state_ == State::EndingTake) {
        setState(State::Ready);
    } else if (state_ == State::WaitingForTake) {
        state_ = State::Ready;
        measure();
    }
}

void BeatModel::dropTake() {
    if (state_ == State::Recording || state_ == State::EndingTake ||
        state_ == State::WaitingForTake)
        setState(songState());
}

// ---------------------------------------------------------------------------------------------
// Measuring

void BeatModel::measure() {
    if (!canStart(Action::Measure)) return;
    if (state_ == State::EndingTake) {
        setState(State::WaitingForTake);
        return;
    }
    finder_->setExecuteScan(true);
    setState(State::Analysing);
    // The song is measured as it was chosen: a picker opened since and left without a choice
    // chose nothing. A saved file is always kept; what a later take keeps stays as it was.
    if (source_ == Source::SavedFile) {
        const bool keepTake = finder_->noDelete();
        finder_->setNoDelete(true);
        finder_->importSongFromLocalURL(url_, name_);
        finder_->setNoDelete(keepTake);
    } else if (source_ == Source::LibrarySong) {
        finder_->importSongFromURL(url_, name_);
    } else {
        finder_->importSongFromLocalURL(url_, name_);
    }
    // A music-library item that is no song at all starts nothing and reports nothing.
    if (!finder_->isAnalysing()) setState(songState());
}

void BeatModel::stop() {
    // The finder's flag is cleared whatever runs: the next analysis starts only when asked.
    cancelAnalysis();
    if (canStart(Action::Stop))
        setState(state_ == State::WaitingForTake ? State::EndingTake : State::Ready);
}

void BeatModel::progressSongAnalysis(float progress) {
    if (onProgress) onProgress(progress);
}

void BeatModel::beatsPerMinutes(float bpm) {
    setState(songState());
    if (onFinished) onFinished(core::Result<float>::success(bpm));
    saveTempo(bpm);
    countTempo();
}

void BeatModel::bpmFinderDidFail(BpmFinderFailure, const core::Error& why) {
    setState(songState());
    if (onFinished) onFinished(why);
}

// ---------------------------------------------------------------------------------------------
// What a tempo leaves behind

void BeatModel::saveTempo(float bpm) {
    auto context = context_->historyStore();
    if (!context) {
        core::logLine("Could not save the data after inserting.");
        return;
    }
    auto entry = context->insertNewObject<services::BPMHistory>();
    entry->setBpm(bpm);
    entry->setName(name_);
    const std::uint32_t number = services::SharedHistoryStore::getLastInsertedAuto_id();
    entry->setAuto_id(number);
    services::SharedHistoryStore::setLastInsertedAuto_id(number + 1);
    entry->setCurrent_date(services::currentDate());
    std::string error;
    if (!context->save(&error)) core::logLine("Could not save the data after inserting.");
}

void BeatModel::countTempo() {
    auto& defaults = context_->defaults();
    const auto stored = defaults.integerForKey(kBeatsFoundKey);
    const auto count = stored <= 0 ? 1 : stored + 1;
    defaults.setInteger(kBeatsFoundKey, count);
    defaults.synchronize();
    if (count != kRatingMark) return;
    auto& prompt = context_->ratingPrompt();
    if (!prompt.userHasRatedCurrentVersion() && !prompt.userHasDeclinedToRate()) prompt.promptNow();
}

}  // namespace sondrift::beat
