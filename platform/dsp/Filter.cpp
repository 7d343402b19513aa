/*
 * Implements a two-pole resonant filter for interleaved stereo: lowpass for ResonantLowpass,
 * highpass for any other type. The setters clamp their inputs and recompute normalized
 * coefficients in double precision, then store them as floats. process runs one
 * transposed-direct-form recursion per channel and carries two state values per channel between
 * blocks. setSamplerate recomputes the coefficients and clears that state; reset only clears it.
 */
#include "platform/dsp/Filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/dsp/DenormalGuard.h"

namespace sondrift::dsp {

Filter::Filter(Type type, unsigned sampleRate) : type_(type), sampleRate_(sampleRate) {
    updateCoefficients();
}

void Filter::setResonantParameters(float frequency, float resonance) {
    // A non-finite argument leaves both values and the coefficients untouched.
    if (!std::isfinite(frequency) || !std::isfinite(resonance)) return;
    frequency_ = std::clamp(frequency, 20.0f, 20000.0f);
    resonance_ = std::clamp(resonance, 0.01f, 1.0f);
    updateCoefficients();
}

void Filter::setSamplerate(unsigned sampleRate) {
    sampleRate_ = sampleRate;
    updateCoefficients();
    reset();
}

void Filter::reset() {
    s1_[0] = s1_[1] = 0.0f;
    s2_[0] = s2_[1] = 0.0f;
}

void Filter::updateCoefficients() {
    // A corner at or above half the sample rate has no meaning; keep it just below.
    const double nyquist = sampleRate_ / 2.0;
    // At 32000 Hz the limit is 0.98 × 16000 = 15680 Hz, so a 20000 Hz request is lowered to it; at
    // 48000 Hz the limit is 23520 Hz, and the 20000 Hz ceiling already holds.
    const double f = std::min<double>(frequency_, nyquist * 0.98);
    // Resonance 0.01 to 1 maps to Q 0.1 to 10; alpha shrinks as Q grows, which raises the peak at
    // the corner.
    const double q = 10.0 * resonance_;
    const double w0 = 2.0 * std::numbers::pi * f / sampleRate_;
    const double cosw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    double b0, b1, b2;
    if (type_ == Type::ResonantLowpass) {
        b0 = (1.0 - cosw) / 2.0;
        b1 = 1.0 - cosw;
        b2 = (1.0 - cosw) / 2.0;
    } else {
        b0 = (1.0 + cosw) / 2.0;
        b1 = -(1.0 + cosw);
        b2 = (1.0 + cosw) / 2.0;
    }
    // Every coefficient is divided by a0, so the recursion needs no leading divide.
    const double a0 = 1.0 + alpha;
    b0_ = float(b0 / a0);
    b1_ = float(b1 / a0);
    b2_ = float(b2 / a0);
    a1_ = float(-2.0 * cosw / a0);
    a2_ = float((1.0 - alpha) / a0);
}

bool Filter::process(const float* input, float* output, std::size_t frames) {
    if (!enabled()) {
        bypass(input, output, frames);
        return false;
    }
    // The guard restores the thread's previous float mode when process returns.
    DenormalGuard guard;
    const float b0 = b0_, b1 = b1_, b2 = b2_, a1 = a1_, a2 = a2_;
    // Both channels in one loop: two independent recursions overlap in the pipeline.
    float l1 = s1_[0], l2 = s2_[0], r1 = s1_[1], r2 = s2_[1];
    for (std::size_t n = 0; n < frames; ++n) {
        const float xl = input[2 * n];
        const float xr = input[2 * n + 1];
        // Each output needs only the current input and the first state; both states then take the
        // terms for the next sample.
        const float yl = b0 * xl + l1;
        const float yr = b0 * xr + r1;
        l1 = b1 * xl - a1 * yl + l2;
        r1 = b1 * xr - a1 * yr + r2;
        l2 = b2 * xl - a2 * yl;
        r2 = b2 * xr - a2 * yr;
        output[2 * n] = yl;
        output[2 * n + 1] = yr;
    }
    s1_[0] = l1;
    s2_[0] = l2;
    s1_[1] = r1;
    s2_[1] = r2;
    return true;
}

}  // namespace sondrift::dsp
