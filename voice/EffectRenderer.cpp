/*
 * Turns a take into an effect preset's result file. Effects and filters go through renderEffect,
 * which streams the take through Transcode in blocks and runs them on a float work buffer that
 * startSuperpoweredEngine must allocate first. The phone and horror voices first pass through the
 * time-pitch function into an intermediate file, and the horror voice ends in BackgroundMixer's
 * mix. The reversed take is decoded forwards into a scratch WAVE and then read back from its end
 * into a staged result. Every failing path removes the output, so an earlier result never stands
 * for a failed render.
 */
#include "voice/EffectRenderer.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "kit/AudioImport.h"
#include "platform/core/Log.h"
#include "platform/core/StagedFile.h"
#include "platform/dsp/SampleConversion.h"
#include "platform/media/AudioSource.h"
#include "platform/media/BackwardsReader.h"
#include "platform/media/ChunkDecoder.h"
#include "platform/media/Transcode.h"
#include "platform/media/WaveWriter.h"
#include "voice/BackgroundMixer.h"
#include "voice/TimePitchRenderer.h"

namespace sondrift::voice {
namespace fs = std::filesystem;
namespace {

// The phone voice's high-pass and the horror voice's low-pass.
constexpr float kPhoneFrequencyValue = 0.65f;
constexpr float kPhoneResonance = 0.3f;
constexpr float kHorrorFrequencyValue = 0.63f;
constexpr float kHorrorResonance = 0.5f;
// Both go to timePitch_ with a time factor of 1, so these voices change pitch but not speed.
constexpr int kPhonePitch = -1;
constexpr int kHorrorPitch = -7;

// The reversed render moves this many frames per read and write.
constexpr std::size_t kReverseBlockFrames = 16384;

// The output of a render that did not complete must not be taken for its result.
void removeStale(const fs::path& path) {
    // The error_code overload does not throw; a missing file or a removal that fails is ignored.
    std::error_code ec;
    fs::remove(path, ec);
}

// A render that failed: no stale output stands for it, and the answer says why.
core::Result<> failed(const fs::path& output, core::Error why) {
    // The output is removed before the error is turned into the failed result.
    removeStale(output);
    return why;
}

constexpr const char* kUnwritable = "The result cannot be written";

// Switches an effect on for one render and off again however the render ends.
class EffectSwitch {
  public:
    // The effect is enabled in the constructor and disabled in the destructor, so even an early
    // return from renderEffect leaves it switched off.
    explicit EffectSwitch(dsp::Effect& effect) : effect_(effect) { effect_.enable(true); }
    ~EffectSwitch() { effect_.enable(false); }
    EffectSwitch(const EffectSwitch&) = delete;
    EffectSwitch& operator=(const EffectSwitch&) = delete;

