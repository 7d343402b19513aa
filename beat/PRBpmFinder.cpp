#include "beat/PRBpmFinder.h"

#include <aubio/aubio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <system_error>

#include "platform/core/AppHome.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/FileNameValidator.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/InputFile.h"
#include "platform/media/MediaURL.h"

namespace sondrift::beat {
namespace fs = std::filesystem;

namespace {

// The extension of a music-library address "ipod-library://item/item.<ext>?id=<n>" (or of a
// plain path), lower case.
std::string extensionOfURL(const std::string& url) {
    std::string path = url.substr(0, url.find('?'));
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// A new empty file "<stem>-XXXXXX.<extension>" in the folder, made atomically so that no
// other file is ever written over; nothing when it cannot be made, with errno in *error.
std::optional<fs::path> makeUniqueFile(const fs::path& folder, std::string stem,
                                       const std::string& extension, int* error) {
    if (!core::FileNameValidator::isValid(stem + "-XXXXXX", extension)) stem = "song";
    std::string pattern = (folder / (stem + "-XXXXXX." + extension)).string();
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(extension.size() + 1));
    if (fd < 0) {
        *error = errno;
        return std::nullopt;
    }
    ::close(fd);
    return fs::path(pattern);
}

// Why a song that is there cannot be measured.
core::Error unreadableSong() {
    return core::Error(core::ErrorKind::Unreadable,
                       "The song is damaged or is not in a sound format");
}

// True when the file begins as a WAVE or AIFF file does ("RIFF", "RIFX", "RF64", "FORM").
bool isPlainSoundFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char magic[4] = {};
    if (!in.read(magic, sizeof magic)) return false;
    const std::string head(magic, sizeof magic);
    return head == "RIFF" || head == "RIFX" || head == "RF64" || head == "FORM";
}

}  // namespace

// One analysis: what it was started with and its job (whose token cancels it). Main thread.
struct PRBpmFinder::Run {
    std::shared_ptr<core::BackgroundJob> job;
    // Taken when the analysis starts.
    bool noDelete = false;
    std::weak_ptr<PRBpmFinderDelegate> delegate;
    // The documents folder's file to remove after the analysis unless noDelete is set.
    std::string documentsName;
};

// What the job hands back: the analysis, or why it ended without a tempo.
struct PRBpmFinder::Outcome {
    Analysis analysis;
    std::optional<BpmFinderFailure> failure;
    std::optional<core::Error> reason;

    void fail(BpmFinderFailure what, core::Error why) {
        failure = what;
        reason = std::move(why);
    }
};

PRBpmFinder::PRBpmFinder() = default;

PRBpmFinder::~PRBpmFinder() {
    cancelRun();
}

void PRBpmFinder::setExecuteScan(bool executeScan) {
    executeScan_ = executeScan;
    if (!executeScan) cancelRun();
}

std::shared_ptr<PRBpmFinder::Run> PRBpmFinder::newRun() {
    cancelRun();
    auto run = std::make_shared<Run>();
    run->noDelete = noDelete_;
    run->delegate = delegate_;
    current_ = run;
    progress_ = 0;
    return run;
}

void PRBpmFinder::cancelRun() {
    if (current_ && current_->job) current_->job->cancel();
    current_.reset();
}

void PRBpmFinder::startRun(
    const std::shared_ptr<Run>& run,
    std::function<Outcome(const std::shared_ptr<Run>&, core::JobContext&)> work) {
    run->job = core::BackgroundJob::start<PRBpmFinder, Outcome>(
        core::DispatchQueue::global(core::DispatchQueue::Priority::Background), shared_from_this(),
        [run, work = std::move(work)](core::JobContext& job) -> core::Result<Outcome> {
            Outcome outcome = work(run, job);
            if (job.isCancelled()) return core::Result<Outcome>::cancelled();
            return core::Result<Outcome>::success(std::move(outcome));
        },
        [run](PRBpmFinder& self, int percent) {
            if (self.current_ == run) self.reportProgress(static_cast<float>(percent) / 100.0f);
        },
        [run](PRBpmFinder& self, core::Result<Outcome> result) {
            if (self.current_ == run) self.current_.reset();
            // Cancellation happens on this thread, so a cancelled run is known here for
            // certain, and its file (perhaps being replaced by a new take right now) is left
            // alone.
            if (result.isCancelled() || run->job->isCancelled() || !result.ok()) return;
            self.finishRun(*run, std::move(result.value()));
        });
    // A scan that was stopped before it began ends at once.
    if (!executeScan_) run->job->cancel();
}

