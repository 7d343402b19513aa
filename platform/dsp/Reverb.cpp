/*
 * Implements Reverb: the setters store parameters, setSamplerate sizes every delay line from the
 * 44100 Hz tunings and clears it, and process works out the gains once per call and then runs the
 * signal in sub-blocks of at most kBlock frames. For each sub-block, processChannel turns each
 * channel's input into a wet signal in wetLeft_ or wetRight_. The two wet signals are then
 * cross-mixed with the dry input into the interleaved output. The constructor calls setSamplerate,
 * so the lines are always sized before process runs.
 */
#include "platform/dsp/Reverb.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/dsp/DenormalGuard.h"

namespace sondrift::dsp {
namespace {

// Freeverb's tunings, in frames at 44100 Hz.
constexpr std::array<int, Reverb::kCombs> kCombTuning = {1116, 1188, 1277, 1356,
                                                         1422, 1491, 1557, 1617};
constexpr std::array<int, Reverb::kAllpasses> kAllpassTuning = {556, 441, 341, 225};
// The right channel's lines are this many frames longer before scaling, so its tail differs from
// the left one's.
constexpr int kStereoSpread = 23;
constexpr float kFixedGain = 0.015f;
constexpr float kScaleWet = 3.0f;
constexpr float kScaleDamp = 0.4f;
constexpr float kScaleRoom = 0.28f;
constexpr float kOffsetRoom = 0.7f;
constexpr float kAllpassFeedback = 0.5f;

// Rounds the tuning to the nearest frame at this rate, for example 1116 at 48000 Hz gives 1214.69,
// so 1215. The floor of 1 keeps every buffer non-empty, which the `++index == size` wrap in
// processChannel needs.
std::size_t scaled(int frames, unsigned sampleRate) {
    return std::max<std::size_t>(1,
                                 std::size_t(std::lround(double(frames) * sampleRate / 44100.0)));
}

}  // namespace

Reverb::Reverb(unsigned sampleRate) {
    setSamplerate(sampleRate);
}

void Reverb::setMix(float value) {
    if (!std::isfinite(value)) return;
    mix = value;
    // Between the thresholds the gains keep dry² + wet² = 1; at a mix of 0.5 both are about 0.707.
    if (value > 0.99f) {
        dry = 0.0f;
        wet = 1.0f;
    } else if (value < 0.01f) {
        dry = 1.0f;
        wet = 0.0f;
    } else {
        dry = std::cos(value * std::numbers::pi_v<float> / 2.0f);
        wet = std::sin(value * std::numbers::pi_v<float> / 2.0f);
    }
}

void Reverb::setRoomSize(float value) {
    // Clamped, so later calls to process see values in range.
    if (std::isfinite(value)) roomsize = std::clamp(value, 0.0f, 1.0f);
}

void Reverb::setDamp(float value) {
    if (std::isfinite(value)) damp = std::clamp(value, 0.0f, 1.0f);
}

void Reverb::setWidth(float value) {
    if (std::isfinite(value)) width = std::clamp(value, 0.0f, 1.0f);
}

void Reverb::setSamplerate(unsigned sampleRate) {
    sampleRate_ = sampleRate;
    for (int c = 0; c < 2; ++c) {
        const int spread = c == 0 ? 0 : kStereoSpread;
        for (int i = 0; i < kCombs; ++i)
            channels_[c].combs[i].buffer.assign(scaled(kCombTuning[i] + spread, sampleRate), 0.0f);
        for (int i = 0; i < kAllpasses; ++i)
            channels_[c].allpasses[i].buffer.assign(scaled(kAllpassTuning[i] + spread, sampleRate),
                                                    0.0f);
    }
    // The indices must go back to 0: a buffer shrunk by a lower rate could leave an old index past
    // its end.
    reset();
}

void Reverb::reset() {
    for (Channel& channel : channels_) {
        for (Line& line : channel.combs) {
            std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
            line.index = 0;
        }
        channel.combStore.fill(0.0f);
        for (Line& line : channel.allpasses) {
            std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
            line.index = 0;
        }
    }
}

void Reverb::processChannel(Channel& channel, const float* input, float* wetOut, std::size_t frames,
                            float feedback, float damp1, float damp2) {
    // Local copies let the compiler keep the eight independent comb states in registers, so the
    // combs' recursions overlap instead of waiting on each other.
    float* combData[kCombs];
    std::size_t combSize[kCombs];
    std::size_t combIndex[kCombs];
    float store[kCombs];
    for (int i = 0; i < kCombs; ++i) {
        combData[i] = channel.combs[i].buffer.data();
        combSize[i] = channel.combs[i].buffer.size();
        combIndex[i] = channel.combs[i].index;
        store[i] = channel.combStore[i];
    }
    for (std::size_t n = 0; n < frames; ++n) {
        // The input is interleaved, so this reads every second sample; the right channel is passed
        // in starting one sample later.
        const float x = input[2 * n] * kFixedGain;
        float sum = 0.0f;
        for (int i = 0; i < kCombs; ++i) {
            float& cell = combData[i][combIndex[i]];
            const float out = cell;
            // One-pole low-pass in the feedback path: with damp 0.5, damp1 = 0.2 and damp2 = 0.8,
            // so each step keeps 80% of the new output.
            store[i] = out * damp2 + store[i] * damp1;
            cell = x + store[i] * feedback;
            sum += out;
            if (++combIndex[i] == combSize[i]) combIndex[i] = 0;
        }
        wetOut[n] = sum;
    }
    // The state is written back so the next sub-block, or the next call, carries on without a
    // break.
    for (int i = 0; i < kCombs; ++i) {
        channel.combs[i].index = combIndex[i];
        channel.combStore[i] = store[i];
    }
    // The all-passes have no recursion shorter than their length, so each runs over the whole
    // sub-block on its own.
    for (Line& line : channel.allpasses) {
        float* data = line.buffer.data();
        const std::size_t size = line.buffer.size();
        std::size_t index = line.index;
        for (std::size_t n = 0; n < frames; ++n) {
            const float buffered = data[index];
            const float x = wetOut[n];
            // The output is the delayed value minus the input, and the line stores input + 0.5 ×
            // delayed.
            wetOut[n] = buffered - x;
            data[index] = x + buffered * kAllpassFeedback;
            if (++index == size) index = 0;
        }
        line.index = index;
    }
}

bool Reverb::process(const float* input, float* output, std::size_t frames) {
    // Returns false to report that the effect did nothing to the signal.
    if (!enabled()) {
        bypass(input, output, frames);
        return false;
    }
    // Clamped again because the fields are public and may be set without the setters.
    const float room = std::clamp(roomsize, 0.0f, 1.0f);
    const float feedback = room * kScaleRoom + kOffsetRoom;
    const float damp1 = std::clamp(damp, 0.0f, 1.0f) * kScaleDamp;
    const float damp2 = 1.0f - damp1;
    const float w = std::clamp(width, 0.0f, 1.0f);
    // A width of 1 gives wet1 = 3 × wet and wet2 = 0, so there is no cross-feed. A width of 0
    // gives 1.5 × wet on both, so each output gets the same wet mix.
    const float wet1 = wet * kScaleWet * (w / 2.0f + 0.5f);
    const float wet2 = wet * kScaleWet * ((1.0f - w) / 2.0f);
    const float d = dry;
    DenormalGuard guard;

    for (std::size_t done = 0; done < frames;) {
        // A sub-block is at most kBlock frames because wetLeft_ and wetRight_ hold only that many.
        const std::size_t run = std::min(kBlock, frames - done);
        const float* in = input + 2 * done;
        float* out = output + 2 * done;
        processChannel(channels_[0], in, wetLeft_.data(), run, feedback, damp1, damp2);
        processChannel(channels_[1], in + 1, wetRight_.data(), run, feedback, damp1, damp2);
        for (std::size_t n = 0; n < run; ++n) {
            const float left = in[2 * n];
            const float right = in[2 * n + 1];
            out[2 * n] = wetLeft_[n] * wet1 + wetRight_[n] * wet2 + left * d;
            out[2 * n + 1] = wetRight_[n] * wet1 + wetLeft_[n] * wet2 + right * d;
        }
        done += run;
    }
    return true;
}

}  // namespace sondrift::dsp
