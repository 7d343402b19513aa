#pragma once

#include <cstddef>

#include "platform/dsp/Effect.h"

namespace sondrift::dsp {

// A resonant second-order low-pass or high-pass filter (the Audio EQ Cookbook's formulas) on
// interleaved stereo, with Q = 10 × resonance.
class Filter final : public Effect {
  public:
    enum class Type { ResonantLowpass = 0, ResonantHighpass = 1 };

    Filter(Type type, unsigned sampleRate);

    // The frequency is clamped to 20 … 20000 Hz (and kept below half the sample rate), the
    // resonance to 0.01 … 1. Non-finite values change nothing.
    void setResonantParameters(float frequency, float resonance);

    Type type() const { return type_; }
    float frequency() const { return frequency_; }
    float resonance() const { return resonance_; }

    void setSamplerate(unsigned sampleRate) override;
    void reset() override;
    bool process(const float* input, float* output, std::size_t frames) override;

  private:
    void updateCoefficients();

    Type type_;
    unsigned sampleRate_;
    float frequency_ = 1000.0f;
    float resonance_ = 0.1f;
    // Normalised coefficients (a0 = 1) and the transposed direct form II state per channel.
    float b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    float s1_[2] = {0, 0};
    float s2_[2] = {0, 0};
};

}  // namespace sondrift::dsp
