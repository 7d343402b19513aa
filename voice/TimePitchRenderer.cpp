/*
 * Renders a take through the time stretcher into a staged WAVE file, either through one streaming
 * stretcher or through a segmented stretch on several threads. createWAVFileWithTime wraps render,
 * which checks the time factor, stages the output, opens the reader and writer, picks a path, and
 * commits the staged file only on success. Both paths share the renderer's reader, writer,
 * progress and cancellation callbacks. The reader and writer stay bound to the renderer, so
 * renders on one instance must not overlap.
 */
#include "voice/TimePitchRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include "kit/AudioBuffers.h"
#include "kit/AudioFileStatus.h"
#include "kit/AudioImport.h"
#include "kit/EAFRead.h"
#include "kit/EAFWrite.h"
#include "platform/core/AppHome.h"
#include "platform/core/Log.h"
#include "platform/core/StagedFile.h"
#include "platform/core/WorkingFiles.h"
#include "platform/dsp/SegmentedStretch.h"

namespace sondrift::voice {
namespace fs = std::filesystem;
namespace {

// The reader and writer are both opened at this rate, and the segmented settings use it too.
constexpr double kRate = 44100.0;
// Frames per stretcher call and per read; for example, 2500 frames due are written as 1024, 1024
// and 452.
constexpr int kBlockFrames = 1024;
constexpr const char* kUnwritable = "The result cannot be written";
constexpr const char* kTakeUnreadable = "The take cannot be read to its end";
constexpr const char* kNoStretcher = "The time stretcher cannot be started";
constexpr const char* kNoMemory = "There is not enough memory for this work";

// Goes to stdout, not the log, whenever either path fails to create a stretcher.
void reportNoStretcher() {
    std::fputs(
        "!! ERROR !!\n\n\tCould not create ZTX instance\n\tCheck number of channels and "
        "sample rate!",
        stdout);
    std::fflush(stdout);
}

}  // namespace

fs::path TimePitchRenderer::defaultInputPath() {
    return core::WorkingFiles::take();
}

fs::path TimePitchRenderer::defaultOutputPath() {
    return core::WorkingFiles::path(core::WorkingFiles::kSoundWithEffectsWave);
}

// The owned reader and writer are declared before the references, so they exist by the time
// reader_ and writer_ bind to them.
TimePitchRenderer::TimePitchRenderer()
    : ownReader_(std::make_unique<kit::EAFRead>()),
      ownWriter_(std::make_unique<kit::EAFWrite>()),
      reader_(*ownReader_),
      writer_(*ownWriter_) {}

// The owned pointers stay empty here, so the caller's reader and writer must outlive the renderer.
TimePitchRenderer::TimePitchRenderer(kit::EAFRead& reader, kit::EAFWrite& writer)
    : reader_(reader), writer_(writer) {}

TimePitchRenderer::~TimePitchRenderer() = default;

int TimePitchRenderer::threads() const {
    // An explicit count wins but is capped: 8 gives 4. Zero or a negative count falls back to the
    // core count, which hardware_concurrency may report as 0, so clamp raises it to at least 1.
    if (threads_ > 0) return std::min(threads_, kMaxThreads);
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxThreads);
}

double TimePitchRenderer::pitchFactor(int pitch) {
    // For example, 12 gives 2.0, -12 gives 0.5 and 0 gives 1.0.
    float exponent = static_cast<float>(pitch) / 12.0f;
    return static_cast<double>(static_cast<float>(std::pow(2.0, static_cast<double>(exponent))));
}

std::int64_t TimePitchRenderer::framesDue(std::int64_t fileNumFrames, float time) {
    double due = static_cast<double>(fileNumFrames) * static_cast<double>(time);
    // NaN fails every comparison, so it gives 0, as do zero and negative factors. For example,
    // 44100 frames at 1.5 give 66150, and 3 frames at 0.5 give 1.
    if (!(due > 0)) return 0;
    return static_cast<std::int64_t>(due);
}

long TimePitchRenderer::myReadData(float** chdata, long numFrames, void* userData) {
    // A null buffer or renderer answers 0, the same answer as the end of the take.
    if (!chdata) return 0;
    if (!userData) return 0;
    auto* renderer = static_cast<TimePitchRenderer*>(userData);
    // userData is the renderer that renderStreaming hands to TimeStretcher::create; the reader's
    // status, negative included, is passed straight back.
    return static_cast<long>(renderer->reader_.readFloatsConsecutive(numFrames, chdata));
}

