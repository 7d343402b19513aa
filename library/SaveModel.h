#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kit/File.h"
#include "platform/core/Result.h"
#include "platform/core/Timer.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/MusicLibrary.h"

namespace sondrift::library {

// The saved-file library's work, without a window: the listing of the documents folder, the
// one in-row preview and its timer, the delete of a confirmed file, the camera-roll movie and
// the import of a music-library song.
//
// One preview plays at a time. A file that cannot be played starts none and answers why (it
// is gone, empty, holds no sound, or is damaged or not audio); the next tap on it asks again.
// A preview that played to its end stays the playing file, so the next tap on it only clears
// it.
//
// Main thread only. The movie and the import answer whether or not the screen is still
// there (their overlays are the application's); the preview's timer and player go with the
// model.
class SaveModel {
  public:
    using FileList = std::vector<std::shared_ptr<kit::File>>;

    enum class State {
        Idle,          // no preview
        Previewing,    // a preview plays (or is paused by a seek)
        PreviewEnded,  // the preview played to its end; its file is still the playing one
    };

    explicit SaveModel(std::filesystem::path documents);
    ~SaveModel();
    SaveModel(const SaveModel&) = delete;
    SaveModel& operator=(const SaveModel&) = delete;

    State state() const { return state_; }

    // A row's preview position changed to `seconds` (0 when it stops, its end when it ends).
    std::function<void(const std::shared_ptr<kit::File>& file, double seconds)> onRowProgress;
    // Each second while a preview plays.
    std::function<void()> onTick;

    // Lists the documents folder again, as a new list object. The preview is left alone.
    void loadFiles();
    const std::shared_ptr<FileList>& files() const { return files_; }
    std::optional<std::size_t> indexOfFile(const std::shared_ptr<kit::File>& file) const;

    // A row's play button: the playing file's stops the preview (nothing); another file's
    // starts its preview (its duration) or answers why it cannot play.
    core::Result<std::optional<double>> togglePreview(const std::shared_ptr<kit::File>& file);
    // A row's slider: seeks the one preview; nothing without one.
    void seekPreview(double seconds);
    const std::shared_ptr<kit::File>& playingFile() const { return playingFile_; }
    const std::shared_ptr<media::AudioPlayer>& player() const { return player_; }
    bool isPreviewTimerRunning() const { return previewTimer_ != nullptr; }

    // The delete: the file being confirmed, then removed. Answers the row it had in the list,
    // or nothing when the list had to be made again (the file was listed no more). A file
    // that cannot be removed stays listed, and the answer says why.
    void selectFile(std::shared_ptr<kit::File> file) { selectedFile_ = std::move(file); }
    const std::shared_ptr<kit::File>& selectedFile() const { return selectedFile_; }
    core::Result<std::optional<std::size_t>> deleteSelectedFile();

    // The camera-roll movie of a saved file, made on its own queue; `done` answers the saved
    // movie or why there is none.
    static void makeCameraRollMovie(const std::filesystem::path& audio,
                                    std::function<void(core::Result<std::filesystem::path>)> done);
    // Exports the item's sound into <documents>/<title>.m4a; `completion` runs on the main
    // queue once the export has ended (posted, never inline), with why when it failed.
    static void importItem(const std::filesystem::path& documents, const media::MediaItem& item,
                           std::function<void(core::Result<>)> completion);

  private:
    void startPreviewTimer();
    void stopPreview();
    void previewDidFinish(const media::AudioPlayer* player);

    std::filesystem::path documents_;
    State state_ = State::Idle;
    std::shared_ptr<FileList> files_ = std::make_shared<FileList>();
    std::shared_ptr<kit::File> selectedFile_;
    std::shared_ptr<kit::File> playingFile_;
    std::shared_ptr<media::AudioPlayer> player_;
    std::unique_ptr<core::Timer> previewTimer_;
};

}  // namespace sondrift::library
