#include "platform/dsp/SegmentedStretch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <climits>
#include <cstring>
#include <new>
#include <numbers>
#include <thread>

namespace sondrift::dsp {
namespace {

// Output is drained from a segment's stretcher in blocks of this many frames.
constexpr long kDrainFrames = 4096;

// The input a segment's stretcher reads: part of the whole take.
struct Cursor {
    const float* data;
    std::int64_t frames;
    std::int64_t position = 0;

    static long provide(float** chdata, long numFrames, void* userData) {
        auto* cursor = static_cast<Cursor*>(userData);
        const std::int64_t count =
            std::clamp<std::int64_t>(cursor->frames - cursor->position, 0, numFrames);
        if (count > 0)
            std::memcpy(chdata[0], cursor->data + cursor->position,
                        static_cast<std::size_t>(count) * sizeof(float));
        cursor->position += count;
        return static_cast<long>(count);
    }
};

struct Segment {
    std::int64_t begin = 0;   // first input frame stretched (the margin included)
    std::int64_t end = 0;     // one past the last input frame stretched
    std::int64_t offset = 0;  // where the segment's output frame 0 stands in the whole output
    std::int64_t shift = 0;   // frames the output is moved by to line up with the previous one
    std::int64_t needed = 0;  // output frames the joins use; the stretch stops there
    std::vector<float> output;
    bool ok = false;

