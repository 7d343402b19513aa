#include "library/SaveModel.h"

#include <system_error>

#include "kit/SavedFileListing.h"
#include "library/CameraRollMovie.h"
#include "library/ImportFileName.h"
#include "library/SoundFileProblem.h"
#include "platform/core/BackgroundJob.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Log.h"
#include "platform/media/M4AExportSession.h"
#include "platform/ui/Image.h"

namespace sondrift::library {
namespace fs = std::filesystem;

namespace {
constexpr double kPreviewTick = 1.0;
}  // namespace

SaveModel::SaveModel(fs::path documents) : documents_(std::move(documents)) {}

SaveModel::~SaveModel() {
    // The timer goes with the screen; so does the preview that only the screen could stop.
    previewTimer_.reset();
    if (player_) {
        player_->onFinish = nullptr;
        player_->stop();
    }
}

// ------------------------------------------------------------------------------------------
// Listing

void SaveModel::loadFiles() {
    files_ = std::make_shared<FileList>(
        kit::SavedFileListing::loadFiles(documents_, kit::SavedFileListing::Filter::HideShareFile));
}

std::optional<std::size_t> SaveModel::indexOfFile(const std::shared_ptr<kit::File>& file) const {
    if (!file) return std::nullopt;
    for (std::size_t i = 0; i < files_->size(); ++i)
        if ((*files_)[i] == file) return i;
    return std::nullopt;
}

// ------------------------------------------------------------------------------------------
// Preview

core::Result<std::optional<double>> SaveModel::togglePreview(
    const std::shared_ptr<kit::File>& file) {
    using Answer = core::Result<std::optional<double>>;
    if (!file) return Answer::success(std::nullopt);
    if (playingFile_ && file == playingFile_) {
        auto stopped = std::move(playingFile_);
        playingFile_.reset();
        stopPreview();
        if (onRowProgress) onRowProgress(stopped, 0);
        return Answer::success(std::nullopt);
    }
    if (playingFile_ && onRowProgress) onRowProgress(playingFile_, 0);
    stopPreview();

    const fs::path& path = file->filepath();
    std::string error;
    player_ = kit::SavedFileListing::isRegularFile(path)
                  ? media::AudioPlayer::initWithContentsOfPath(path, &error)
                  : nullptr;
    if (!player_) {
        // No preview started: the next tap on the file asks again.
        playingFile_.reset();
        core::logLine("The preview cannot play %s: %s", path.c_str(), error.c_str());
        return whyUnplayable(path);
    }
    playingFile_ = file;
    const media::AudioPlayer* raw = player_.get();
    player_->onFinish = [this, raw](bool) { previewDidFinish(raw); };
    player_->prepareToPlay();
    player_->play();
    state_ = State::Previewing;
    startPreviewTimer();
    return Answer::success(player_->duration());
}

void SaveModel::seekPreview(double seconds) {
    if (!player_) return;
    player_->stop();
    player_->setCurrentTime(seconds);
    player_->prepareToPlay();
    player_->play();
    state_ = State::Previewing;
    startPreviewTimer();
}

void SaveModel::startPreviewTimer() {
    // One timer for the one preview, however often a preview starts or seeks.
    if (previewTimer_) return;
    previewTimer_ =
        core::Timer::scheduled(kPreviewTick, core::Timer::Repeat::Repeating, [this](core::Timer&) {
            if (onTick) onTick();
        });
}

void SaveModel::stopPreview() {
    previewTimer_.reset();
    if (player_) {
        player_->onFinish = nullptr;
        player_->stop();
        player_.reset();
    }
    state_ = State::Idle;
}

void SaveModel::previewDidFinish(const media::AudioPlayer* player) {
    if (player != player_.get()) return;
    // The file played to its end: the row shows it, and the timer has nothing more to show.
    // The record stays the playing file, so the next tap on its button only clears it.
    previewTimer_.reset();
    state_ = State::PreviewEnded;
    if (onRowProgress) onRowProgress(playingFile_, player_->duration());
}

// ------------------------------------------------------------------------------------------
// Delete

core::Result<std::optional<std::size_t>> SaveModel::deleteSelectedFile() {
    using Answer = core::Result<std::optional<std::size_t>>;
    auto file = std::move(selectedFile_);
    selectedFile_.reset();
    if (!file) return Answer::success(std::nullopt);
    const fs::path path = file->filepath();

    // The list may have been made again while the alert showed: the row is found by its path.
    auto index = indexOfFile(file);
    if (!index) {
        for (std::size_t i = 0; i < files_->size(); ++i)
            if ((*files_)[i]->filepath() == path) index = i;
    }
    // The preview of this file stops first, whichever listing its record came from.
    if (playingFile_ && playingFile_->filepath() == path) {
        stopPreview();
        playingFile_.reset();
    }
    // One regular file, never a folder and never what a link points to. A file that is gone
    // already is as good as deleted; one that stays keeps its row, and the user hears why.
    if (kit::SavedFileListing::isRegularFile(path)) {
        std::error_code error;
        fs::remove(path, error);
        if (error && error != std::errc::no_such_file_or_directory) {
            core::logLine("The file %s cannot be deleted: %s", path.c_str(),
                          error.message().c_str());
            return core::Error::fromSystem(error);
        }
    }
    if (!index) {
        loadFiles();
        return Answer::success(std::nullopt);
    }
    files_->erase(files_->begin() + static_cast<std::ptrdiff_t>(*index));
    return Answer::success(index);
}

// ------------------------------------------------------------------------------------------
// Camera-roll movie and import

void SaveModel::makeCameraRollMovie(const fs::path& audio,
                                    std::function<void(core::Result<fs::path>)> done) {
    auto picture = ui::Image::named(CameraRollMovie::kPictureName);
    core::BackgroundJob::run<fs::path>(
        core::DispatchQueue::makeSerial(CameraRollMovie::kQueueLabel),
        [audio, picture](core::JobContext&) -> core::Result<fs::path> {
            auto made = CameraRollMovie::make(audio, picture);
            if (!made.ok()) return made.reason();
            return core::Result<fs::path>::success(*made.savedMovie);
        },
        {}, std::move(done));
}

void SaveModel::importItem(const fs::path& documents, const media::MediaItem& item,
                           std::function<void(core::Result<>)> completion) {
    // The export is written under a staging name and moved over <documents>/<title>.m4a only
    // once it is complete, so a failed import (an item with no file of its own on this device
    // among them) neither leaves a partial file in the library nor loses the file it would
    // have replaced.
    const fs::path target = ImportFileName::outputPath(documents, item.title);
    auto session = media::M4AExportSession::exportSessionWithMediaItem(item);
    session->setOutputPath(target);
    session->exportAsynchronously(
        [session, completion = std::move(completion)](core::Result<> imported) {
            if (!imported) core::logLine("The import failed: %s", session->error().c_str());
            if (completion) completion(std::move(imported));
        });
}

}  // namespace sondrift::library
