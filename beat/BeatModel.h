#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "beat/PRBpmFinder.h"
#include "platform/core/Result.h"

namespace sondrift::beat {

// The beat calculator's work, without its screen: which song is chosen, the live take's
// steps, the tempo finder's analysis of the song, and what a tempo found leaves behind (an
// entry in the beat history, the count of tempos found, the rating prompt at the third).
//
// One state at a time instead of a set of busy flags, and one guard (canStart) for every
// action: an action the state does not allow does nothing. Each analysis is the finder's
// current one: a new analysis, a new song, a new take, a stop or the model going away cancels
// the one running, which then reports nothing.
//
// The live take itself is recorded by the screen's take view; the model says where it goes
// (startTake) and hears how it ended. A tempo tapped while the stopped take's file is still
// being completed waits for it.
//
// Main thread only. The finder reports on the main queue; the callbacks are called on it.
class BeatModel : public PRBpmFinderDelegate, public std::enable_shared_from_this<BeatModel> {
  public:
    static constexpr const char* kRecordFile = "record.wav";
    static constexpr const char* kBeatsFoundKey = "beatsFound";
    static constexpr int kRatingMark = 3;

    enum class State {
        Idle,            // no song chosen yet
        Ready,           // a song (or an ended take) can be measured
        Recording,       // a live take runs
        EndingTake,      // the take was stopped; its file is being completed
        WaitingForTake,  // measuring was asked for while the take's file is completed
        Analysing,       // the finder measures the song
    };
    enum class Action { StartTake, EndTake, Measure, Stop };

    // Made with the finder, whose delegate it is.
    static std::shared_ptr<BeatModel> make(app::AppContextPtr context);
    explicit BeatModel(app::AppContextPtr context);
    ~BeatModel() override;
    BeatModel(const BeatModel&) = delete;
    BeatModel& operator=(const BeatModel&) = delete;

    // The documents folder's path of a file name (the folder is made when missing).
    static std::filesystem::path documentsPath(const std::string& name);

    State state() const { return state_; }
    bool canStart(Action action) const;

    // The song: its address (a music-library address or a file URL), whether it is a file in
    // the documents folder, and its name (what the history stores with its tempo).
    const std::string& url() const { return url_; }
    bool localFile() const { return localFile_; }
    const std::string& name() const { return name_; }
    const std::shared_ptr<PRBpmFinder>& finder() const { return finder_; }
    bool isRecording() const { return state_ == State::Recording; }

    // The source sheet's choice, before the picker answers: what the next analysis keeps.
    void willChooseLibrarySong();
    void willChooseSavedFile();
    // A song chosen: a music-library item (its copy is removed after the analysis) or a saved
    // file (kept). A running analysis ends.
    void chooseLibrarySong(const std::string& assetURL, const std::string& title);
    void chooseSavedFile(const std::filesystem::path& path);

    // Starts a live take: a running analysis ends and the old take is removed, so a reader
    // still holding it never sees it rewritten. Answers where the take view records
    // ("record.wav" in the documents folder, or while another calculator's take is that file,
    // a new "record-2.wav", …), or nothing while a take runs.
    std::optional<std::filesystem::path> startTake();
    // The user stopped the take: it becomes the song, named `name`. While its file is still
    // being completed (stillWriting) measuring waits for takeEnded().
    void endTake(bool stillWriting, const std::string& name);
    // The take view's reports: the take's file is complete, or no take could be made.
    void takeEnded();
    // The take ends without becoming the song (it failed, or the screen went away during it).
    void dropTake();

    // Measures the song (or, while the take is completed, as soon as it is).
    void measure();
    // Ends the running analysis, or a measure waiting for the take.
    void stop();

    // Set by the screen.
    std::function<void(State)> onStateChanged;  // also at every new analysis
    std::function<void(float)> onProgress;      // 0 … 1; 1 once the song is read to its end
    // The tempo (already stored and counted), or why there is none: NoSound when the song
    // was read but held no beat; any other kind when it could not be read.
    std::function<void(core::Result<float>)> onFinished;

    // The finder's reports.
    void progressSongAnalysis(float progress) override;
    void beatsPerMinutes(float bpm) override;
    void bpmFinderDidFail(BpmFinderFailure failure, const core::Error& why) override;

    // The file of this model's take while the take is (or becomes) the song; empty otherwise.
    const std::filesystem::path& takeFile() const { return takeFile_; }

  private:
    static std::vector<BeatModel*>& liveModels();
    bool isTakeOfAnotherModel(const std::filesystem::path& file) const;
    std::filesystem::path freeTakeFile() const;
    void setState(State state);
    void cancelAnalysis();
    State songState() const { return url_.empty() ? State::Idle : State::Ready; }
    void saveTempo(float bpm);
    void countTempo();

    app::AppContextPtr context_;
    std::shared_ptr<PRBpmFinder> finder_;
    State state_ = State::Idle;
    std::string url_;
    bool localFile_ = false;
    // What the song chosen last is; the sheet's choices before a picker answers do not
    // change it.
    enum class Source { None, LibrarySong, SavedFile, LiveTake };
    Source source_ = Source::None;
    std::string name_;
    // Where this model's take records, while it is or will be the song.
    std::filesystem::path takeFile_;
};

}  // namespace sondrift::beat
