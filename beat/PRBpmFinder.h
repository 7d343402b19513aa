#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "beat/PRBpmFinderDelegate.h"
#include "platform/core/BackgroundJob.h"

namespace sondrift::beat {

// Measures the tempo of one song in beats per minute with aubio's tempo detector. A song is
// either a file in the documents folder (a saved file or the beat calculator's live take) or
// a music-library item of any kind the library lists, which is first copied to a unique name
// in the temporary folder. The analysis streams the file in blocks of 256 frames in the
// background, reports the progress at beats and 1 once the song is read to its end, then the
// tempo (or why there is none), removes the analysed file from the documents folder unless
// told to keep it, and always removes its music-library copy.
//
// One analysis runs at a time: starting a new one, clearing executeScan or destroying the
// finder cancels the running one, which then reports nothing and deletes nothing (its
// music-library copy is still removed). What an analysis keeps (noDelete, the delegate) is
// taken when it starts.
//
// Thread safety: every public operation is for the main thread. The analysis is a background
// job on a global queue of background priority, with one cancel token per analysis, and owns
// its own aubio objects; its reports are posted to the main queue and dropped when the finder
// is gone or the analysis was cancelled.
class PRBpmFinder : public std::enable_shared_from_this<PRBpmFinder> {
  public:
    static constexpr unsigned kHopSize = 256;
    static constexpr unsigned kWindowSize = 1024;

    PRBpmFinder();
    ~PRBpmFinder();
    PRBpmFinder(const PRBpmFinder&) = delete;
    PRBpmFinder& operator=(const PRBpmFinder&) = delete;

    void setDelegate(std::weak_ptr<PRBpmFinderDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // True after creation. Clearing it cancels the running analysis; setting it again lets the
    // next one run.
    bool executeScan() const { return executeScan_; }
    void setExecuteScan(bool executeScan);
    // Keep the analysed file in the documents folder; taken when each analysis starts.
    bool noDelete() const { return noDelete_; }
    void setNoDelete(bool noDelete) { noDelete_ = noDelete; }

    // The last tempo found and the last progress reported.
    float bpm() const { return bpm_; }
    float progress() const { return progress_; }
    bool isAnalysing() const { return current_ != nullptr; }

    // A file in the documents folder (a "file://" URL or a path): analyses it.
    void importSongFromLocalURL(const std::string& url, const std::string& title);
    // A music-library item's URL: copies the item to the temporary folder and analyses the
    // copy. An empty URL does nothing.
    void importSongFromURL(const std::string& url, const std::string& title);
    // Analyses the documents folder's file of the URL's last path component, in the background;
    // returns at once.
    void getBpmFromSong(const std::string& url);

    static std::filesystem::path documentsDirectory();
    static bool fileExistsInDocumentsDirectory(const std::string& fileName);
    static void deleteFileInDocumentsDirectory(const std::string& fileName);
    // The decoded path of a "file://" URL (a plain path stays as it is), as aubio takes it.
    static std::string getCharFromFilename(const std::string& url);

    // The title as a file name: trimmed, then every blank, double quote, slash and apostrophe
    // turned into the replacement.
    static std::string changeSpaceTo(const std::string& replacement, const std::string& fromString);
    // Every occurrence of the text replaced by "-".
    static std::string stringToRepleace(const std::string& toReplace, const std::string& inString);

    // One analysis, start to end, on the calling thread: what the background job runs. It stops
    // after the block during which the token was cancelled. onBeat gets the time of each beat
    // in seconds.
    struct Analysis {
        enum class Status { Found, NoTempo, Unreadable, Cancelled };
        Status status = Status::Unreadable;
        float bpm = 0;
        std::int64_t frames = 0;
        unsigned sampleRate = 0;
        std::int64_t beats = 0;
    };
    static Analysis analyse(const std::filesystem::path& path, unsigned sampleRate,
                            const core::CancelToken& cancelled,
                            const std::function<void(float beatSeconds)>& onBeat = {});

  private:
    struct Run;
    struct Outcome;

    // The one place where an analysis leaves the main thread: `work` runs as a background job
    // with the run's cancel token; progress and the outcome come back on the main queue.
    void startRun(const std::shared_ptr<Run>& run,
                  std::function<Outcome(const std::shared_ptr<Run>&, core::JobContext&)> work);
    std::shared_ptr<Run> newRun();
    void cancelRun();
    void finishRun(Run& run, Outcome outcome);
    void reportProgress(float progress);
    // The analysis of one file on the background job; progress goes to the job's context.
    static Outcome runAnalysis(const std::filesystem::path& file, core::JobContext& job);

    std::weak_ptr<PRBpmFinderDelegate> delegate_;
    bool executeScan_ = true;
    bool noDelete_ = false;
    float bpm_ = 0;
    float progress_ = 0;
    std::shared_ptr<Run> current_;
};

}  // namespace sondrift::beat
