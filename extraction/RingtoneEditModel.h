#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/BackgroundJob.h"
#include "platform/core/Result.h"
#include "platform/media/AudioFile.h"
#include "platform/media/M4AExportSession.h"
#include "platform/media/MediaItem.h"

namespace sondrift::extraction {

// The ringtone editor's work, without its screen: the song it holds (a saved file or a copy of
// a music-library item) and its waveform, the fade switches, the marker of the 30 seconds that
// will be cut and the waveform's zoom, and the cut and conversion into "<name>.m4r".
//
// Main thread only. The copy, the waveform and the cut run in the background and answer on the
// main loop through the callbacks; everything still running ends with the model. One cut and
// conversion at a time: canStart(Action) says what the state allows.
class RingtoneEditModel {
  public:
    enum class State {
        Empty,       // no song yet, or the last one could not be opened
        Loading,     // the copy or the waveform is on its way
        Ready,       // a song to play and cut
        Converting,  // the cut and the conversion run
        Finished,    // the ringtone is made
    };
    enum class Action { Open, Convert };

    // The report of a conversion's end comes this long after it.
    static constexpr double kReportDelay = 1.0;
    // A zoom stops where the waveform's peaks (AudioFile::kDefaultWaveformPoints of them across
    // the song) are three points apart on a phone's width: further on it would only stretch
    // them, and a much wider drawing is more than the display can draw.
    static constexpr double kMaximumZoom = 8;

    struct Song {
        std::string title;
        double seconds = 0;  // above 0
    };
    // The marker of the window, in the waveform's points: from the start point on.
    struct Band {
        double x = 0;
        double width = 0;
    };

    RingtoneEditModel() = default;
    ~RingtoneEditModel();
    RingtoneEditModel(const RingtoneEditModel&) = delete;
    RingtoneEditModel& operator=(const RingtoneEditModel&) = delete;

    State state() const { return state_; }
    bool canStart(Action action) const;

    // Opens a saved file: its name and length, or why it holds nothing to cut (missing,
    // damaged, no sound). The waveform follows through onWaveform.
    core::Result<Song> openFile(const std::filesystem::path& path);
    // Opens a music-library item: its copy in the caches folder gives the waveform. An item
    // without a file counts as no song; onWaveform says why.
    Song openItem(const media::MediaItem& item);

    // The waveform's first channel, or why there is none; the loading has ended either way.
    std::function<void(core::Result<std::vector<float>>)> onWaveform;
    std::function<void(double fraction)> onProgress;
    // A conversion's end, kReportDelay later: the ringtone, or why not (the reason of a cut
    // that failed, of a refused encoder, of the conversion).
    std::function<void(core::Result<std::filesystem::path>)> onFinished;

    // Stores the typed name when it is one the documents folder takes.
    core::Result<> setFilename(const std::string& name);
    // Cuts the 30 seconds from the start point with the fades and converts them. A refusal
    // (too short, unreadable) answers at once and leaves the state as it was.
    core::Result<> convert(float startSeconds);

    bool toggleFadeIn() { return fadeInSelected_ = !fadeInSelected_; }
    bool toggleFadeOut() { return fadeOutSelected_ = !fadeOutSelected_; }

    // "Start Time: mm:ss" and "End Time: mm:ss" for a start point in seconds.
    static std::string startText(double seconds);
    static std::string endText(double seconds);
    // "00:00 / mm:ss" for a song's length.
    static std::string lengthText(double seconds);
    static Band band(double startSeconds, double songSeconds, double plotWidth);
    // The content's width after a pinch: back to the unscaled width below it or when the
    // content is too low, never past kMaximumZoom.
    static double zoomedWidth(double width, double scale, double unscaledWidth, double height);

    const std::string& url() const { return url_; }
    const std::optional<media::MediaItem>& item() const { return item_; }
    const std::string& filename() const { return filename_; }
    double songSeconds() const { return songSeconds_; }
    bool fadeInSelected() const { return fadeInSelected_; }
    bool fadeOutSelected() const { return fadeOutSelected_; }
    media::AudioFile* audioFile() const { return audioFile_.get(); }
    media::M4AExportSession* copySession() const { return copySession_.get(); }

  private:
    void setState(State state) { state_ = state; }
    void stopLoading();
    void loadWaveform(const std::filesystem::path& path);
    void waveformArrived(core::Result<media::WaveformData> data);
    void copyFinished(const std::shared_ptr<media::M4AExportSession>& session,
                      const std::filesystem::path& copy);
    void cutFinished(core::Result<> cut);
    void report(core::Result<std::filesystem::path> result);

    State state_ = State::Empty;
    std::optional<media::MediaItem> item_;
    std::string url_;
    std::string filename_;
    double songSeconds_ = 0;
    bool fadeInSelected_ = false;
    bool fadeOutSelected_ = false;
    std::shared_ptr<media::AudioFile> audioFile_;
    std::shared_ptr<media::M4AExportSession> copySession_;
    std::shared_ptr<media::M4AExportSession> conversion_;
    std::shared_ptr<core::BackgroundJob> waveformJob_;
    core::JobOwner jobs_;
};

}  // namespace sondrift::extraction