    // The segment's output at frame t of the whole output; silence outside it.
    float at(std::int64_t t) const {
        const std::int64_t i = t - offset + shift;
        return i >= 0 && i < static_cast<std::int64_t>(output.size())
                   ? output[static_cast<std::size_t>(i)]
                   : 0.0f;
    }
};

void stretchSegment(const std::vector<float>& input, Segment& segment,
                    const SegmentedStretch::Settings& settings) {
    try {
        Cursor cursor{input.data() + segment.begin, segment.end - segment.begin};
        auto stretcher = TimeStretcher::create(1, &Cursor::provide, &cursor, settings.sampleRate,
                                               settings.engine);
        if (!stretcher) return;
        stretcher->setTimeFactor(settings.timeFactor);
        stretcher->setPitchFactor(settings.pitchFactor);
        segment.output.reserve(static_cast<std::size_t>(
            static_cast<double>(cursor.frames) * settings.timeFactor + kDrainFrames));
        std::vector<float> block(kDrainFrames);
        float* channels[] = {block.data()};
        while (static_cast<std::int64_t>(segment.output.size()) < segment.needed) {
            const long produced = stretcher->process(channels, kDrainFrames);
            if (produced <= 0) break;
            segment.output.insert(segment.output.end(), block.begin(), block.begin() + produced);
        }
        segment.ok = true;
    } catch (const std::bad_alloc&) {
        segment.ok = false;
    }
}

// The shift of `next`, within ±kMaxAlignFrames, at which it matches `previous` best over the
// crossfade that starts at output frame `from`: the largest normalised correlation.
std::int64_t bestShift(const Segment& previous, Segment next, std::int64_t from) {
    constexpr std::int64_t length = SegmentedStretch::kCrossfadeFrames;
    constexpr std::int64_t reach = SegmentedStretch::kMaxAlignFrames;
    std::vector<float> reference(static_cast<std::size_t>(length));
    for (std::int64_t i = 0; i < length; ++i)
        reference[static_cast<std::size_t>(i)] = previous.at(from + i);
    // The candidate stretch of `next` covering every shift, then a sliding window over it.
    next.shift = 0;
    std::vector<float> candidate(static_cast<std::size_t>(length + 2 * reach));
    for (std::int64_t i = 0; i < length + 2 * reach; ++i)
        candidate[static_cast<std::size_t>(i)] = next.at(from - reach + i);
    double energy = 0;
    for (std::int64_t i = 0; i < length; ++i)
        energy += double(candidate[static_cast<std::size_t>(i)]) *
                  candidate[static_cast<std::size_t>(i)];
    std::int64_t best = 0;
    double bestScore = -2.0;
    for (std::int64_t lag = 0; lag <= 2 * reach; ++lag) {
        if (lag > 0) {
            const double gone = candidate[static_cast<std::size_t>(lag - 1)];
            const double come = candidate[static_cast<std::size_t>(lag - 1 + length)];
            energy = std::max(0.0, energy - gone * gone + come * come);
        }
        double dot = 0;
        const float* window = candidate.data() + lag;
        for (std::int64_t i = 0; i < length; ++i)
            dot += double(reference[static_cast<std::size_t>(i)]) * window[i];
        const double score = energy > 1e-12 ? dot / std::sqrt(energy) : 0.0;
        // Ties (silence) keep the shift nearest to none.
        const std::int64_t shift = lag - reach;
        if (score > bestScore + 1e-12 ||
            (std::abs(score - bestScore) <= 1e-12 && std::abs(shift) < std::abs(best))) {
            bestScore = score;
            best = shift;
        }
    }
    return best;
}

}  // namespace

int SegmentedStretch::segmentCount(std::int64_t frames, int threads) {
    const std::int64_t bySize = std::max<std::int64_t>(1, frames / kMinSegmentFrames);
    return static_cast<int>(std::clamp<std::int64_t>(bySize, 1, std::max(1, threads)));
}

std::optional<std::vector<float>> SegmentedStretch::stretch(const std::vector<float>& input,
                                             std::int64_t outputFrames, const Settings& settings) {
    const auto frames = static_cast<std::int64_t>(input.size());
    const double factor = settings.timeFactor;
    if (outputFrames < 0 || !(factor > 0) || !std::isfinite(factor)) return std::nullopt;
    const int count = segmentCount(frames, settings.threads);

    // Segment k owns input [own[k], own[k + 1]) and the output from its start times the factor.
    std::vector<std::int64_t> own(static_cast<std::size_t>(count) + 1);
    for (int k = 0; k <= count; ++k) own[static_cast<std::size_t>(k)] = frames * k / count;
    std::vector<Segment> segments(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        Segment& segment = segments[static_cast<std::size_t>(k)];
        segment.begin = k == 0 ? 0 : own[static_cast<std::size_t>(k)] - kMarginFrames;
        segment.end = k == count - 1 ? frames : own[static_cast<std::size_t>(k) + 1] + kMarginFrames;
        segment.begin = std::max<std::int64_t>(0, segment.begin);
        segment.end = std::min(frames, segment.end);
        segment.offset = std::llround(static_cast<double>(segment.begin) * factor);
        // A segment before another is needed only as far as the crossfade into the next one
        // reaches (its own part, then half a crossfade and the largest shift, with room to
        // spare): the rest of its margin, and the tail the stretcher brings out at the end,
        // would be thrown away.
        segment.needed =
            k == count - 1
                ? INT64_MAX
                : std::llround(static_cast<double>(own[static_cast<std::size_t>(k) + 1]) * factor) -
                      segment.offset + kCrossfadeFrames + kMaxAlignFrames + kDrainFrames;
    }

    {
        std::vector<std::jthread> workers;
        try {
            for (int k = 1; k < count; ++k)
                workers.emplace_back(stretchSegment, std::cref(input),
                                     std::ref(segments[static_cast<std::size_t>(k)]),
                                     std::cref(settings));
        } catch (const std::system_error&) {
            // No thread to be had: the segments left over run here, one after another.
            for (auto k = workers.size() + 1; k < segments.size(); ++k)
                stretchSegment(input, segments[k], settings);
        }
        stretchSegment(input, segments[0], settings);
    }  // the workers are joined here
    for (const Segment& segment : segments)
        if (!segment.ok) return std::nullopt;

    // Joins: each crossfade is centred on the output frame where the next segment's own part
    // begins.
    std::vector<std::int64_t> join(static_cast<std::size_t>(count) + 1);
    join[0] = 0;
    join[static_cast<std::size_t>(count)] = outputFrames;
    for (int k = 1; k < count; ++k) {
        auto at = static_cast<std::size_t>(k);
        join[at] = std::llround(static_cast<double>(own[at]) * factor) - kCrossfadeFrames / 2;
        segments[at].shift = bestShift(segments[at - 1], segments[at], join[at]);
    }

    std::vector<float> output(static_cast<std::size_t>(outputFrames), 0.0f);
    for (int k = 0; k < count; ++k) {
        const Segment& segment = segments[static_cast<std::size_t>(k)];
        const std::int64_t from = join[static_cast<std::size_t>(k)];
        const std::int64_t to = std::min(outputFrames, join[static_cast<std::size_t>(k) + 1]);
        const bool fadesIn = k > 0;
        for (std::int64_t t = std::max<std::int64_t>(0, from); t < to; ++t) {
            float value = segment.at(t);
            const std::int64_t into = t - from;
            if (fadesIn && into < kCrossfadeFrames) {
                // Raised-cosine crossfade from the previous segment into this one.
                const double w =
                    0.5 - 0.5 * std::cos(std::numbers::pi * (static_cast<double>(into) + 0.5) /
                                         static_cast<double>(kCrossfadeFrames));
                const float before = segments[static_cast<std::size_t>(k) - 1].at(t);
                value = static_cast<float>((1.0 - w) * before + w * value);
            }
            output[static_cast<std::size_t>(t)] = value;
        }
    }
    return output;
}

}  // namespace sondrift::dsp
