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
#include "platform/core/BackgroundJob.h"
#include "platform/core/Timer.h"
#include "platform/core/WorkingFiles.h"
#include "platform/media/AudioPlayer.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/LoadingIndicator.h"
#include "platform/ui/MusicPickerController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WaveProgressView.h"
#include "voice/CircleProgressView.h"
#include "voice/PresetRenderer.h"

namespace sondrift::kit {
class SaveToDocuments;
}  // namespace sondrift::kit

namespace sondrift::voice {

// The voice changer: the user records a take with the microphone, or imports a song from the
// music library or a saved file, always into the working file "record.wav" of the caches
// folder; then taps one of the 21 effect cells to hear the take in that voice, plays the take
// itself, loops playback, and saves what was heard last into the documents folder.
//
// Everything that changes "record.wav" or renders from it runs one at a time: while a take,
// an import, a render or a save runs, Import, Record and the presets are disabled, and the
// presets, Play and Save wait for a complete take (the take view's report, or the end of a
// successful import). Failures are shown in an alert.
//
// Main thread only. The import is a background job on the serial queue "ImportQueue"
// (kit::AudioImport), a render runs on a global queue under the loading indicator, a
// save is the save-to-Documents flow (kit::SaveToDocuments); each reports back on the
// main queue and holds the screen weakly. The screen holds the layout and the state.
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
    static constexpr const char* kCellIdentifier = "identifier";
    static constexpr const char* kMinionCounterKey = "minionPlayed";
    static constexpr int kImportBlockFrames = kit::AudioImport::kBlockFrames;
    static constexpr double kLayoutAnimationSeconds = 0.5;
    static constexpr double kPlaybackTimerSeconds = 0.05;
    static constexpr double kTakeViewHeight = 200;
    static constexpr double kVoiceButtonSize = 43;
    static constexpr double kVoiceButtonDistance = 100;

    explicit RecordViewController(app::AppContextPtr context);
    ~RecordViewController() override;

    // The caches folder's path of a working file.
    static std::filesystem::path fullPathAtCache(const std::string& name);

    // Lifecycle.
    void loadView() override;
    void viewDidLoad() override;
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
    bool loop() const { return loop_; }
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
    ui::Button* btnRecord() const { return btnRecord_; }
    ui::Button* btnStopRecord() const { return btnStopRecord_; }
    ui::View* recordContainer() const { return recordContainer_; }
    ui::View* playerContainer() const { return playerContainer_; }
    ui::Button* btnStopPlay() const { return btnStopPlay_; }
    ui::CollectionView* effectsCollectionView() const { return effectsCollectionView_; }
    double effectsCollectionViewBottomEdgeConstant() const { return collectionBottomConstant_; }
    kit::FXRecordArcView* recordView() const { return recordView_; }
    CircleProgressView* circleProgressView() const { return circleProgressView_; }
    ui::Button* btnVoice1() const { return btnVoice1_; }
    ui::Button* btnVoice2() const { return btnVoice2_; }
    ui::Button* btnVoice3() const { return btnVoice3_; }
    const ui::BarButtonItemPtr& importButton() const { return importButton_; }
    ui::WaveProgressView* waveView() const { return waveView_; }
    ui::LoadingIndicator* spinner() const { return spinner_; }
    const std::map<ui::IndexPath, std::string>& iconsDict() const { return iconsDict_; }
    const std::shared_ptr<media::AudioPlayer>& audioPlayer() const { return audioPlayer_; }
    bool isPlaybackTimerRunning() const { return timer_ != nullptr; }
    const std::optional<ui::IndexPath>& lastPlayedEffectIndexPath() const {
        return lastPlayedEffectIndexPath_;
    }
    const std::filesystem::path& effectsFilePath() const { return effectsFilePath_; }
    const std::shared_ptr<PresetRenderer>& renderer() const { return renderer_; }

    bool isTakeRunning() const { return takeRunning_; }
    bool hasTake() const { return takeReady_; }
    bool isImporting() const { return importing_; }
    bool isRendering() const { return rendering_; }
    bool isSaving() const;

    // Told whenever the percentage an import shows changes (tests, progress logs).
    std::function<void(int percent)> onImportProgress;
    // Told whenever the percentage a render shows changes, once the indicator shows it.
    std::function<void(int percent)> onRenderProgress;

  private:
    void layoutCollapsed();
    void layoutFannedOut();
    void setCollectionBottomConstant(double constant);
    double hiddenCollectionConstant();
    void prepareImport();
    void startImport(const std::string& sourceURL);
    void importProgress(int percent);
    void importFinished(const core::Result<std::int64_t>& copied);
    void updateControls();
    void showRenderProgress(int percent);
    void renderFinished(int item, const core::Result<>& rendered);
    void stopPlayback();
    std::weak_ptr<RecordViewController> weakSelf();

    // Views made in code (the scene's outlets and what the screen adds to them).
    ui::Button* btnRecord_ = nullptr;
    ui::Button* btnStopRecord_ = nullptr;
    ui::View* recordContainer_ = nullptr;
    ui::View* playerContainer_ = nullptr;
    ui::Button* btnStopPlay_ = nullptr;
    ui::CollectionView* effectsCollectionView_ = nullptr;
    // The clipping band the grid lies in (see loadView).
    ui::View* effectsBand_ = nullptr;
    double collectionBottomConstant_ = 0;
    kit::FXRecordArcView* recordView_ = nullptr;
    CircleProgressView* circleProgressView_ = nullptr;
    ui::Button* btnVoice1_ = nullptr;
    ui::Button* btnVoice2_ = nullptr;
    ui::Button* btnVoice3_ = nullptr;
    ui::BarButtonItemPtr importButton_;
    ui::WaveProgressView* waveView_ = nullptr;
    ui::LoadingIndicator* spinner_ = nullptr;

    std::shared_ptr<PresetRenderer> renderer_;
    std::shared_ptr<core::BackgroundJob> importJob_;
    std::shared_ptr<kit::SaveToDocuments> saveFlow_;
    std::map<ui::IndexPath, std::string> iconsDict_;
    std::shared_ptr<media::AudioPlayer> audioPlayer_;
    std::unique_ptr<core::Timer> timer_;
    bool loop_ = false;
    std::optional<ui::IndexPath> lastPlayedEffectIndexPath_;
    std::filesystem::path effectsFilePath_;

    bool takeStartPending_ = false;
    bool takeRunning_ = false;
    bool takeReady_ = false;
    bool importing_ = false;
    bool rendering_ = false;
    // The render and its delays; they end with the screen.
    core::JobOwner jobs_;
    // The application's services and what the folders offer one another.
    app::AppContextPtr context_;
};

}  // namespace sondrift::voice
