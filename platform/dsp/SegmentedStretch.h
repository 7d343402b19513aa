#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/dsp/TimeStretcher.h"

namespace sondrift::dsp {

// Time-scale and pitch modification of a mono signal of any length, spread over several
// threads. Rubber Band runs one channel on one thread, so a mono take cannot use more than one
// core through the engine itself; here the take is cut into consecutive segments, each
// stretched by a TimeStretcher of its own on its own thread, and the outputs are joined again.
//
// The input is streamed: it is pulled as the segments need it and the output is handed on as
// soon as the segments before it are joined, so only the segments at work (one per thread)
// and the one before them are held, never the whole signal. A segment holds at most about
// kMaxSegmentSamples samples of input and output, so memory stays the same however long the
// input is, and the time grows in a straight line with it.
//
// Each segment is stretched with a margin of the neighbouring input on both sides, so the
// stretcher has settled by the time it reaches the segment's own part. At a join the next
// segment's output is moved by a few frames (never more than kMaxAlignFrames) to where it
// lines up best with the previous one, and the two are crossfaded over kCrossfadeFrames: the
// join neither clicks nor dips. The output is aligned with the input exactly as
// TimeStretcher's is, and has the length the caller asks for (silence makes up a shortfall).
//
// Thread safety: stretch() may be called from any thread; it blocks until every segment is
// done. The reader and the writer are called on the calling thread only; the segments' threads
// touch nothing but their own segment.
class SegmentedStretch {
  public:
    // Input on either side of a segment that its stretcher works through before and after
    // the segment's own part.
    static constexpr std::int64_t kMarginFrames = 8192;
    // Below this much input a segment is not worth a thread of its own.
    static constexpr std::int64_t kMinSegmentFrames = 88200;
    static constexpr std::int64_t kCrossfadeFrames = 2048;
    static constexpr std::int64_t kMaxAlignFrames = 512;
    // The samples one segment holds at most, its input and its output together (4 MB).
    static constexpr std::int64_t kMaxSegmentSamples = std::int64_t{1} << 20;

    struct Settings {
        double sampleRate = 44100.0;
        double timeFactor = 1.0;
        double pitchFactor = 1.0;
        TimeStretcher::Engine engine = TimeStretcher::Engine::faster;
        int threads = 1;  // at most this many segments at work at once, each on its own thread
        // The input frames a segment owns at most; 0 for as many as kMaxSegmentSamples allows
        // at this time factor.
        std::int64_t segmentFrames = 0;
    };

    // Places up to `frames` frames of input in `into`; answers the frames placed, 0 at the
    // end of the input, negative when it failed.
    using Reader = std::function<std::int64_t(float* into, std::int64_t frames)>;
    // Takes the next `count` frames of output (a scratch block the writer may change);
    // false stops the stretch.
    using Writer = std::function<bool(float* frames, std::int64_t count)>;

    enum class Outcome {
        done,
        noStretcher,  // no stretcher (or no memory) to be had for these settings
        readFailed,
        writeFailed,
    };

    // The number of segments an input of `frames` frames is cut into when it is stretched
    // whole in memory with `threads` threads: one per thread, but none under
    // kMinSegmentFrames.
    static int segmentCount(std::int64_t frames, int threads);
    // The input frames each segment owns (the last one owns the rest) for an input of about
    // `frames` frames (0 when not known): as many segments as the threads, unless that would
    // exceed the segment's size limit, then a multiple of the threads.
    static std::int64_t segmentLength(std::int64_t frames, const Settings& settings);

    // Streams the input through the segments and writes exactly `outputFrames` frames.
    // `inputFrames` is the input's expected length, which plans the segments (0 when not
    // known); the input read decides where it really ends.
    static Outcome stretch(const Reader& read, std::int64_t inputFrames, std::int64_t outputFrames,
                           const Writer& write, const Settings& settings);

    // Stretches `input` held in memory and answers exactly `outputFrames` frames, or nothing
    // when no stretcher (or no memory) can be had for these settings.
    static std::optional<std::vector<float>> stretch(const std::vector<float>& input,
                                                     std::int64_t outputFrames,
                                                     const Settings& settings);
};

}  // namespace sondrift::dsp