// ---------------------------------------------------------------------------------------------
// Starting an analysis

void PRBpmFinder::importSongFromLocalURL(const std::string& url, const std::string& title) {
    core::logLine("------ Title %s", changeSpaceTo("-", title).c_str());
    getBpmFromSong(url);
}

void PRBpmFinder::importSongFromURL(const std::string& url, const std::string& title) {
    const std::string cleaned = changeSpaceTo("-", title);
    core::logLine("------ Title %s", cleaned.c_str());
    if (url.empty()) return;
    auto run = newRun();
    startRun(run, [url, cleaned](const std::shared_ptr<Run>&, core::JobContext& job) {
        Outcome outcome;
        if (job.isCancelled()) return outcome;
        // Any song the library lists is copied under its own extension, so the decoder knows
        // its kind; aubio reads whatever FFmpeg reads.
        const auto source = media::MediaURL::pathFromURL(url);
        std::error_code ec;
        if (!source || !fs::exists(*source, ec)) {
            core::logLine("The music-library item %s cannot be copied", url.c_str());
            outcome.fail(BpmFinderFailure::NoSong,
                         core::Error(core::ErrorKind::NotFound,
                                     "The song is no longer in the music library"));
            return outcome;
        }
        // The copy goes to a name of its own in the temporary folder, so it never meets a
        // saved file or an earlier copy, and it is removed however the analysis ends.
        const std::string extension = extensionOfURL(url);
        int madeError = 0;
        const auto copy = makeUniqueFile(core::AppHome::tmp(), cleaned, extension, &madeError);
        if (copy) fs::copy_file(*source, *copy, fs::copy_options::overwrite_existing, ec);
        if (!copy || ec) {
            core::logLine("The music-library item %s cannot be copied: %s", url.c_str(),
                          copy ? ec.message().c_str() : "no temporary file");
            const core::Error why =
                copy ? core::Error::fromSystem(ec) : core::Error::fromErrno(madeError);
            if (copy) fs::remove(*copy, ec);
            outcome.fail(BpmFinderFailure::NoSong,
                         why.within("The song cannot be copied from the music library"));
            return outcome;
        }
        outcome = runAnalysis(*copy, job);
        fs::remove(*copy, ec);
        if (ec)
            core::logLine("The copy %s cannot be removed: %s", copy->c_str(), ec.message().c_str());
        return outcome;
    });
}

void PRBpmFinder::getBpmFromSong(const std::string& url) {
    const fs::path name = fs::path(getCharFromFilename(url)).filename();
    const fs::path file = documentsDirectory() / name;
    core::logLine("songTitle %s - fname %s", url.c_str(), file.c_str());
    auto run = newRun();
    run->documentsName = name.string();
    startRun(run, [file](const std::shared_ptr<Run>&, core::JobContext& job) {
        return runAnalysis(file, job);
    });
}

// ---------------------------------------------------------------------------------------------
// The analysis (background)

