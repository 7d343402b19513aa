/*
 * Implements the ringtone editor's loading, texts, window arithmetic and ringtone making. Each
 * open first calls stopLoading, which cancels the running copy and waveform jobs. A file goes
 * straight to the waveform job. A music-library item is first exported into the caches folder on a
 * background queue; copyFinished then opens that copy and reads its waveform. Converting runs the
 * cut in the background, then cutFinished exports the working file to the named ringtone, and
 * report delivers the outcome kReportDelay later. Completions come back through jobs_, and
 * copyFinished checks its session against copySession_ so that a copy overtaken by a later open is
 * dropped.
 */
#include "extraction/RingtoneEditModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "extraction/RingtoneCut.h"
#include "extraction/SongOpening.h"
#include "platform/core/AppHome.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/media/MediaURL.h"

namespace sondrift::extraction {
namespace fs = std::filesystem;

namespace {

// Below this height a zoom returns to the unscaled content.
constexpr double kMinimumContentHeight = 120;

// snprintf truncates anything past the 64-byte buffer, so the text always ends in a terminator.
std::string minutesAndSeconds(const char* format, int minutes, int seconds) {
    char text[64];
    std::snprintf(text, sizeof text, format, minutes, seconds);
    return text;
}

// A typed name that cannot be used: that it cannot, then why.
core::Error refusedName(core::FileNameValidator::Problem problem) {
    // The validator's reason gets a capital first letter so it reads as its own sentence after the
    // localized heading; an empty reason is left as it is.
    std::string reason = core::FileNameValidator::describe(problem);
    if (!reason.empty()) reason[0] = static_cast<char>(std::toupper(reason[0]));
    return core::Error(core::ErrorKind::NotAllowed,
                       core::localizedString("NewFileNameInvalid") + ".\n" + reason + ".");
}

}  // namespace

// The progress handler captures this, so it is cleared before the conversion is cancelled;
// otherwise a late progress call could reach a model that no longer exists.
RingtoneEditModel::~RingtoneEditModel() {
    if (copySession_) copySession_->cancelExport();
    if (conversion_) {
        conversion_->setProgressHandler({});
        conversion_->cancelExport();
    }
}

// Open is refused only while converting or finished. Convert is allowed only from Ready, so Empty,
// Loading, Converting and Finished all refuse it. The final return covers values outside the enum.
bool RingtoneEditModel::canStart(Action action) const {
    switch (action) {
        case Action::Open:
            return state_ != State::Converting && state_ != State::Finished;
        case Action::Convert:
            return state_ == State::Ready;
    }
    return false;
}

// ------------------------------------------------------------------------------------------
// Loading a song

void RingtoneEditModel::stopLoading() {
    // Resetting copySession_ here is what makes a copy that finishes later fail the identity check
    // in copyFinished and get ignored.
    if (copySession_) copySession_->cancelExport();
    copySession_.reset();
    if (waveformJob_) waveformJob_->cancel();
    waveformJob_.reset();
    audioFile_.reset();
}

// The item, URL and length are cleared before the open, so a failure leaves State::Empty with
// nothing stale behind it.
core::Result<RingtoneEditModel::Song> RingtoneEditModel::openFile(const fs::path& path) {
    stopLoading();
    item_.reset();
    url_.clear();
    songSeconds_ = 0;
    auto opened = SongOpening::open(path);
    if (!opened) {
        core::logLine("Cannot open %s: %s", path.c_str(), opened.error().c_str());
        setState(State::Empty);
        return opened.reason();
    }
    url_ = media::MediaURL::fileURLWithPath(path);
    audioFile_ = opened.value();
    // SongOpening::open has already refused lengths that are not above 0, so an opened file always
    // leaves the model with a positive length.
    songSeconds_ = static_cast<float>(audioFile_->duration());
    setState(State::Loading);
    loadWaveform(path);
    return core::Result<Song>::success(Song{path.filename().string(), songSeconds_});
}

RingtoneEditModel::Song RingtoneEditModel::openItem(const media::MediaItem& item) {
    stopLoading();
    item_ = item;
    url_ = item.assetURL();
    const auto seconds = static_cast<float>(item.playbackDuration);
    // A playback duration that is zero, negative, NaN or infinite is stored as 0, which later
    // keeps the state from becoming Ready.
    songSeconds_ = seconds > 0 && std::isfinite(seconds) ? seconds : 0;
    const Song song{item.title, songSeconds_};
    setState(State::Loading);
    // The returned Song keeps the item's title and length even on this path, while the model
    // itself drops back to no song.
    if (item.path.empty()) {
        core::logLine("Media item's URL not found");
        url_.clear();
        songSeconds_ = 0;
        setState(State::Empty);
        // The error is posted through jobs_ rather than passed to onWaveform inside this call.
        jobs_.post([this] {
            if (onWaveform)
                onWaveform(core::Error(core::ErrorKind::NotFound,
                                       "The song is no longer in the music library."));
        });
        return song;
    }
    // Named by the item's persistent identifier: a title may hold "/" or "..", and two songs
    // may share one.
    const fs::path copy = core::AppHome::caches() / (std::to_string(item.persistentID) + ".m4a");
    // Any copy left from an earlier open of the same item is removed first. A failed removal is
    // only logged and the export still goes ahead. The error_code overloads keep both calls from
    // throwing.
    std::error_code ec;
    if (fs::exists(copy, ec) && !fs::remove(copy, ec))
        core::logLine("error deleting file: %s", ec.message().c_str());
    auto session = media::M4AExportSession::exportSessionWithMediaItem(item);
    session->setOutputPath(copy);
    // copySession_ is set before the job starts so that stopLoading and the destructor can cancel
    // it. The job holds its own reference to the session.
    copySession_ = session;
    jobs_.start<core::Done>(
        core::DispatchQueue::global(),
        [session](core::JobContext&) {
            session->exportSynchronously();
            return core::Result<>::success();
        },
        {}, [this, session, copy](core::Result<>) { copyFinished(session, copy); });
    return song;
}

void RingtoneEditModel::copyFinished(const std::shared_ptr<media::M4AExportSession>& session,
                                     const fs::path& copy) {
    // A session that is no longer the current one belongs to a superseded open, and its result is
    // dropped.
    if (copySession_ != session) return;
    copySession_.reset();
    using Status = media::M4AExportSession::Status;
    // The reason starts out as cancelled. Any status other than Completed or Failed (for example a
    // cancelled export) ends the loading with that reason.
    core::Error why = core::Error::cancelled();
    switch (session->status()) {
        case Status::Completed:
            if (auto opened = SongOpening::open(copy)) {
                audioFile_ = opened.value();
                // The state stays Loading until the waveform job answers.
                loadWaveform(copy);
                return;
            } else {
                why = opened.reason();
            }
            break;
        case Status::Failed:
            core::logLine("Copy of the song failed: %s", session->error().c_str());
            why = session->failure();
            break;
        default:
            core::logLine("Exporter status not fialed or complete: %ld",
                          static_cast<long>(session->status()));
            break;
    }
    waveformArrived(why);
}

void RingtoneEditModel::loadWaveform(const fs::path& path) {
    // The job works on its own reference to the file, so replacing audioFile_ does not free the
    // file under the job. The job's token lets a cancel stop the reading.
    auto file = audioFile_;
    waveformJob_ = jobs_.start<media::WaveformData>(
        core::DispatchQueue::global(),
        [file](core::JobContext& job) {
            return file->waveformData(media::AudioFile::kDefaultWaveformPoints, job.token().get());
        },
        {},
        [this, path](core::Result<media::WaveformData> data) {
            waveformJob_.reset();
            // A cancelled read is not logged, but it still passes through waveformArrived like any
            // other result.
            if (!data && !data.isCancelled())
                core::logLine("Cannot read the waveform of %s: %s", path.c_str(),
                              data.error().c_str());
            waveformArrived(std::move(data));
        });
}

void RingtoneEditModel::waveformArrived(core::Result<media::WaveformData> data) {
    // The song plays and cuts without its drawing; only a song without length does not.
    if (state_ == State::Loading) setState(songSeconds_ > 0 ? State::Ready : State::Empty);
    if (!onWaveform) return;
    if (!data) {
        onWaveform(data.reason());
        return;
    }
    onWaveform(core::Result<std::vector<float>>::success(data.value().first()));
}

// ------------------------------------------------------------------------------------------
// Texts

std::string RingtoneEditModel::startText(double seconds) {
    // The seconds are truncated: 75.9 gives 75, then "Start Time: 01:15".
    const auto t = static_cast<int>(seconds);
    return minutesAndSeconds("Start Time: %02d:%02d", t / 60, t % 60);
}

std::string RingtoneEditModel::endText(double seconds) {
    const auto t = static_cast<int>(seconds);
    int minutes = t / 60;
    // Thirty seconds are added, with the carry into the minutes: 100 s gives 1 min 40 s, then 70,
    // then 10 with 2 min, so "End Time: 02:10".
    int rest = t % 60 + 30;
    if (rest >= 60) {
        rest -= 60;
        ++minutes;
    }
    return minutesAndSeconds("End Time: %02d:%02d", minutes, rest);
}

std::string RingtoneEditModel::lengthText(double seconds) {
    // The arithmetic is done in float: 185.4 gives 3 minutes, and 185.4 − 180 = 5.4 truncates to
    // 5, so "00:00 / 03:05".
    const auto d = static_cast<float>(seconds);
    const auto minutes = static_cast<int>(d / 60);
    const auto rest = static_cast<int>(d - static_cast<float>(minutes) * 60);
    return minutesAndSeconds("00:00 / %02d:%02d", minutes, rest);
}

// ------------------------------------------------------------------------------------------
// The window

RingtoneEditModel::Band RingtoneEditModel::band(double startSeconds, double songSeconds,
                                                double plotWidth) {
    // A length that is not above 0, or a non-finite length or start, gives the empty Band (x 0,
    // width 0).
    if (!(songSeconds > 0) || !std::isfinite(songSeconds) || !std::isfinite(startSeconds))
        return {};
    // Example: a 300-point plot and a 150 s song give 2 points per second. A start of 60 s is then
    // x 120, and the width is kLengthSeconds × 2.
    const double perSecond = plotWidth / songSeconds;
    return {std::clamp(startSeconds, 0.0, songSeconds) * perSecond,
            RingtoneCut::kLengthSeconds * perSecond};
}

double RingtoneEditModel::zoomedWidth(double width, double scale, double unscaledWidth,
                                      double height) {
    // An invalid pinch scale keeps the current width. Example, with an unscaled width of 375: a
    // scale of 3 gives 1125; a scale of 10 gives 3750, capped at 375 × 8 = 3000; a scale of 0.5
    // gives 187.5, which goes back to 375.
    if (!std::isfinite(scale) || scale <= 0) return width;
    const double zoomed = width * scale;
    if (height < kMinimumContentHeight || zoomed < unscaledWidth) return unscaledWidth;
    return std::min(zoomed, unscaledWidth * kMaximumZoom);
}

// ------------------------------------------------------------------------------------------
// The ringtone

core::Result<> RingtoneEditModel::setFilename(const std::string& name) {
    // The typed name must stay a file name in the documents folder.
    auto problem = core::FileNameValidator::Problem::None;
    // The path is used here only to validate the name. cutFinished resolves it again, and problem
    // is filled in only on a refusal.
    if (!RingtoneCut::ringtonePath(name, &problem)) {
        core::logLine("Ringtone name refused: %s", name.c_str());
        return refusedName(problem);
    }
    filename_ = name;
    return core::Result<>::success();
}

core::Result<> RingtoneEditModel::convert(float startSeconds) {
    // A second conversion is refused, and so is a model with no song URL.
    if (state_ == State::Converting || url_.empty())
        return core::Error(core::ErrorKind::Failed, "A ringtone is being made already");
    const fs::path output = RingtoneCut::workingFile();
    std::error_code ec;
    // The working file from an earlier run is removed before the checks; a removal error is
    // ignored.
    fs::remove(output, ec);
    // A refusal from checkSource returns before the state changes, so the state is untouched.
    SONDRIFT_TRY(RingtoneCut::checkSource(url_, startSeconds));
    auto source = media::MediaURL::pathFromURL(url_);
    if (!source) {
        core::logLine("Failed");
        return core::Error(core::ErrorKind::NotFound, "The song is not a file that can be cut");
    }
    // The state before the conversion is kept so that a cancelled cut can put it back.
    const State before = state_;
    setState(State::Converting);
    // The fade choices are copied now, so toggling a fade during the cut has no effect on it.
    const bool fadeIn = fadeInSelected_, fadeOut = fadeOutSelected_;
    const fs::path from = *source;
    jobs_.start<core::Done>(
        core::DispatchQueue::global(),
        [from, startSeconds, fadeIn, fadeOut, output](core::JobContext& job) -> core::Result<> {
            SONDRIFT_TRY(
                RingtoneCut::cut(from, startSeconds, fadeIn, fadeOut, output, job.token().get()));
            return core::Result<>::success();
        },
        {},
        [this, before](core::Result<> cut) {
            // A cancelled cut puts the old state back and calls no callback. Every other result,
            // success or failure, goes on to cutFinished.
            if (!cut && cut.isCancelled()) {
                setState(before);
                return;
            }
            cutFinished(std::move(cut));
        });
    return core::Result<>::success();
}

// From here on, every ending goes through report, so the state leaves Converting only after the
// delay.
void RingtoneEditModel::cutFinished(core::Result<> cut) {
    if (!cut) {
        core::logLine("Failed");
        core::logLine("The cut failed: %s", cut.error().c_str());
        report(cut.reason());
        return;
    }
    if (!media::M4AExportSession::isAACEncodingAvailable()) {
        report(core::Error(core::ErrorKind::NotAllowed,
                           core::localizedString("Not supported on this device")));
        return;
    }
    auto problem = core::FileNameValidator::Problem::None;
    // The stored name is resolved again to its destination path; a refusal is reported like a
    // failed cut.
    auto destination = RingtoneCut::ringtonePath(filename_, &problem);
    if (!destination) {
        report(refusedName(problem));
        return;
    }
    auto session = media::M4AExportSession::exportSessionWithPath(RingtoneCut::workingFile());
    session->setOutputPath(*destination);
    session->setProgressHandler([this](double fraction) {
        core::logLine("%f", fraction);
        if (onProgress) onProgress(fraction);
    });
    conversion_ = session;
    const fs::path made = *destination;
    jobs_.start<core::Done>(
        core::DispatchQueue::global(),
        [session](core::JobContext&) {
            session->exportSynchronously();
            return core::Result<>::success();
        },
        {},
        [this, session, made](core::Result<>) {
            // The session is forgotten and its progress handler removed before the report. Only a
            // Completed export yields the ringtone's path; any other status reports the session's
            // failure.
            conversion_.reset();
            session->setProgressHandler({});
            if (session->status() == media::M4AExportSession::Status::Completed) {
                report(core::Result<fs::path>::success(made));
                return;
            }
            // The reason in words: what the export says of itself names the working files.
            core::logLine("The ringtone conversion failed: %s", session->error().c_str());
            report(session->failure());
        });
}

void RingtoneEditModel::report(core::Result<fs::path> result) {
    // Because the state is set inside the delayed call, canStart(Convert) stays false until the
    // report fires. A failure returns the model to Ready if the song has a length, otherwise to
    // Empty.
    jobs_.after(kReportDelay, [this, result = std::move(result)] {
        setState(result ? State::Finished : (songSeconds_ > 0 ? State::Ready : State::Empty));
        if (onFinished) onFinished(result);
    });
}

}  // namespace sondrift::extraction
