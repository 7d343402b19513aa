#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/AppContext.h"
#include "kit/AudioImport.h"
#include "kit/FXRecordArcView.h"
#include "kit/SelectSavedFileViewController.h"
#include "platform/core/WorkingFiles.h"
#include "platform/media/AudioPlayer.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/MusicPickerController.h"
#include "platform/ui/ViewController.h"
#include "voice/PresetRenderer.h"
#include "voice/RecordLayout.h"
#include "voice/RecordModel.h"
#include "voice/RecordPlayback.h"

namespace sondrift::kit {
class SaveToDocuments;
}  // namespace sondrift::kit

namespace sondrift::voice {

// The voice changer: the user records a take with the microphone, or imports a song from the
// music library or a saved file, always into the working file "record.wav" of the caches
// folder; then taps one of the 21 effect cells to hear the take in that voice, plays the take
// itself, loops playback, and saves what was heard last into the documents folder.
//
// The screen binds its views (RecordLayout) to its work (RecordModel, which runs one thing at
// a time and owns the import and the renders): while anything runs, Import, Record and the
// presets are disabled, and the presets, Play and Save wait for a complete take. Leaving or
// covering the screen calls its render off. Failures are shown through app::FailureAlert.
//
// Main thread only. A save is the save-to-Documents flow (kit::SaveToDocuments), which reports
// back on the main queue and holds the screen weakly.
class RecordViewController : public ui::ViewController,
                             public ui::CollectionViewDataSource,
                             public ui::CollectionViewDelegate,
                             public kit::FXRecordArcViewDelegate,
                             public media::AudioPlayerDelegate,
                             public ui::MediaPickerDelegate,
                             public kit::SelectFileDelegate {
  public:
    static constexpr const char* kScreenName = "Voice Changer";
    static constexpr const char* kWalkthroughFlag = "ShowHelpVoiceChanger";
    static constexpr const char* kRecordFile = core::WorkingFiles::kRecord;
    static constexpr const char* kCellIdentifier = RecordLayout::kCellIdentifier;
    static constexpr const char* kMinionCounterKey = "minionPlayed";
    static constexpr int kImportBlockFrames = kit::AudioImport::kBlockFrames;
    static constexpr double kLayoutAnimationSeconds = 0.5;
    static constexpr double kPlaybackTimerSeconds = RecordPlayback::kTimerSeconds;
    static constexpr double kTakeViewHeight = RecordLayout::kTakeViewHeight;
    static constexpr double kVoiceButtonSize = RecordLayout::kVoiceButtonSize;
    static constexpr double kVoiceButtonDistance = RecordLayout::kVoiceButtonDistance;

    explicit RecordViewController(app::AppContextPtr context);
    ~RecordViewController() override;

    // The caches folder's path of a working file.
    static std::filesystem::path fullPathAtCache(const std::string& name);

    // Lifecycle.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

    // The take.
    void onTapRecord();
    void onCancelRecord();
    void recordArcView(kit::FXRecordArcView& view, const std::string& voiceRecorded,
                       float length) override;
    void recordArcViewDidFail(kit::FXRecordArcView& view, const std::string& voiceRecorded,
                              const std::string& reason) override;

    // The import.
    void import();
    void actionSheet(ui::AlertController& sheet, int clickedButtonAtIndex);
    void mediaPicker(ui::MusicPickerController& picker,
                     const std::vector<media::MediaItem>& didPickMediaItems) override;
    void mediaPickerDidCancel(ui::MusicPickerController& picker) override;
    void didSelectFile(const kit::File& file) override;
    void hideButtons();

    // Playback.
    void setLoop();
    bool loop() const { return playback_ && playback_->loop(); }
    void playOriginal();
    void playAudio(const std::string& fileName);
    void onTimer();
    void audioPlayerDidFinishPlaying(media::AudioPlayer& player, bool successfully) override;
    void onStopPlay();
    void onChangeVoice();

    // The effects collection.
    void moreButtonTapped();
    void showEffectsCollectionView();
    void hideEffectsCollectionView();
    int numberOfSections(ui::CollectionView& collectionView) override;
    int numberOfItems(ui::CollectionView& collectionView, int section) override;
    ui::CollectionViewCell* cellForItem(ui::CollectionView& collectionView,
                                        const ui::IndexPath& indexPath) override;
    void didSelectItem(ui::CollectionView& collectionView, const ui::IndexPath& indexPath) override;

    // The voice buttons.
    void createVoiceButtons();
    ui::Rect calcBtnFrame(const ui::Button& button) const;

    // Saving.
    void saveButtonTapped();
    void moveFileToSavedFiles(const std::filesystem::path& path);
    // The name alert's answer (0 Cancel, 1 Save), handed to the save flow.
    void alertView(ui::AlertController& alert, int clickedButtonAtIndex);
    // The file Save would store now: the take, or the result of the last successful render.
    std::filesystem::path fileToSave() const;

    // What the screen holds, for its users and tests.
    ui::Button* btnRecord() const { return views_.btnRecord; }
    ui::Button* btnStopRecord() const { return views_.btnStopRecord; }
    ui::View* recordContainer() const { return views_.recordContainer; }
    ui::View* playerContainer() const { return views_.playerContainer; }
    double effectsCollectionViewBottomEdgeConstant() const {
        return views_.collectionBottomConstant;
    }
    ui::Button* btnStopPlay() const { return views_.btnStopPlay; }
    ui::CollectionView* effectsCollectionView() const { return views_.effectsCollectionView; }
    kit::FXRecordArcView* recordView() const { return views_.recordView; }
    CircleProgressView* circleProgressView() const { return views_.circleProgressView; }
    const ui::BarButtonItemPtr& importButton() const { return importButton_; }
    ui::Button* btnVoice1() const { return views_.btnVoice1; }
    ui::Button* btnVoice2() const { return views_.btnVoice2; }
    ui::Button* btnVoice3() const { return views_.btnVoice3; }
    ui::WaveProgressView* waveView() const { return views_.waveView; }
    const std::map<ui::IndexPath, std::string>& iconsDict() const { return iconsDict_; }
    ui::LoadingIndicator* spinner() const { return views_.spinner; }
    std::shared_ptr<media::AudioPlayer> audioPlayer() const {
        return playback_ ? playback_->player() : nullptr;
    }
    bool isPlaybackTimerRunning() const { return playback_ && playback_->isTimerRunning(); }
    // The effect whose result the user heard last, for the take in place.
    std::optional<ui::IndexPath> lastPlayedEffectIndexPath() const;
    const std::filesystem::path& effectsFilePath() const { return effectsFilePath_; }
    std::shared_ptr<PresetRenderer> renderer() const {
        return model_ ? model_->renderer() : nullptr;
    }
    // The screen's work; made when the screen loads.
    const RecordModel* model() const { return model_.get(); }

    bool isTakeRunning() const {
        return model_ && model_->state() == RecordModel::State::Recording;
    }
    bool hasTake() const { return model_ && model_->hasTake(); }
    bool isImporting() const { return model_ && model_->state() == RecordModel::State::Importing; }
    bool isRendering() const { return model_ && model_->state() == RecordModel::State::Rendering; }
    bool isSaving() const;

    // Told whenever the percentage an import shows changes (tests, progress logs).
    std::function<void(int percent)> onImportProgress;
    // Told whenever the percentage a render shows changes, once the indicator shows it.
    std::function<void(int percent)> onRenderProgress;

  private:
    void bindModel();
    void prepareImport();
    void importProgress(int percent);
    void importFinished(const core::Result<std::int64_t>& copied);
    void updateControls();
    void showRenderProgress(int percent);
    void renderFinished(int item, const core::Result<>& rendered);
    std::weak_ptr<RecordViewController> weakSelf();

    RecordViews views_;
    ui::BarButtonItemPtr importButton_;
    std::unique_ptr<RecordModel> model_;
    std::shared_ptr<kit::SaveToDocuments> saveFlow_;
    std::map<ui::IndexPath, std::string> iconsDict_;
    std::unique_ptr<RecordPlayback> playback_;
    std::filesystem::path effectsFilePath_;
    // A take's start waits for the record area's animation; leaving the screen calls it off.
    bool takeStartPending_ = false;
    // The application's services and what the folders offer one another.
    app::AppContextPtr context_;
};

}  // namespace sondrift::voice
