#include "platform/dsp/Echo.h"

#include <algorithm>
#include <cmath>

#include "platform/dsp/VectorTypes.h"

namespace sondrift::dsp {

Echo::Echo(unsigned sampleRate) : sampleRate_(sampleRate) {
    // Room for the longest delay is reserved once; only the part in use is ever touched.
    line_.reserve(kMaxDelayFrames * 2);
}

void Echo::setMix(float mix) {
    if (!std::isfinite(mix)) return;
    mix = std::clamp(mix, 0.0f, 1.0f);
    wet = mix;
    dry = mix <= 0.5f ? 1.0f : 1.0f - (mix - 0.5f);
}

std::size_t Echo::delayFrames() const {
    const double tempo = std::clamp(std::isfinite(bpm) ? double(bpm) : 128.0, 60.0, 240.0);
    const double length = std::clamp(std::isfinite(beats) ? double(beats) : 0.5, 0.125, 2.0);
    const double frames = length * 60.0 / tempo * double(sampleRate_);
    // Whole multiples of 32 frames, as the delay line is handled in 32-frame steps.
    std::size_t rounded = std::size_t(std::ceil(frames / 32.0 - 1e-9)) * 32;
    return std::clamp<std::size_t>(rounded, 32, kMaxDelayFrames);
}

void Echo::setSamplerate(unsigned sampleRate) {
    sampleRate_ = sampleRate;
    reset();
}

void Echo::reset() {
    std::fill(line_.begin(), line_.end(), 0.0f);
    position_ = 0;
}

void Echo::resizeLine(std::size_t floats) {
    // Within the reserved capacity: no allocation, and the new line starts silent.
    line_.assign(floats, 0.0f);
    lineFloats_ = floats;
    position_ = 0;
}

bool Echo::process(const float* input, float* output, std::size_t frames) {
    if (!enabled()) {
        bypass(input, output, frames);
        return false;
    }
    // A new delay starts from a silent line rather than from a reshuffled one.
    const std::size_t lineFloats = delayFrames() * 2;
    if (lineFloats != lineFloats_) resizeLine(lineFloats);
    const float g = std::clamp(std::isfinite(decay) ? decay : 0.0f, 0.0f, 1.0f) * wet;
    const float d = dry;
    // Both channels run through the same arithmetic, so the interleaved block is handled as
    // one stream of samples against an interleaved line of 2 × D samples.
    std::size_t done = 0;
    const std::size_t total = frames * 2;
    while (done < total) {
        const std::size_t run = std::min(total - done, lineFloats_ - position_);
        float* line = line_.data() + position_;
        const float* in = input + done;
        float* out = output + done;
        // Four samples at a time, then the rest one by one.
        const Float4 g4 = splat4(g), d4 = splat4(d);
        std::size_t i = 0;
        for (; i + 4 <= run; i += 4) {
            const Float4 x = load4(in + i);
            const Float4 delayed = g4 * load4(line + i);
            store4(out + i, d4 * x + delayed);
            store4(line + i, x + delayed);
        }
        for (; i < run; ++i) {
            const float x = in[i];
            const float delayed = g * line[i];
            out[i] = d * x + delayed;
            line[i] = x + delayed;
        }
        done += run;
        position_ += run;
        if (position_ == lineFloats_) position_ = 0;
    }
    return true;
}

}  // namespace sondrift::dsp