PRBpmFinder::Outcome PRBpmFinder::runAnalysis(const fs::path& file, core::JobContext& job) {
    Outcome outcome;
    if (job.isCancelled()) {
        outcome.analysis.status = Analysis::Status::Cancelled;
        return outcome;
    }
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        core::logLine("%s cannot be read: it does not exist", file.c_str());
        outcome.fail(BpmFinderFailure::Unreadable,
                     core::Error(core::ErrorKind::NotFound, "The song is no longer there"));
        return outcome;
    }
    // The duration and rate come from an audio player on the file, which decodes nothing yet;
    // a file it cannot open leaves both 0 (aubio may still read it, without progress).
    double duration = 0;
    unsigned rate = 0;
    std::string error;
    if (auto player = media::AudioPlayer::initWithContentsOfPath(file, &error)) {
        duration = player->duration();
        rate = static_cast<unsigned>(std::max(0, player->sampleRate()));
    } else {
        core::logLine("error AVAudioPlayer %s", error.c_str());
        // What FFmpeg cannot decode, aubio's own FFmpeg reader cannot either (and on a file
        // whose container opens but whose sound does not, it leaks what it allocated); only its
        // plain WAVE and AIFF readers may still take the file.
        if (!isPlainSoundFile(file)) {
            outcome.analysis.status = Analysis::Status::Unreadable;
            outcome.fail(BpmFinderFailure::Unreadable, unreadableSong());
            return outcome;
        }
    }
    outcome.analysis = analyse(file, rate, *job.token(), [&](float beatSeconds) {
        // The progress at a beat, posted only when the shown whole percent changes.
        if (duration > 0) job.progress(static_cast<int>(beatSeconds / duration * 100));
    });
    if (outcome.analysis.status == Analysis::Status::Unreadable)
        outcome.fail(BpmFinderFailure::Unreadable, unreadableSong());
    else if (outcome.analysis.status == Analysis::Status::NoTempo)
        outcome.fail(BpmFinderFailure::NoTempo,
                     core::Error(core::ErrorKind::NoSound, "No beat can be heard in it"));
    return outcome;
}

