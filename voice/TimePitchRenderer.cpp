#include "voice/TimePitchRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "kit/AudioBuffers.h"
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

constexpr double kRate = 44100.0;
constexpr int kBlockFrames = 1024;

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

TimePitchRenderer::TimePitchRenderer()
    : ownReader_(std::make_unique<kit::EAFRead>()),
      ownWriter_(std::make_unique<kit::EAFWrite>()),
      reader_(*ownReader_),
      writer_(*ownWriter_) {}

TimePitchRenderer::TimePitchRenderer(kit::EAFRead& reader, kit::EAFWrite& writer)
    : reader_(reader), writer_(writer) {}

TimePitchRenderer::~TimePitchRenderer() = default;

int TimePitchRenderer::threads() const {
    if (threads_ > 0) return std::min(threads_, kMaxThreads);
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxThreads);
}

double TimePitchRenderer::pitchFactor(int pitch) {
    float exponent = static_cast<float>(pitch) / 12.0f;
    return static_cast<double>(static_cast<float>(std::pow(2.0, static_cast<double>(exponent))));
}

std::int64_t TimePitchRenderer::framesDue(std::int64_t fileNumFrames, float time) {
    double due = static_cast<double>(fileNumFrames) * static_cast<double>(time);
    if (!(due > 0)) return 0;
    return static_cast<std::int64_t>(due);
}

long TimePitchRenderer::myReadData(float** chdata, long numFrames, void* userData) {
    if (!chdata) return 0;
    if (!userData) return 0;
    auto* renderer = static_cast<TimePitchRenderer*>(userData);
    return static_cast<long>(renderer->reader_.readFloatsConsecutive(numFrames, chdata));
}

bool TimePitchRenderer::createWAVFileWithTime(float time, int andPitch, const fs::path& input,
                                              const fs::path& output) {
    bool rendered = render(time, andPitch, input, output);
    if (!rendered) {
        // No stale file stands for a render that failed.
        std::error_code ignored;
        fs::remove(output, ignored);
    }
    return rendered;
}

bool TimePitchRenderer::render(float time, int pitch, const fs::path& input,
                               const fs::path& output) {
    double pitchScale = pitchFactor(pitch);
    // A time factor that is not a positive number has no output length: nothing to render.
    if (!(time > 0.0f) || !std::isfinite(time)) {
        core::logLine("!!! Time factor %g cannot be rendered", static_cast<double>(time));
        return false;
    }

    core::StagedFile staged(output);
    if (!staged.isValid()) {
        core::logLine("!!! Cannot stage %s", output.c_str());
        return false;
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

    if (reader_.openFileForRead(input.string(), kRate, 1) != 0) return false;
    if (writer_.openFileForWrite(staged.path().string(), kRate, 1, 16, kit::EAFWrite::kWAVE) != 0)
        return false;

    const std::int64_t takeFrames = reader_.fileNumFrames();
    const std::int64_t due = framesDue(takeFrames, time);
    bool ok = threads() > 1 && takeFrames > 0 && takeFrames <= kWholeTakeFrames
                  ? renderWhole(time, pitchScale, due)
                  : renderStreaming(time, pitchScale, due);

    reader_.closeFile();
    if (writer_.closeFile() != 0) ok = false;
    return ok && staged.commit();
}

bool TimePitchRenderer::renderStreaming(float time, double pitchScale, std::int64_t due) {
    auto stretcher = dsp::TimeStretcher::create(1, &TimePitchRenderer::myReadData, this,
                                                static_cast<float>(kRate), engine_);
    if (!stretcher) {
        reportNoStretcher();
        return false;
    }
    stretcher->setTimeFactor(static_cast<double>(time));
    stretcher->setPitchFactor(pitchScale);

    float** block = kit::AllocateAudioBuffer(1, kBlockFrames);
    if (!block) {
        core::logLine("!!! No memory for the render block");
        return false;
    }

    // Only the frames the stretcher produced are written, never more than are due; the
    // stretcher pulls input for as long as it needs to, its start-up latency included.
    bool ok = true;
    std::int64_t written = 0;
    auto report = [this, due](std::int64_t done) {
        if (progress_ && due > 0) progress_(static_cast<int>(done * 100 / due));
    };
    report(0);
    while (written < due) {
        long wanted = static_cast<long>(std::min<std::int64_t>(kBlockFrames, due - written));
        long produced = stretcher->process(block, wanted);
        if (produced < 0) {
            // The take could not be read to its end: a shortened result is no result.
            core::logLine("!!! Reading the take failed, %ld", produced);
            ok = false;
            break;
        }
        if (produced == 0) break;
        if (writer_.writeFloats(produced, block) != 0) {
            ok = false;
            break;
        }
        written += produced;
        report(written);
    }
    // The stretcher's output may fall a little short of the frames due: silence makes up the
    // difference, so the file always holds exactly the frames due.
    if (ok && written < due) {
        std::fill(block[0], block[0] + kBlockFrames, 0.0f);
        while (written < due) {
            std::int64_t count = std::min<std::int64_t>(kBlockFrames, due - written);
            if (writer_.writeFloats(count, block) != 0) {
                ok = false;
                break;
            }
            written += count;
        }
        report(written);
    }
    kit::DeallocateAudioBuffer(block, 1);
    stretcher.reset();
    core::logLine("\nDone!");
    return ok;
}

bool TimePitchRenderer::renderWhole(float time, double pitchScale, std::int64_t due) {
    try {
        // The whole take, read ahead of the stretch: the segments start anywhere in it.
        std::vector<float> take;
        take.reserve(static_cast<std::size_t>(reader_.fileNumFrames()));
        std::vector<float> block(kBlockFrames);
        float* channels[] = {block.data()};
        for (;;) {
            std::int32_t got = reader_.readFloatsConsecutive(kBlockFrames, channels);
            if (got < 0) {
                core::logLine("!!! Reading the take failed, %d", got);
                return false;
            }
            if (got == 0) break;
            take.insert(take.end(), block.begin(), block.begin() + got);
        }

        dsp::SegmentedStretch::Settings settings;
        settings.sampleRate = kRate;
        settings.timeFactor = static_cast<double>(time);
        settings.pitchFactor = pitchScale;
        settings.engine = engine_;
        settings.threads = threads();
        auto stretched = dsp::SegmentedStretch::stretch(take, due, settings);
        if (!stretched) {
            reportNoStretcher();
            return false;
        }
        bool ok = true;
        for (std::int64_t written = 0; ok && written < due; written += kBlockFrames) {
            float* from[] = {stretched->data() + written};
            ok = writer_.writeFloats(std::min<std::int64_t>(kBlockFrames, due - written), from) == 0;
        }
        // A take this short renders in moments: only its end is reported.
        if (ok && progress_) progress_(100);
        core::logLine("\nDone!");
        return ok;
    } catch (const std::bad_alloc&) {
        core::logLine("!!! No memory for the render");
        return false;
    }
}

}  // namespace sondrift::voice
