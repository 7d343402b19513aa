#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/dsp/TimeStretcher.h"

namespace sondrift::dsp {

// Time-scale and pitch modification of a whole mono signal held in memory, spread over
// several threads. Rubber Band runs one channel on one thread, so a mono take cannot use more
// than one core through the engine itself; here the take is cut into consecutive segments, each
// stretched by a TimeStretcher of its own on its own thread, and the outputs are joined again.
//
// Each segment is stretched with a margin of the neighbouring input on both sides, so the
// stretcher has settled by the time it reaches the segment's own part. At a join the next
// segment's output is moved by a few frames (never more than kMaxAlignFrames) to where it
// lines up best with the previous one, and the two are crossfaded over kCrossfadeFrames: the
// join neither clicks nor dips. The output is aligned with the input exactly as
// TimeStretcher's is, and has the length the caller asks for (silence makes up a shortfall).
//
// Thread safety: stretch() may be called from any thread; it blocks until every segment is
// done and touches nothing outside its arguments.
class SegmentedStretch {
  public:
    // Input on either side of a segment that its stretcher works through before and after
    // the segment's own part.
    static constexpr std::int64_t kMarginFrames = 8192;
    // Below this much input a segment is not worth a thread of its own.
    static constexpr std::int64_t kMinSegmentFrames = 88200;
    static constexpr std::int64_t kCrossfadeFrames = 2048;
    static constexpr std::int64_t kMaxAlignFrames = 512;

    struct Settings {
        double sampleRate = 44100.0;
        double timeFactor = 1.0;
        double pitchFactor = 1.0;
        TimeStretcher::Engine engine = TimeStretcher::Engine::faster;
        int threads = 1;  // at most this many segments, each on a thread of its own
    };

    // The number of segments `frames` of input are cut into with `threads` threads.
    static int segmentCount(std::int64_t frames, int threads);

    // Stretches `input` and answers exactly `outputFrames` frames, or nothing when no
    // stretcher (or no memory) can be had for these settings.
    static std::optional<std::vector<float>> stretch(const std::vector<float>& input, std::int64_t outputFrames,
                                      const Settings& settings);
};

}  // namespace sondrift::dsp
