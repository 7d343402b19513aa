#include "platform/dsp/TimeStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace sondrift::dsp {
namespace {

// Input is pulled, and latency trimmed, in blocks of at most this many frames.
constexpr std::size_t kBlockFrames = 1024;

}  // namespace

std::unique_ptr<TimeStretcher> TimeStretcher::create(int channels, DataProvider provider,
                                                     void* userData, double sampleRate,
                                                     Engine engine) {
    if (channels < 1 || channels > 16 || !provider || !(sampleRate >= 8000 && sampleRate <= 192000))
        return nullptr;
    try {
        return std::unique_ptr<TimeStretcher>(
            new TimeStretcher(channels, provider, userData, sampleRate, engine));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

TimeStretcher::TimeStretcher(int channels, DataProvider provider, void* userData, double sampleRate,
                             Engine engine)
    : channels_(channels), provider_(provider), userData_(userData) {
    using RB = RubberBand::RubberBandStretcher;
    // Streaming mode: the input is never held whole, and nothing is read twice. Formants are
    // shifted with the pitch (the high voices are meant to sound small).
    RB::Options options =
        RB::OptionProcessRealTime | RB::OptionFormantShifted | RB::OptionThreadingNever |
        (engine == Engine::finer ? RB::OptionEngineFiner : RB::OptionEngineFaster);
    stretcher_ = std::make_unique<RB>(static_cast<std::size_t>(std::lround(sampleRate)),
                                      static_cast<std::size_t>(channels), options);
    stretcher_->setMaxProcessSize(kBlockFrames);
    input_.assign(static_cast<std::size_t>(channels), std::vector<float>(kBlockFrames, 0.0f));
    scratch_.assign(static_cast<std::size_t>(channels), std::vector<float>(kBlockFrames, 0.0f));
    for (auto& channel : input_) inputPointers_.push_back(channel.data());
    for (auto& channel : scratch_) scratchPointers_.push_back(channel.data());
    targets_.resize(static_cast<std::size_t>(channels));
}

TimeStretcher::~TimeStretcher() = default;

void TimeStretcher::setTimeFactor(double factor) {
    if (!(factor > 0) || !std::isfinite(factor)) return;
    timeFactor_ = factor;
    stretcher_->setTimeRatio(factor);
}

void TimeStretcher::setPitchFactor(double factor) {
    if (!(factor > 0) || !std::isfinite(factor)) return;
    pitchFactor_ = factor;
    stretcher_->setPitchScale(factor);
}

void TimeStretcher::start() {
    started_ = true;
    // Silence ahead of the first input frame fills the stretcher's window, and the matching
    // delay is trimmed from the output, so output frame 0 lines up with input frame 0.
    std::size_t pad = stretcher_->getPreferredStartPad();
    delayToTrim_ = stretcher_->getStartDelay();
    for (auto& channel : input_) std::fill(channel.begin(), channel.end(), 0.0f);
    while (pad > 0) {
        std::size_t count = std::min(pad, kBlockFrames);
        stretcher_->process(inputPointers_.data(), count, false);
        pad -= count;
    }
}

long TimeStretcher::pullInput() {
    // Whole blocks: the stretcher works through them in fewer, cheaper calls than the small
    // amounts it reports as required (about a tenth faster), and it never needs more than
    // the block size it was told.
    std::size_t wanted = kBlockFrames;
    long got = provider_(inputPointers_.data(), static_cast<long>(wanted), userData_);
    if (got < 0) {
        failure_ = got;
        return got;
    }
    got = std::min(got, static_cast<long>(wanted));
    if (got == 0) {
        // The end of the input: its stretched length is now known. The stretcher still holds
        // the last window's worth of it; silence pushed after it brings that out (a final
        // call alone leaves part of the tail inside one of the engines).
        inputEnded_ = true;
        expectedOutput_ = static_cast<std::int64_t>(std::llround(inputFrames_ * timeFactor_));
        double latency = static_cast<double>(stretcher_->getPreferredStartPad() +
                                             stretcher_->getStartDelay() + kBlockFrames);
        silentBlocksLeft_ =
            static_cast<int>(2.0 * latency / std::min(timeFactor_, 1.0) / kBlockFrames) + 16;
        return 0;
    }
    inputFrames_ += got;
    stretcher_->process(inputPointers_.data(), static_cast<std::size_t>(got), false);
    return got;
}

void TimeStretcher::pushSilence() {
    for (auto& channel : input_) std::fill(channel.begin(), channel.end(), 0.0f);
    stretcher_->process(inputPointers_.data(), kBlockFrames, false);
    --silentBlocksLeft_;
}

std::size_t TimeStretcher::retrieveInto(float** chdata, std::size_t offset, std::size_t frames) {
    for (int c = 0; c < channels_; ++c) targets_[static_cast<std::size_t>(c)] = chdata[c] + offset;
    return stretcher_->retrieve(targets_.data(), frames);
}

long TimeStretcher::process(float** chdata, long numFrames) {
    if (failure_ < 0) return failure_;
    if (!chdata || numFrames <= 0 || finished_) return 0;
    if (!started_) start();
    std::size_t wanted = static_cast<std::size_t>(numFrames);
    std::size_t produced = 0;
    while (produced < wanted) {
        if (inputEnded_ && outputFrames_ >= expectedOutput_) {
            finished_ = true;
            break;
        }
        int available = stretcher_->available();
        if (available <= 0) {
            if (!inputEnded_) {
                if (pullInput() < 0) return failure_;
            } else if (silentBlocksLeft_ > 0 && available == 0) {
                pushSilence();
            } else {
                // Nothing more will come: the output ends a little short.
                finished_ = true;
                break;
            }
            continue;
        }
        std::size_t count = static_cast<std::size_t>(available);
        if (delayToTrim_ > 0) {
            std::size_t trimmed = stretcher_->retrieve(
                scratchPointers_.data(), std::min({count, delayToTrim_, kBlockFrames}));
            delayToTrim_ -= std::min(trimmed, delayToTrim_);
            if (trimmed == 0) break;  // never spin on a stretcher that gives nothing
            continue;
        }
        count = std::min(count, wanted - produced);
        if (inputEnded_)
            count = std::min(count, static_cast<std::size_t>(expectedOutput_ - outputFrames_));
        std::size_t got = retrieveInto(chdata, produced, count);
        if (got == 0) break;
        produced += got;
        outputFrames_ += static_cast<std::int64_t>(got);
    }
    return static_cast<long>(produced);
}

}  // namespace sondrift::dsp
