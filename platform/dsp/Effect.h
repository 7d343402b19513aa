#pragma once

#include <cstddef>

namespace sondrift::dsp {

// The common base of the effect units: an on/off switch and block processing of interleaved
// stereo floats. Processing is virtual per block, never per sample, and allocates nothing.
//
// Thread safety: one effect is used by one thread at a time.
class Effect {
  public:
    virtual ~Effect() = default;

    void enable(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_; }

    // Changes the rate the effect works at; may allocate, so it is not called while processing.
    virtual void setSamplerate(unsigned sampleRate) = 0;
    // Clears every delay line and filter state, so the next block starts from silence.
    virtual void reset() = 0;
    // Processes `frames` interleaved stereo frames. Input and output may be the same buffer.
    // Answers false when the effect is switched off; the output then holds the input.
    virtual bool process(const float* input, float* output, std::size_t frames) = 0;

  protected:
    // For the units: copies the input through when switched off.
    static void bypass(const float* input, float* output, std::size_t frames);

  private:
    bool enabled_ = false;
};

}  // namespace sondrift::dsp