  private:
    dsp::Effect& effect_;
};

}  // namespace

// The default time-pitch function builds a fresh TimePitchRenderer on each call, so no pitch state
// is carried from one render to the next.
EffectRenderer::EffectRenderer(std::size_t workBufferFrames)
    : workBufferFrames_(workBufferFrames),
      timePitch_([](const fs::path& input, const fs::path& output, float time, int pitch) {
          TimePitchRenderer renderer;
          return renderer.createWAVFileWithTime(time, pitch, input, output);
      }) {}

EffectRenderer::~EffectRenderer() = default;

bool EffectRenderer::startSuperpoweredEngine() {
    // A size of 0 is refused, and so is one whose doubling would overflow size_t. The buffer holds
    // two interleaved floats per frame.
    const bool fits =
        workBufferFrames_ > 0 && workBufferFrames_ <= std::numeric_limits<std::size_t>::max() / 2;
    if (!fits || !offlineBuffer.allocate(workBufferFrames_ * 2)) {
        core::logLine("The effect engine's work buffer could not be allocated.");
        // The effects are created even without a buffer, so their pointers are never null after
        // this call; renders then fail at renderEffect's buffer check.
        createEffectsForUse();
        return false;
    }
    createEffectsForUse();
    return true;
}

void EffectRenderer::createEffectsForUse() {
    echo = std::make_unique<dsp::Echo>(44100);
    echo->setMix(0.7f);
    moreEcho = std::make_unique<dsp::Echo>(44100);
    moreEcho->setMix(1.0f);
    mountainsEcho = std::make_unique<dsp::Echo>(44100);
    mountainsEcho->beats = 1.5f;
    mountainsEcho->setMix(0.7f);
    room = std::make_unique<dsp::Reverb>(44100);
    room->setRoomSize(0.5f);
    room->setMix(0.3f);
}

core::Result<> EffectRenderer::createSoundFileFromEffect(dsp::Effect& effect, const fs::path& input,
                                                         const fs::path& output) {
    EffectSwitch on(effect);
    return renderEffect(effect, input, output);
}

core::Result<> EffectRenderer::renderEffect(dsp::Effect& effect, const fs::path& input,
                                            const fs::path& output) {
    // A failed or never-run allocation leaves the buffer empty, and every effect and filter render
    // stops here.
    if (!offlineBuffer) {
        core::logLine("The effect engine has no work buffer.");
        return failed(output, core::Error("There is not enough memory for this work"));
    }
    // A render starts from silence, whatever the previous render left in the delay lines.
    effect.reset();

    // Stereo at the input's own rate, a mono take on both channels at its own level.
    std::string error;
    auto source =
        media::AudioSource::open(input, 0, 0, &error, media::AudioSource::Layout::StereoAtOwnLevel);
    // A rate of 0 or less is refused as well, since the rate goes into the WAVE header of the
    // result.
    if (!source || source->sampleRate() <= 0) {
        core::logLine("%s",
                      error.empty() ? ("cannot open " + input.string()).c_str() : error.c_str());
        return failed(output, kit::AudioImport::unreadable(input.string(), 0));
    }

    float* work = offlineBuffer.data();
    // The buffer is counted in floats, two to a frame, so it holds half its size in frames.
    const std::size_t workFrames = offlineBuffer.size() / 2;
    media::Transcode::Options options;
    options.blockFrames = media::ChunkDecoder::kFramesPerChunk;
    options.sourceName = "the take";
    options.resultName = "the result";
    // A block larger than the work buffer goes through it in sub-blocks.
    options.work = [&effect, work, workFrames](std::int16_t* block, std::int64_t frames, int) {
        for (std::size_t done = 0; done < std::size_t(frames);) {
            // With room for 1024 frames, a block of 4096 frames takes four runs and a block of
            // 1500 frames takes 1024 and then 476.
            const std::size_t run = std::min<std::size_t>(workFrames, std::size_t(frames) - done);
            // The samples are interleaved stereo, so frame `done` starts at the short with index
            // done * 2.
            std::int16_t* samples = block + done * 2;
            dsp::shortIntToFloat(samples, work, run * 2);
            effect.process(work, work, run);
            // The processed samples go back into the same block, which Transcode then writes.
            dsp::floatToShortInt(work, samples, run * 2);
            done += run;
        }
        // The work step never fails; only decoding and writing can stop the transcode.
        return true;
    };
    const int rate = source->sampleRate();
    const std::int64_t length = source->lengthFrames();
    // Set by the writer factory, so that after a failure the log can tell a file that could not be
    // created from a render that broke off.
    bool created = false;
    auto rendered = media::Transcode::run(
        *source, output,
        [rate, length, &created, &output](const fs::path& staging, std::string* why) {
            // A render that may outgrow a RIFF header (4 GiB) is written as RF64 when it does.
            auto writer = media::WaveWriter::create(
                staging, rate, 2, why, {.rf64 = media::WaveWriter::mayOutgrowRiff(length, 2)});
            // The factory hands Transcode the writer on the staging path it was given, or null
            // when it cannot be created.
            created = writer != nullptr;
            if (created) core::logLine("Destination path: %s", output.c_str());
            return std::unique_ptr<media::AudioSink>(std::move(writer));
        },
        options);
    if (!rendered) {
        if (!created)
            core::logLine("File creation error.");
        else
            core::logLine("Rendering %s failed: %s", input.c_str(), rendered.error().c_str());
        return failed(output, std::move(rendered).reason());
    }
    return core::Result<>::success();
}

core::Result<> EffectRenderer::renderThroughFilter(dsp::Filter::Type type, float frequency,
                                                   float resonance, const fs::path& input,
                                                   const fs::path& output) {
    // The filter lives only for this render, and EffectSwitch enables it only for its length.
    dsp::Filter filter(type, 44100);
    filter.setResonantParameters(frequency, resonance);
    EffectSwitch on(filter);
    return renderEffect(filter, input, output);
}

core::Result<> EffectRenderer::createPhoneEffect(const fs::path& input, const fs::path& output,
                                                 const fs::path& pitched) {
    // A renderer holding no time-pitch function cannot make this voice.
    if (!timePitch_) return failed(output, core::Error("The voice cannot be pitched"));
    // The pitched voice is written to its own file first and then filtered into the output. This
    // render leaves that intermediate file in place.
    if (auto pitchedVoice = timePitch_(input, pitched, 1.0f, kPhonePitch); !pitchedVoice) {
        core::logLine("The phone voice could not be pitched.");
        return failed(output, std::move(pitchedVoice).reason());
    }
    return renderThroughFilter(dsp::Filter::Type::ResonantHighpass,
                               dsp::floatToFrequency(kPhoneFrequencyValue), kPhoneResonance,
                               pitched, output);
}

core::Result<> EffectRenderer::createHorrorEffect(const fs::path& input, const fs::path& output,
                                                  const fs::path& voice, const fs::path& pitched) {
    if (!timePitch_) return failed(output, core::Error("The voice cannot be pitched"));
    if (auto pitchedVoice = timePitch_(input, pitched, 1.0f, kHorrorPitch); !pitchedVoice) {
        core::logLine("The horror voice could not be pitched.");
        return failed(output, std::move(pitchedVoice).reason());
    }
    // The filter writes to `voice`, not to the output, because the mix still has to lay the horror
    // background under it.
    auto filtered = renderThroughFilter(dsp::Filter::Type::ResonantLowpass,
                                        dsp::floatToFrequency(kHorrorFrequencyValue),
                                        kHorrorResonance, pitched, voice);
    // The pitched voice is only a step on the way.
    removeStale(pitched);
    // The intermediate files are already handled; here only the output is removed.
    if (!filtered) return failed(output, std::move(filtered).reason());
    // The mix writes the output itself and removes it when it fails.
    return BackgroundMixer::horrorPostProcess(voice, output);
}

core::Result<> EffectRenderer::createReversedAudio(const fs::path& input, const fs::path& output) {
    media::ChunkDecoder decoder;
    // An empty string means the decoder opened; any other string is its error.
    const std::string openError = decoder.open(input);
    if (!openError.empty()) {
        core::logLine("%s", openError.c_str());
        return failed(output, kit::AudioImport::unreadable(input.string(), 0));
    }
    // The take is first decoded forwards into a scratch file, which is then read from its end.
    // A staging file that is never committed serves as the scratch file and goes away with it.
    core::StagedFile forward(output);
    // Both staging files stand beside the same output. Only `staged` is ever committed, and
    // `forward` serves only as scratch.
    core::StagedFile staged(output);
    std::unique_ptr<media::WaveWriter> forwardWriter;
    std::unique_ptr<media::WaveWriter> writer;
    // The writers are created only when both staging paths exist; otherwise both stay null and the
    // branch below reports which staging file failed.
    if (forward.isValid() && staged.isValid()) {
        // Either file may outgrow a RIFF header (4 GiB) and is then written as RF64; the
        // result keeps the canonical header whenever it can.
        forwardWriter = media::WaveWriter::create(forward.path(), int(decoder.sampleRate()), 2,
                                                  nullptr, {.rf64 = true});
        writer = media::WaveWriter::create(
            staged.path(), int(decoder.sampleRate()), 2, nullptr,
            {.rf64 = media::WaveWriter::mayOutgrowRiff(decoder.durationFrames(), 2)});
    }
    if (!forwardWriter || !writer) {
        core::logLine("File creation error.");
        if (!forward.isValid()) return failed(output, forward.error().within(kUnwritable));
        if (!staged.isValid()) return failed(output, staged.error().within(kUnwritable));
        return failed(output, core::Error(kUnwritable));
    }
    core::logLine("Destination path: %s", output.c_str());

    std::vector<std::int16_t> block(kReverseBlockFrames * 2);
    std::optional<core::Error> failure;
    for (;;) {
        // Passed in as the room in the block and set by decode to the number of frames it decoded.
        unsigned frames = unsigned(kReverseBlockFrames);
        const media::ChunkDecoder::Status status = decoder.decode(block.data(), frames);
        if (status == media::ChunkDecoder::Status::Error) {
            core::logLine("Decoding %s failed.", input.c_str());
            failure =
                core::Error(core::ErrorKind::Unreadable, "The take cannot be read to its end");
            break;
        }
        // The frames of the last chunk are written before the End status ends the loop, so the
        // tail of the take is kept.
        if (frames > 0 && !forwardWriter->write(block.data(), frames)) {
            failure = forwardWriter->error().within(kUnwritable);
            break;
        }
        if (status == media::ChunkDecoder::Status::End || frames == 0) break;
    }
    // The frame count and data offset are read before closing, because the backward reader needs
    // both to find the samples.
    const std::uint64_t frames = forwardWriter->framesWritten();
    const std::uint64_t dataOffset = std::uint64_t(forwardWriter->dataOffset());
    // A close error is recorded only when no earlier failure is being reported.
    if (!forwardWriter->close() && !failure) failure = forwardWriter->error().within(kUnwritable);

    std::unique_ptr<media::BackwardsReader> reader;
    if (!failure) {
        std::string error;
        // The reader starts from the last of `frames` frames after `dataOffset` and moves towards
        // the start.
        reader = media::BackwardsReader::open(forward.path(), dataOffset, frames, 2, &error);
        if (!reader) {
            core::logLine("%s", error.c_str());
            failure = core::Error("The reversed sound cannot be read back");
        }
    }
    // The loop ends on the first failure or when the reader has no frames left.
    while (!failure) {
        const std::int64_t got = reader->read(block.data(), kReverseBlockFrames);
        if (got < 0) {
            core::logLine("Reading back %s failed.", forward.path().c_str());
            failure = core::Error("The reversed sound cannot be read back");
        } else if (got == 0) {
            break;
        } else if (!writer->write(block.data(), std::size_t(got))) {
            failure = writer->error().within(kUnwritable);
        }
    }
    // The result writer is closed on every path, failed or not, before the staging file is
    // committed or given up.
    if (!writer->close() && !failure) failure = writer->error().within(kUnwritable);
    // The staged result replaces the output only when every earlier step succeeded.
    if (!failure && !staged.commit())
        failure = staged.error().within("The result cannot be stored");
    if (failure) {
        core::logLine("Reversing %s failed.", input.c_str());
        return failed(output, *failure);
    }
    return core::Result<>::success();
}

}  // namespace sondrift::voice
