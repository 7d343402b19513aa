/*
 * Copies a song into a 16-bit wave file. A reader delivers samples at the import's rate and
 * channel count, and Transcode moves them in blocks through a clamping step into a WaveWriter at a
 * staging path. It reports progress and honours cancellation only when a job is given. importSound
 * returns the result unchanged and logs any failure that is not a cancellation.
 */
#include "extraction/AudioImport.h"

#include "extraction/ReaderSource.h"
#include "platform/core/Log.h"
#include "platform/media/Transcode.h"
#include "platform/media/WaveWriter.h"

namespace sondrift::extraction {
namespace {

// The copy stores each sample as the reader and the writer pair would store it: the writer
// limits a float sample to 0.999 of full scale, so the top steps of a 16-bit sample end at
// 32735.
constexpr std::int16_t kLargestStored = 32735;

core::Result<std::int64_t> run(const std::string& sourceURL, const std::filesystem::path& target,
                               core::JobContext* job) {
    // The reader's status code ends up in the failure text.
    std::int32_t status = 0;
    auto source =
        ReaderSource::open(sourceURL, AudioImport::kSampleRate, AudioImport::kChannels, &status);
    if (!source)
        return core::Result<std::int64_t>::failure("the song cannot be read (" +
                                                   std::to_string(status) + ")");
    media::Transcode::Options options;
    options.blockFrames = AudioImport::kBlockFrames;
    options.requireFrames = true;
    options.sourceName = "the song";
    options.resultName = "the copy";
    // Only the positive side is clamped: 32767 becomes 32735, while -32768 is left as it is.
    options.work = [](std::int16_t* samples, std::int64_t frames, int channels) {
        const std::int64_t count = frames * channels;
        for (std::int64_t i = 0; i < count; ++i)
            if (samples[i] > kLargestStored) samples[i] = kLargestStored;
        return true;
    };
    // Without a job, the transcode runs with no cancel token and reports no progress.
    if (job) {
        options.cancel = job->token().get();
        options.progress = [job](std::int64_t done, std::int64_t total) {
            job->progress(done, total);
        };
    }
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

core::Result<std::int64_t> AudioImport::importSound(const std::string& sourceURL,
                                                    const std::filesystem::path& target,
                                                    core::JobContext* job) {
    auto result = run(sourceURL, target, job);
    // A cancellation is returned like any failure but is not logged.
    if (!result && !result.isCancelled())
        core::logLine("The import of %s failed: %s", sourceURL.c_str(), result.error().c_str());
    return result;
}

}  // namespace sondrift::extraction