core::Result<> TimePitchRenderer::createWAVFileWithTime(float time, int andPitch,
                                                        const fs::path& input,
                                                        const fs::path& output) {
    core::Result<> rendered = render(time, andPitch, input, output);
    // A removal error is ignored, so the render's own reason is what comes back.
    if (!rendered) {
        // No stale file stands for a render that failed.
        std::error_code ignored;
        fs::remove(output, ignored);
    }
    return rendered;
}

core::Result<> TimePitchRenderer::render(float time, int pitch, const fs::path& input,
                                         const fs::path& output) {
    double pitchScale = pitchFactor(pitch);
    // A time factor that is not a positive number has no output length: nothing to render.
    if (!(time > 0.0f) || !std::isfinite(time)) {
        core::logLine("!!! Time factor %g cannot be rendered", static_cast<double>(time));
        return core::Error("The speed asked for cannot be rendered");
    }

    // Writing goes to the staged path. Only commit at the end replaces the target, so an early
    // failure leaves the old target for createWAVFileWithTime to remove.
    core::StagedFile staged(output);
    if (!staged.isValid()) {
        core::logLine("!!! Cannot stage %s", output.c_str());
        return staged.error().within(kUnwritable);
    }
    // The reader and writer are closed on every path out of the render (before the staging
    // file goes), so the next render (of any kind) can open them again.
    struct CloseBoth {
        kit::EAFRead& reader;
        kit::EAFWrite& writer;
        ~CloseBoth() {
            reader.closeFile();
            writer.closeFile();
        }
    } closeBoth{reader_, writer_};

    // Reads one channel at kRate. A nonzero status becomes the import's unreadable error, naming
    // the input.
    if (std::int32_t status = reader_.openFileForRead(input.string(), kRate, 1); status != 0)
        return kit::AudioImport::unreadable(input.string(), status);
    // Mono 16-bit WAVE, written into the staging path rather than the target.
    if (std::int32_t status =
            writer_.openFileForWrite(staged.path().string(), kRate, 1, 16, kit::EAFWrite::kWAVE);
        status != 0)
        return kit::writeFailure(status).within(kUnwritable);

    const std::int64_t takeFrames = reader_.fileNumFrames();
    const std::int64_t due = framesDue(takeFrames, time);
    // The segmented path needs more than one thread and a non-empty take. An empty take streams,
    // and it writes nothing because no frames are due.
    core::Result<> rendered = threads() > 1 && takeFrames > 0
                                  ? renderSegmented(time, pitchScale, takeFrames, due)
                                  : renderStreaming(time, pitchScale, due);

    // Closed here, before commit, so the file is finished before it moves into place. A close
    // failure replaces the result only if the render had succeeded, which keeps the first reason.
    reader_.closeFile();
    if (std::int32_t status = writer_.closeFile(); status != 0 && rendered)
        rendered = kit::writeFailure(status).within(kUnwritable);
    if (!rendered) return rendered;
    if (!staged.commit()) return staged.error().within("The result cannot be stored");
    return rendered;
}