PRBpmFinder::Analysis PRBpmFinder::analyse(const fs::path& path, unsigned sampleRate,
                                           const core::CancelToken& cancelled,
                                           const std::function<void(float)>& onBeat) {
    Analysis result;
    aubio_source_t* source = new_aubio_source(path.c_str(), sampleRate, kHopSize);
    if (!source) {
        core::logLine("aubio cannot open %s", path.c_str());
        return result;
    }
    if (sampleRate == 0) sampleRate = aubio_source_get_samplerate(source);
    // aubio's own readers take any rate a header claims; one that no audio uses (1 Hz, 769 kHz)
    // makes the song unreadable, as everywhere else.
    if (!media::InputFile::isSaneSampleRate(static_cast<int>(sampleRate))) {
        core::logLine("%s cannot be read: unsupported sample rate %u Hz", path.c_str(), sampleRate);
        del_aubio_source(source);
        return result;
    }
    fvec_t* in = new_fvec(kHopSize);
    fvec_t* out = new_fvec(2);
    aubio_tempo_t* tempo = sampleRate > 0 ? new_aubio_tempo("default", kWindowSize, kHopSize,
                                                            static_cast<uint_t>(sampleRate))
                                          : nullptr;
    result.sampleRate = sampleRate;
    if (in && out && tempo) {
        uint_t read = 0;
        do {
            aubio_source_do(source, in, &read);
            aubio_tempo_do(tempo, in, out);
            if (out->data[0] != 0) {
                ++result.beats;
                if (onBeat) onBeat(aubio_tempo_get_last_s(tempo));
            }
            result.frames += read;
        } while (read == kHopSize && !cancelled.isCancelled());
        core::logLine("read %.2fs, %d frames at %dHz (%d blocks) from %s\n",
                      static_cast<double>(result.frames) / sampleRate,
                      static_cast<int>(result.frames), static_cast<int>(sampleRate),
                      static_cast<int>(result.frames / kHopSize), path.c_str());
        if (cancelled.isCancelled()) {
            result.status = Analysis::Status::Cancelled;
        } else {
            result.bpm = aubio_tempo_get_bpm(tempo);
            // aubio answers a guess even for silence (122.88 over ten seconds) or 0: a tempo
            // counts only when a beat was heard and the value makes sense.
            const bool found = result.beats > 0 && std::isfinite(result.bpm) && result.bpm > 0;
            result.status = found ? Analysis::Status::Found : Analysis::Status::NoTempo;
        }
    }
    if (tempo) del_aubio_tempo(tempo);
    if (in) del_fvec(in);
    if (out) del_fvec(out);
    del_aubio_source(source);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Reports (main queue)

void PRBpmFinder::reportProgress(float progress) {
    progress_ = progress;
    if (auto delegate = delegate_.lock()) delegate->progressSongAnalysis(progress);
}

void PRBpmFinder::finishRun(Run& run, Outcome outcome) {
    auto delegate = run.delegate.lock();
    const Analysis& analysis = outcome.analysis;
    const bool readToEnd =
        analysis.status == Analysis::Status::Found || analysis.status == Analysis::Status::NoTempo;
    if (readToEnd && !run.noDelete && !run.documentsName.empty())
        deleteFileInDocumentsDirectory(run.documentsName);
    // The beats report where the last one fell, which is short of the end: a song read to its
    // end is 100 % analysed, whatever its tempo.
    if (readToEnd) reportProgress(1.0f);
    if (analysis.status == Analysis::Status::Found) {
        bpm_ = analysis.bpm;
        if (delegate) delegate->beatsPerMinutes(bpm_);
        core::logLine("**** self.bpm %f", static_cast<double>(bpm_));
        return;
    }
    const BpmFinderFailure failure = outcome.failure.value_or(BpmFinderFailure::Unreadable);
    const core::Error why = outcome.reason.value_or(unreadableSong());
    core::logLine("No tempo was found (%d): %s", static_cast<int>(failure), why.message().c_str());
    if (delegate) delegate->bpmFinderDidFail(failure, why);
}

// ---------------------------------------------------------------------------------------------
// Files and names

fs::path PRBpmFinder::documentsDirectory() {
    return core::AppHome::documents();
}

bool PRBpmFinder::fileExistsInDocumentsDirectory(const std::string& fileName) {
    const fs::path name = fs::path(fileName).filename();
    std::error_code ec;
    return !name.empty() && fs::exists(documentsDirectory() / name, ec);
}

void PRBpmFinder::deleteFileInDocumentsDirectory(const std::string& fileName) {
    // Only a name: whatever the caller passes, nothing outside the documents folder goes.
    const fs::path name = fs::path(fileName).filename();
    const fs::path path = documentsDirectory() / name;
    if (name.empty() || !fileExistsInDocumentsDirectory(name.string())) {
        core::logLine("The file %s don't exist", fileName.c_str());
        return;
    }
    std::error_code ec;
    if (fs::remove(path, ec)) {
        core::logLine("File to delete: %s", path.c_str());
    } else {
        core::logLine("Not able to delete File");
        core::logLine("ERROR \n deleteFile: %s", ec.message().c_str());
    }
}

std::string PRBpmFinder::getCharFromFilename(const std::string& url) {
    if (url.rfind("file://", 0) == 0) {
        if (auto path = media::MediaURL::pathFromURL(url)) return path->string();
        return {};
    }
    return url;
}

std::string PRBpmFinder::stringToRepleace(const std::string& toReplace,
                                          const std::string& inString) {
    if (toReplace.empty()) return inString;
    std::string out;
    std::size_t at = 0;
    for (std::size_t found; (found = inString.find(toReplace, at)) != std::string::npos;
         at = found + toReplace.size())
        out += inString.substr(at, found - at) + "-";
    return out + inString.substr(at);
}

std::string PRBpmFinder::changeSpaceTo(const std::string& replacement,
                                       const std::string& fromString) {
    auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(fromString.begin(), fromString.end(), isBlank);
    auto end =
        std::find_if_not(fromString.rbegin(), std::string::const_reverse_iterator(begin), isBlank)
            .base();
    std::string trimmed(begin, end);
    std::string out;
    for (char c : trimmed) {
        if (c == ' ')
            out += replacement;
        else
            out += c;
    }
    for (const char* mark : {"\"", "/", "'"}) out = stringToRepleace(mark, out);
    return out;
}

}  // namespace sondrift::beat
