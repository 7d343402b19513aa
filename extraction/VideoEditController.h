#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "app/AppContext.h"
#include "extraction/SliderMarkView.h"
#include "extraction/VideoAsset.h"
#include "extraction/VideoRangeSlider.h"
#include "platform/core/BackgroundJob.h"
#include "platform/core/Timer.h"
#include "platform/media/AudioRangeExport.h"
#include "platform/media/MoviePlayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace sondrift::extraction {

// The extraction screen: previews the chosen video (its pictures and its sound), sets a mark
// in and a mark out with the mark slider or the range slider, and takes the sound of the
// marked range out into "trim.m4a" in the temporary folder; on success it opens the audio
// editor on that file. "Done" takes the range as marked, "Clip" in whole seconds.
//
// Main thread only. The export is a background job that answers on the main queue, holding the
// screen weakly; a screen that goes away cancels it (and takes its status overlay along).
class VideoEditController : public ui::ViewController, public VideoRangeSliderDelegate {
  public:
    static constexpr const char* kScreenName = "Sondrift";
    static constexpr const char* kEditorScreenName = "Reelpull Audio Edit";
    static constexpr const char* kOutputName = "trim.m4a";
    static constexpr double kProgressInterval = 1.0;

    explicit VideoEditController(app::AppContextPtr context);
    ~VideoEditController() override;

    // The chosen video, before the view loads (the selection screen's list owns it).
    void setAsset(const VideoAssetPtr& asset);
    VideoAssetPtr asset() const { return asset_.lock(); }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

    void loadVideoFromURL(const std::filesystem::path& url);
    void onBtnPlay();
    void onSliderChanged();
    void onBtnIn();
    void onBtnOut();
    void onBtnDone();
    void onBtnClip();
    void didChangePlaybackState();
    void movieDurationAvailable();
    void updateSlider();

    // The range slider's reports.
    void rangeSliderDidMove(VideoRangeSlider& slider, double left, double right) override;
    void rangeSliderDidEndDrag(VideoRangeSlider& slider, double left, double right) override;

    // What the screen shows and holds (for tests).
    const std::filesystem::path& url() const { return url_; }
    media::MoviePlayer* moviePlayer() const { return moviePlayer_.get(); }
    SliderMarkView* markView() const { return markView_; }
    VideoRangeSlider* rangeSlider() const { return rangeSlider_; }
    ui::ImageView* previewView() const { return previewView_; }
    ui::Button* btnPlay() const { return btnPlay_; }
    ui::Button* btnIn() const { return btnIn_; }
    ui::Button* btnOut() const { return btnOut_; }
    ui::Button* btnClip() const { return btnClip_; }
    ui::Button* doneButton() const { return doneButton_; }
    ui::Label* lblTime() const { return lblTime_; }
    ui::Label* lblDuration() const { return lblDuration_; }
    bool isTimerRunning() const { return timer_ != nullptr; }
    bool isExporting() const { return exportJob_ != nullptr; }
    double duration() const { return duration_; }
    // The shared working file "<tmp>/trim.m4a".
    static std::filesystem::path outputPath();
    // Where the last export wrote (empty before the first).
    const std::filesystem::path& lastOutput() const { return output_; }

  private:
    enum class Range { AsMarked, WholeSeconds };
    void exportRange(Range range);
    void exportFinished(Range range, const core::Result<media::AudioRangeExport::Written>& result);
    void openAudioEditor(const std::filesystem::path& output);
    void showExportAlert(const std::string& message);
    void showLength(double seconds);
    void showPosition(double seconds);
    void enableEditing(bool enabled);
    void stopTimer();
    std::weak_ptr<VideoEditController> weakSelf();

    std::weak_ptr<const VideoAsset> asset_;
    std::filesystem::path url_;
    double duration_ = 0;
    // The export under way, if any: one at a time.
    std::shared_ptr<core::BackgroundJob> exportJob_;
    // Where the last export wrote: "trim.m4a", or a file of its own beside it while an
    // editor opened from another extraction screen still edits "trim.m4a".
    std::filesystem::path output_;

    ui::View* viewVideo_ = nullptr;
    ui::ImageView* previewView_ = nullptr;
    ui::Button* btnPlay_ = nullptr;
    ui::View* viewRange_ = nullptr;
    SliderMarkView* markView_ = nullptr;
    ui::Label* lblTime_ = nullptr;
    ui::Label* lblDuration_ = nullptr;
    ui::Button* btnIn_ = nullptr;
    ui::Button* btnOut_ = nullptr;
    ui::Button* btnClip_ = nullptr;
    ui::Button* doneButton_ = nullptr;
    VideoRangeSlider* rangeSlider_ = nullptr;
    std::shared_ptr<media::MoviePlayer> moviePlayer_;
    std::unique_ptr<core::Timer> timer_;
    // The application's services and what the folders offer one another.
    app::AppContextPtr context_;
};

}  // namespace sondrift::extraction
