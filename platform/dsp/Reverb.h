#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "platform/dsp/Effect.h"

namespace sondrift::dsp {

// A room reverb after the Freeverb design, with its standard tunings, stereo spread and
// scalings: per channel eight parallel comb filters with low-pass feedback and four series
// all-pass filters, each channel fed from its own input. The wet output reaches its own channel
// with the gain wet × (width / 2 + 0.5) and the other with wet × (1 − width) / 2, and the dry
// signal is added × dry. A room size of 0.5 gives a comb feedback of 0.84 and a damping of 0.5
// a damping factor of 0.2.
class Reverb final : public Effect {
  public:
    explicit Reverb(unsigned sampleRate);

    // The public values, read at every block.
    float dry = 0.0f;
    float wet = 1.0f;
    float mix = 1.0f;
    float width = 1.0f;
    float damp = 0.5f;
    float roomsize = 0.8f;

    // dry = cos(mix × π/2), wet = sin(mix × π/2); a mix above 0.99 gives dry 0 and wet 1,
    // below 0.01 dry 1 and wet 0. Non-finite values change nothing.
    void setMix(float value);
    // Clamped to 0 … 1; non-finite values change nothing.
    void setRoomSize(float value);
    void setDamp(float value);
    void setWidth(float value);

    void setSamplerate(unsigned sampleRate) override;
    void reset() override;
    bool process(const float* input, float* output, std::size_t frames) override;

    static constexpr int kCombs = 8;
    static constexpr int kAllpasses = 4;

  private:
    struct Line {
        std::vector<float> buffer;
        std::size_t index = 0;
    };
    struct Channel {
        std::array<Line, kCombs> combs;
        std::array<float, kCombs> combStore{};
        std::array<Line, kAllpasses> allpasses;
    };
    // Runs one channel's combs and all-passes over a sub-block into `wetOut`.
    void processChannel(Channel& channel, const float* input, float* wetOut, std::size_t frames,
                        float feedback, float damp1, float damp2);

    static constexpr std::size_t kBlock = 256;
    unsigned sampleRate_ = 44100;
    std::array<Channel, 2> channels_;
    std::array<float, kBlock> wetLeft_{};
    std::array<float, kBlock> wetRight_{};
};

}  // namespace sondrift::dsp
