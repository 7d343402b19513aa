#pragma once

#include <cstddef>
#include <vector>

#include "platform/dsp/Effect.h"

namespace sondrift::dsp {

// A feedback echo. Per channel the delay line holds y[n] = x[n] + g × y[n − D] and the output is
// dry × x[n] + g × y[n − D], with g = decay × wet. The delay D is beats × 60 / bpm seconds
// (bpm clamped to 60 … 240, beats to 0.125 … 2), raised to the next whole multiple of 32
// frames and at most 96000 frames.
class Echo final : public Effect {
  public:
    static constexpr std::size_t kMaxDelayFrames = 96000;

    explicit Echo(unsigned sampleRate);

    // The public values, read at every block.
    float dry = 1.0f;
    float wet = 0.5f;
    float bpm = 128.0f;
    float beats = 0.5f;
    float decay = 0.5f;

    // wet = mix; dry = 1 up to a mix of 0.5 and 1 − (mix − 0.5) above it. A mix above 1 gives
    // wet 1 and dry 0.5, below 0 wet 0 and dry 1; a value that is not finite changes nothing.
    void setMix(float mix);

    // The delay the current values give, in frames.
    std::size_t delayFrames() const;

    void setSamplerate(unsigned sampleRate) override;
    void reset() override;
    bool process(const float* input, float* output, std::size_t frames) override;

  private:
    void resizeLine(std::size_t floats);

    unsigned sampleRate_;
    // Interleaved stereo ring of the current delay, within a reservation for the longest.
    std::vector<float> line_;
    std::size_t lineFloats_ = 0;  // 2 × the delay in use
    std::size_t position_ = 0;
};

}  // namespace sondrift::dsp