core::Result<> TimePitchRenderer::renderStreaming(float time, double pitchScale, std::int64_t due) {
    // The stretcher pulls the take through myReadData on this thread, with this renderer as
    // userData.
    auto stretcher = dsp::TimeStretcher::create(1, &TimePitchRenderer::myReadData, this,
                                                static_cast<float>(kRate), engine_);
    if (!stretcher) {
        reportNoStretcher();
        return core::Error(kNoStretcher);
    }
    stretcher->setTimeFactor(static_cast<double>(time));
    stretcher->setPitchFactor(pitchScale);

    float** block = kit::AllocateAudioBuffer(1, kBlockFrames);
    if (!block) {
        core::logLine("!!! No memory for the render block");
        return core::Error(kNoMemory);
    }

    // Only the frames the stretcher produced are written, never more than are due; the
    // stretcher pulls input for as long as it needs to, its start-up latency included.
    core::Result<> ok = core::Result<>::success();
    std::int64_t written = 0;
    auto report = [this, due](std::int64_t done) {
        // Integer percent of the frames due: 33075 of 66150 reports 50. When nothing is due, no
        // progress is reported.
        if (progress_ && due > 0) progress_(static_cast<int>(done * 100 / due));
    };
    report(0);
    while (written < due) {
        // Checked before each block, so a cancellation takes effect within one block.
        if (cancelled_ && cancelled_()) {
            ok = core::Result<>::cancelled();
            break;
        }
        // Never asks for more frames than remain, so the loop cannot overshoot due.
        long wanted = static_cast<long>(std::min<std::int64_t>(kBlockFrames, due - written));
        long produced = stretcher->process(block, wanted);
        if (produced < 0) {
            // The take could not be read to its end: a shortened result is no result.
            core::logLine("!!! Reading the take failed, %ld", produced);
            ok = core::Error(core::ErrorKind::Unreadable, kTakeUnreadable);
            break;
        }
        // If no output comes while frames are still due, the loop ends and the padding below makes
        // up the rest.
        if (produced == 0) break;
        if (std::int32_t status = writer_.writeFloats(produced, block); status != 0) {
            ok = kit::writeFailure(status).within(kUnwritable);
            break;
        }
        written += produced;
        report(written);
    }
    // The stretcher's output may fall a little short of the frames due: silence makes up the
    // difference, so the file always holds exactly the frames due.
    if (ok && written < due) {
        // Zeroed once, then reused for every padding write.
        std::fill(block[0], block[0] + kBlockFrames, 0.0f);
        while (written < due) {
            std::int64_t count = std::min<std::int64_t>(kBlockFrames, due - written);
            if (std::int32_t status = writer_.writeFloats(count, block); status != 0) {
                ok = kit::writeFailure(status).within(kUnwritable);
                break;
            }
            written += count;
        }
        // Reports 100 when the padding reached due, or the partial count if a write failed.
        report(written);
    }
    // Every path after allocation reaches this line because the loop breaks instead of returning.
    kit::DeallocateAudioBuffer(block, 1);
    stretcher.reset();
    core::logLine("\nDone!");
    return ok;
}

core::Result<> TimePitchRenderer::renderSegmented(float time, double pitchScale,
                                                  std::int64_t takeFrames, std::int64_t due) {
    dsp::SegmentedStretch::Settings settings;
    settings.sampleRate = kRate;
    settings.timeFactor = static_cast<double>(time);
    settings.pitchFactor = pitchScale;
    settings.engine = engine_;
    settings.threads = threads();
    // 0 leaves the segment size to SegmentedStretch's memory limit.
    settings.segmentFrames = segmentFrames_;

    // The take is read in the stretcher's own blocks, as the one-thread render pulls it.
    std::int32_t readStatus = 0;
    // Fills into piece by piece. A short count means the take ended; a negative status is kept for
    // the readFailed report and returned at once.
    auto read = [this, &readStatus](float* into, std::int64_t frames) -> std::int64_t {
        std::int64_t done = 0;
        while (done < frames) {
            // A one-channel view at the current offset, since readFloatsConsecutive takes an array
            // of channel pointers.
            float* channels[] = {into + done};
            const std::int32_t got = reader_.readFloatsConsecutive(
                std::min<std::int64_t>(kBlockFrames, frames - done), channels);
            if (got < 0) {
                readStatus = got;
                return got;
            }
            if (got == 0) break;
            done += got;
        }
        return done;
    };
    std::int64_t written = 0;
    std::int32_t writeStatus = 0;
    // Returning false stops the stretch. writeStatus stays 0 when the stop was a cancellation,
    // which is how the writeFailed case below tells the two apart.
    auto write = [this, &written, &writeStatus, due](float* frames, std::int64_t count) {
        if (cancelled_ && cancelled_()) return false;
        float* channels[] = {frames};
        writeStatus = writer_.writeFloats(count, channels);
        if (writeStatus != 0) return false;
        written += count;
        if (progress_ && due > 0) progress_(static_cast<int>(written * 100 / due));
        return true;
    };
    if (progress_) progress_(0);
    switch (dsp::SegmentedStretch::stretch(read, takeFrames, due, write, settings)) {
        case dsp::SegmentedStretch::Outcome::done:
            break;
        case dsp::SegmentedStretch::Outcome::noStretcher:
            reportNoStretcher();
            return core::Error(kNoStretcher);
        case dsp::SegmentedStretch::Outcome::readFailed:
            // The take could not be read to its end: a shortened result is no result.
            core::logLine("!!! Reading the take failed, %d", readStatus);
            return core::Error(core::ErrorKind::Unreadable, kTakeUnreadable);
        case dsp::SegmentedStretch::Outcome::writeFailed:
            if (writeStatus == 0) return core::Result<>::cancelled();
            return kit::writeFailure(writeStatus).within(kUnwritable);
    }
    // Only the done outcome gets this far, because every failing case returns earlier.
    if (progress_) progress_(100);
    core::logLine("\nDone!");
    return core::Result<>::success();
}

}  // namespace sondrift::voice
