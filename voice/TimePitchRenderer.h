#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/core/Result.h"
#include "platform/dsp/TimeStretcher.h"

namespace sondrift::kit {
class EAFRead;
class EAFWrite;
}  // namespace sondrift::kit

namespace sondrift::voice {

// Renders a take at another speed and pitch: reads it at 44100 Hz as one channel, passes it
// through the time stretcher and writes a mono 16-bit 44100 Hz WAVE file holding exactly the
// frames due (the take's length times the time factor). No UI: the voice changer screen and
// the benchmark driver call the same operation.
//
// The output is written under a staging name and moved over the target only when the render
// succeeded; a failed render leaves no output file (an earlier file of that name is removed, so
// it is never taken for this render's result) and answers why.
//
// A take is stretched in segments on several threads (SegmentedStretch): Rubber Band keeps one
// channel on one thread, and a 30-second take at half speed would otherwise take longer than a
// second on one core. The segments stream, so a take of any length is rendered in a time that
// grows in a straight line with it and in the same memory.
//
// Thread safety: a render runs synchronously on the calling thread (a background queue in the
// application), which alone reads the take and writes the result; on one thread the stretcher
// pulls the take through myReadData on that same thread, and in segments the worker threads
// see only the parts of the take already read into memory. One render at a time per renderer,
// its reader and its writer.
class TimePitchRenderer {
  public:
    // The caches folder's take and result.
    static std::filesystem::path defaultInputPath();   // <caches>/record.wav
    static std::filesystem::path defaultOutputPath();  // <caches>/SoundWithEffects.wav

    // The engine the renders use unless told otherwise: chosen by measurement in bench/.
    static constexpr dsp::TimeStretcher::Engine kDefaultEngine = dsp::TimeStretcher::Engine::faster;

    // A renderer with a reader and a writer of its own.
    TimePitchRenderer();
    // A renderer on a screen's reader and writer, which it opens and closes for each render.
    TimePitchRenderer(kit::EAFRead& reader, kit::EAFWrite& writer);
    ~TimePitchRenderer();
    TimePitchRenderer(const TimePitchRenderer&) = delete;
    TimePitchRenderer& operator=(const TimePitchRenderer&) = delete;

    void setEngine(dsp::TimeStretcher::Engine engine) { engine_ = engine; }
    // Told how far a render is, in whole percent of the frames due (0 when it starts, 100 when
    // all are written), on the rendering thread. Empty for none.
    void setProgress(std::function<void(int percent)> progress) { progress_ = std::move(progress); }
    // Asked between blocks whether the render is still wanted; a render that is not stops and
    // answers cancelled (on the render's threads).
    void setCancelled(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }
    dsp::TimeStretcher::Engine engine() const { return engine_; }

    // The threads a render may use: 0 (the default) for one per core, at most kMaxThreads;
    // 1 streams every take through one stretcher.
    static constexpr int kMaxThreads = 4;
    void setThreads(int threads) { threads_ = threads; }
    int threads() const;
    // The take's frames a segment owns at most; 0 (the default) for as many as the segments'
    // memory limit allows (SegmentedStretch::Settings::segmentFrames).
    void setSegmentFrames(std::int64_t frames) { segmentFrames_ = frames; }

    // Renders `input` into `output` with the time factor (output duration / input duration)
    // and the pitch in semitones. Answers done once the output file is complete and in place,
    // else why not ("The file does not exist any more.", "… No space left on device").
    core::Result<> createWAVFileWithTime(float time, int andPitch,
                                         const std::filesystem::path& input = defaultInputPath(),
                                         const std::filesystem::path& output = defaultOutputPath());

    // The stretcher's data provider: reads numFrames consecutive frames of the take into
    // chdata and answers the frames read, 0 at the end, or the reader's negative status.
    static long myReadData(float** chdata, long numFrames, void* userData);

    // 2^(pitch / 12): the pitch over 12 in single precision, raised in double precision and
    // rounded to single precision again.
    static double pitchFactor(int pitch);
    // The take's length times the time factor, in double precision, truncated.
    static std::int64_t framesDue(std::int64_t fileNumFrames, float time);

  private:
    core::Result<> render(float time, int pitch, const std::filesystem::path& input,
                          const std::filesystem::path& output);
    // The two ways through a render, after the reader and the writer are open: both write
    // exactly `due` frames.
    core::Result<> renderStreaming(float time, double pitchScale, std::int64_t due);
    core::Result<> renderSegmented(float time, double pitchScale, std::int64_t takeFrames,
                                   std::int64_t due);

    std::unique_ptr<kit::EAFRead> ownReader_;
    std::unique_ptr<kit::EAFWrite> ownWriter_;
    kit::EAFRead& reader_;
    kit::EAFWrite& writer_;
    dsp::TimeStretcher::Engine engine_ = kDefaultEngine;
    std::function<void(int)> progress_;
    std::function<bool()> cancelled_;
    int threads_ = 0;
    std::int64_t segmentFrames_ = 0;
};

}  // namespace sondrift::voice
