#include "platform/dsp/SegmentedStretch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>

#include "platform/core/OrderedThreads.h"

namespace sondrift::dsp {
namespace {

// Output is drained from a segment's stretcher in blocks of this many frames.
constexpr long kDrainFrames = 4096;
// Input is read, and output written, in blocks of this many frames.
constexpr std::int64_t kStreamFrames = 16384;
// However small a test asks the segments to be, each is long enough for its joins.
constexpr std::int64_t kShortestSegmentFrames = 4 * SegmentedStretch::kMarginFrames;

// The input a segment's stretcher reads.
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
    std::int64_t ownBegin = 0;  // the input this segment owns: [ownBegin, ownEnd)
    std::int64_t ownEnd = 0;
    std::int64_t begin = 0;    // first input frame stretched (the margin included)
    bool last = false;         // the input ends in this segment
    std::int64_t offset = 0;   // where the segment's output frame 0 stands in the whole output
    std::int64_t shift = 0;    // frames the output is moved by to line up with the previous one
    std::int64_t needed = 0;   // output frames the joins use; the stretch stops there
    std::vector<float> input;  // input [begin, begin + input.size())
    std::vector<float> output;
    bool ok = false;

    // The segment's output at frame t of the whole output, moved by `by` frames; silence
    // outside it.
    float at(std::int64_t t, std::int64_t by) const {
        const std::int64_t i = t - offset + by;
        return i >= 0 && i < static_cast<std::int64_t>(output.size())
                   ? output[static_cast<std::size_t>(i)]
                   : 0.0f;
    }
    float at(std::int64_t t) const { return at(t, shift); }
};

void stretchSegment(Segment& segment, const SegmentedStretch::Settings& settings) {
    try {
        Cursor cursor{segment.input.data(), static_cast<std::int64_t>(segment.input.size())};
        auto stretcher = TimeStretcher::create(1, &Cursor::provide, &cursor, settings.sampleRate,
                                               settings.engine);
        if (!stretcher) return;
        stretcher->setTimeFactor(settings.timeFactor);
        stretcher->setPitchFactor(settings.pitchFactor);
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
std::int64_t bestShift(const Segment& previous, const Segment& next, std::int64_t from) {
    constexpr std::int64_t length = SegmentedStretch::kCrossfadeFrames;
    constexpr std::int64_t reach = SegmentedStretch::kMaxAlignFrames;
    std::vector<float> reference(static_cast<std::size_t>(length));
    for (std::int64_t i = 0; i < length; ++i)
        reference[static_cast<std::size_t>(i)] = previous.at(from + i);
    // The unshifted output of `next` covering every shift, then a sliding window over it.
    std::vector<float> candidate(static_cast<std::size_t>(length + 2 * reach));
    for (std::int64_t i = 0; i < length + 2 * reach; ++i)
        candidate[static_cast<std::size_t>(i)] = next.at(from - reach + i, 0);
    double energy = 0;
    for (std::int64_t i = 0; i < length; ++i)
        energy +=
            double(candidate[static_cast<std::size_t>(i)]) * candidate[static_cast<std::size_t>(i)];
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

// The input as it is read: the frames from `from` on that a segment still needs.
class HeldInput {
  public:
    explicit HeldInput(const SegmentedStretch::Reader& read) : read_(read) {}

    // Reads until the input up to `frame` is held or the input ends; false when it failed.
    bool readUpTo(std::int64_t frame) {
        while (!ended_ && end() < frame) {
            const std::int64_t count = std::min(kStreamFrames, frame - end());
            const std::size_t old = frames_.size();
            frames_.resize(old + static_cast<std::size_t>(count));
            const std::int64_t got = read_(frames_.data() + old, count);
            frames_.resize(old + static_cast<std::size_t>(std::clamp<std::int64_t>(got, 0, count)));
            if (got < 0) return false;
            if (got == 0) ended_ = true;
        }
        return true;
    }

    bool ended() const { return ended_; }
    std::int64_t end() const { return from_ + static_cast<std::int64_t>(frames_.size()); }

    // Copies [begin, end), all of it held, into `into`.
    void copy(std::int64_t begin, std::int64_t end, std::vector<float>& into) const {
        into.assign(frames_.begin() + (begin - from_), frames_.begin() + (end - from_));
    }

    // Lets go of the frames before `frame`.
    void dropBefore(std::int64_t frame) {
        const std::int64_t count = std::clamp<std::int64_t>(frame - from_, 0, end() - from_);
        frames_.erase(frames_.begin(), frames_.begin() + count);
        from_ += count;
    }

  private:
    const SegmentedStretch::Reader& read_;
    std::vector<float> frames_;
    std::int64_t from_ = 0;
    bool ended_ = false;
};

}  // namespace

int SegmentedStretch::segmentCount(std::int64_t frames, int threads) {
    const std::int64_t bySize = std::max<std::int64_t>(1, frames / kMinSegmentFrames);
    return static_cast<int>(std::clamp<std::int64_t>(bySize, 1, std::max(1, threads)));
}

std::int64_t SegmentedStretch::segmentLength(std::int64_t frames, const Settings& settings) {
    const double factor = settings.timeFactor > 0 ? settings.timeFactor : 1.0;
    const std::int64_t longest =
        std::max(kShortestSegmentFrames,
                 settings.segmentFrames > 0
                     ? settings.segmentFrames
                     : std::max(kMinSegmentFrames,
                                static_cast<std::int64_t>(
                                    static_cast<double>(kMaxSegmentSamples - 2 * kMarginFrames) /
                                    (1.0 + factor))));
    if (frames <= 0) return longest;
    // One segment per thread, or whole rounds of them: a round in which some threads idle
    // would take as long as a full one.
    std::int64_t count = segmentCount(frames, settings.threads);
    const std::int64_t rounds = (frames + count * longest - 1) / (count * longest);
    count *= std::max<std::int64_t>(1, rounds);
    return std::max(kShortestSegmentFrames, (frames + count - 1) / count);
}

SegmentedStretch::Outcome SegmentedStretch::stretch(const Reader& read, std::int64_t inputFrames,
                                                    std::int64_t outputFrames, const Writer& write,
                                                    const Settings& settings) {
    const double factor = settings.timeFactor;
    if (outputFrames < 0 || !(factor > 0) || !std::isfinite(factor)) return Outcome::noStretcher;
    try {
        const std::int64_t length = segmentLength(inputFrames, settings);
        // An input that ends less than this far past a segment's own part is left to that
        // segment: the last one is never a sliver.
        constexpr std::int64_t lookAhead = kMinSegmentFrames / 2;
        HeldInput input(read);
        std::vector<float> block(static_cast<std::size_t>(kStreamFrames));
        std::int64_t written = 0;
        std::unique_ptr<Segment> previous;
        // The buffers of segments written out, kept for the next ones: the same few buffers
        // serve a take of any length, so the allocator never has to find room for new ones.
        std::vector<std::vector<float>> spare;
        auto recycle = [&spare](std::vector<float>& buffer) {
            buffer.clear();
            spare.push_back(std::move(buffer));
        };
        auto reuse = [&spare](std::vector<float>& buffer) {
            if (spare.empty()) return;
            buffer = std::move(spare.back());
            spare.pop_back();
        };

        // Joins: each crossfade is centred on the output frame where a segment's own part
        // begins. Segment k's output goes out from its join with k - 1 to its join with k + 1.
        auto joinBefore = [factor](std::int64_t ownBegin) {
            return ownBegin == 0 ? 0
                                 : std::llround(static_cast<double>(ownBegin) * factor) -
                                       kCrossfadeFrames / 2;
        };
        auto writeOut = [&](std::unique_ptr<Segment> segment) -> Outcome {
            if (!segment->ok) return Outcome::noStretcher;
            recycle(segment->input);
            const std::int64_t from = joinBefore(segment->ownBegin);
            const std::int64_t to = segment->last ? outputFrames : joinBefore(segment->ownEnd);
            if (previous) segment->shift = bestShift(*previous, *segment, from);
            while (written < std::min(to, outputFrames)) {
                const std::int64_t count =
                    std::min({kStreamFrames, to - written, outputFrames - written});
                for (std::int64_t i = 0; i < count; ++i) {
                    const std::int64_t t = written + i;
                    float value = segment->at(t);
                    const std::int64_t into = t - from;
                    if (previous && into >= 0 && into < kCrossfadeFrames) {
                        // Raised-cosine crossfade from the previous segment into this one.
                        const double w =
                            0.5 -
                            0.5 * std::cos(std::numbers::pi * (static_cast<double>(into) + 0.5) /
                                           static_cast<double>(kCrossfadeFrames));
                        value = static_cast<float>((1.0 - w) * previous->at(t) + w * value);
                    }
                    block[static_cast<std::size_t>(i)] = value;
                }
                if (!write(block.data(), count)) return Outcome::writeFailed;
                written += count;
            }
            if (previous) recycle(previous->output);
            previous = std::move(segment);
            return Outcome::done;
        };

        core::OrderedThreads<Segment> threads(settings.threads);
        const Settings shared = settings;
        std::int64_t ownBegin = 0;
        bool lastStarted = false;
        for (;;) {
            // Once the output is complete, an input longer than planned brings nothing more.
            if (!lastStarted && !threads.full() && written < outputFrames) {
                if (!input.readUpTo(ownBegin + length + lookAhead)) return Outcome::readFailed;
                auto segment = std::make_unique<Segment>();
                segment->ownBegin = ownBegin;
                segment->last = input.ended() && input.end() < ownBegin + length + lookAhead;
                segment->ownEnd = segment->last ? input.end() : ownBegin + length;
                segment->begin = std::max<std::int64_t>(0, ownBegin - kMarginFrames);
                const std::int64_t end =
                    segment->last ? input.end()
                                  : std::min(input.end(), segment->ownEnd + kMarginFrames);
                reuse(segment->input);
                input.copy(segment->begin, end, segment->input);
                input.dropBefore(segment->ownEnd - kMarginFrames);
                segment->offset = std::llround(static_cast<double>(segment->begin) * factor);
                // A segment before another is needed only as far as the crossfade into the next
                // one reaches (its own part, then half a crossfade and the largest shift, with
                // room to spare): the rest of its margin, and the tail the stretcher brings out
                // at the end, would be thrown away.
                segment->needed =
                    segment->last
                        ? std::max<std::int64_t>(0, outputFrames - segment->offset) + kDrainFrames
                        : std::llround(static_cast<double>(segment->ownEnd) * factor) -
                              segment->offset + kCrossfadeFrames + kMaxAlignFrames + kDrainFrames;
                // The output's room is made here, on the calling thread, not on the
                // segment's own thread, whose allocator would keep it apart.
                reuse(segment->output);
                segment->output.reserve(static_cast<std::size_t>(std::min<double>(
                    static_cast<double>(segment->needed) + kDrainFrames,
                    static_cast<double>(end - segment->begin) * factor + kDrainFrames)));
                lastStarted = segment->last;
                ownBegin = segment->ownEnd;
                threads.start(std::move(segment),
                              [shared](Segment& s) { stretchSegment(s, shared); });
                continue;
            }
            if (threads.empty()) break;
            const Outcome outcome = writeOut(threads.takeOldest());
            if (outcome != Outcome::done) return outcome;
        }
        // Silence makes up what the segments did not reach.
        std::fill(block.begin(), block.end(), 0.0f);
        while (written < outputFrames) {
            const std::int64_t count = std::min(kStreamFrames, outputFrames - written);
            if (!write(block.data(), count)) return Outcome::writeFailed;
            written += count;
        }
        return Outcome::done;
    } catch (const std::bad_alloc&) {
        return Outcome::noStretcher;
    }
}

std::optional<std::vector<float>> SegmentedStretch::stretch(const std::vector<float>& input,
                                                            std::int64_t outputFrames,
                                                            const Settings& settings) {
    std::size_t position = 0;
    auto read = [&input, &position](float* into, std::int64_t frames) -> std::int64_t {
        const auto count =
            std::min<std::size_t>(input.size() - position, static_cast<std::size_t>(frames));
        std::copy_n(input.data() + position, count, into);
        position += count;
        return static_cast<std::int64_t>(count);
    };
    try {
        std::vector<float> output;
        output.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, outputFrames)));
        auto write = [&output](float* frames, std::int64_t count) {
            output.insert(output.end(), frames, frames + count);
            return true;
        };
        if (stretch(read, static_cast<std::int64_t>(input.size()), outputFrames, write, settings) !=
            Outcome::done)
            return std::nullopt;
        return output;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace sondrift::dsp
