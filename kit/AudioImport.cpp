/*
 * Imports a sound into a working WAVE file. run opens the source through ReaderSource at 44100 Hz
 * stereo and hands it to media::Transcode::run, together with a WaveWriter factory, an in-place
 * clamp of each block, and the job's cancel token and progress. When the reader refuses the
 * source, unreadable turns its status into a reason a user can act on by looking at the source
 * itself: first its URL form, then whether it exists, what kind it is, its size and its
 * permission, and only last the status. importSound runs the import on the calling thread, logs
 * each failure except a cancellation, and passes the result back unchanged.
 */
#include "kit/AudioImport.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

extern "C" {
#include <libavutil/error.h>
}

#include "kit/ReaderSource.h"
#include "platform/core/Log.h"
#include "platform/media/MediaURL.h"
#include "platform/media/Transcode.h"
#include "platform/media/WaveWriter.h"

namespace sondrift::kit {
namespace {

// The copy stores each sample as the reader and the writer pair would store it: the writer
// limits a float sample to 0.999 of full scale, so the top steps of a 16-bit sample end at
// 32735.
constexpr std::int16_t kLargestStored = 32735;

// Answers whatever Transcode::run answers once the source opens; a refused open never reaches
// Transcode.
core::Result<std::int64_t> run(const std::string& sourceURL, const std::filesystem::path& target,
                               core::JobContext* job) {
    std::int32_t status = 0;
    auto source =
        ReaderSource::open(sourceURL, AudioImport::kSampleRate, AudioImport::kChannels, &status);
    // status holds the reader's refusal code, which unreadable uses only to tell a disk error from
    // the other failures.
    if (!source) return AudioImport::unreadable(sourceURL, status);
    media::Transcode::Options options;
    options.blockFrames = AudioImport::kBlockFrames;
    options.requireFrames = true;
    options.sourceName = "the song";
    options.resultName = "the copy";
    // Clamps the interleaved samples in place before they are written, frames * channels values
    // per block. For example, 8192 stereo frames are 16384 samples. Any value above 32735 becomes
    // 32735, and negative values are left as they are. Returning true lets the transcode go on.
    options.work = [](std::int16_t* samples, std::int64_t frames, int channels) {
        const std::int64_t count = frames * channels;
        for (std::int64_t i = 0; i < count; ++i)
            if (samples[i] > kLargestStored) samples[i] = kLargestStored;
        return true;
    };
    // Without a job the import cannot be cancelled and reports no progress. The progress lambda
    // captures the job pointer, so the job must outlive the run.
    if (job) {
        options.cancel = job->token().get();
        options.progress = [job](std::int64_t done, std::int64_t total) {
            job->progress(done, total);
        };
    }
    // The factory builds the sink at the staging path it is handed, with the import's rate and
    // channel count. Its error text goes back through the string pointer, and a null writer
    // becomes an empty unique_ptr.
    return media::Transcode::run(
        *source, target,
        [](const std::filesystem::path& staging, std::string* error) {
            return std::unique_ptr<media::AudioSink>(
                media::WaveWriter::create(staging, static_cast<int>(AudioImport::kSampleRate),
                                          AudioImport::kChannels, error));
        },
        options);
}

}  // namespace

core::Error AudioImport::unreadable(const std::string& sourceURL, std::int32_t status) {
    namespace fs = std::filesystem;
    using core::Error;
    using core::ErrorKind;
    // A source that yields no file path: a music-library URL means the item has gone, and anything
    // else cannot be opened at all.
    const auto path = media::MediaURL::pathFromURL(sourceURL);
    if (!path) {
        if (sourceURL.rfind("ipod-library://", 0) == 0)
            return Error(ErrorKind::NotFound, "The song is no longer in the music library.");
        return Error(ErrorKind::Unreadable, "The song is not a file that can be opened.");
    }
    std::error_code error;
    // If status fails, kind is left not known, and exists() counts that as missing, so an
    // unreachable path reports that the file no longer exists.
    const fs::file_status kind = fs::status(*path, error);
    if (!fs::exists(kind)) return Error(ErrorKind::NotFound, "The file does not exist any more.");
    if (!fs::is_regular_file(kind)) return Error(ErrorKind::Unreadable, "It is not a file.");
    const auto size = fs::file_size(*path, error);
    // Only a size actually read as zero means empty; a failed file_size falls through to the later
    // checks.
    if (!error && size == 0) return Error(ErrorKind::NoSound, "The file is empty.");
    // A reader's plain refusal (-1) has the value of AVERROR(EPERM): whether the file may be
    // read at all is asked of the file itself.
    if (::access(path->c_str(), R_OK) != 0 && (errno == EACCES || errno == EPERM))
        return Error(ErrorKind::NotAllowed, "The file may not be read (permission denied).");
    // Only a disk read error is told apart by the status; every other status ends in the
    // damaged-or-not-audio reason.
    if (status == AVERROR(EIO))
        return Error(ErrorKind::Unreadable, "The file cannot be read from its disk.");
    return Error(ErrorKind::Unreadable,
                 "The file holds no sound that can be read: it is damaged or not an audio file.");
}

core::Result<std::int64_t> AudioImport::importSound(const std::string& sourceURL,
                                                    const std::filesystem::path& target,
                                                    core::JobContext* job) {
    // A cancellation is a normal end and is not logged; the result passes through unchanged in
    // every case.
    auto result = run(sourceURL, target, job);
    if (!result && !result.isCancelled())
        core::logLine("The import of %s failed: %s", sourceURL.c_str(), result.error().c_str());
    return result;
}

}  // namespace sondrift::kit
