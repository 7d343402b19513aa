#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

namespace sondrift::dsp {

// Time-scale and pitch modification that pulls its input and hands out its output on demand,
// on Rubber Band's streaming (real-time) mode. The caller asks process() for a block of output;
// the stretcher pulls input through the data provider, on the calling thread, as often as it
// needs to fill that block, including the silence it needs before its first output.
//
// The output is aligned with the input: the stretcher's start-up latency is padded before the
// first input frame and trimmed from the front of the output, and the output ends after the
// input's length times the time factor (rounded), with the input's tail brought out.
//
// Thread safety: one stretcher is used by one thread at a time; the data provider is called on
// that thread, inside process().
class TimeStretcher {
  public:
    // Places up to numFrames frames of input in chdata[c] (one array per channel) and answers
    // the frames placed: 0 at the end of the input, negative when the input failed.
    using DataProvider = long (*)(float** chdata, long numFrames, void* userData);

    enum class Engine {
        faster,  // Rubber Band R2: about twice as fast
        finer,   // Rubber Band R3: cleaner transients and tones
    };

    // Null when no stretcher can be made for these channels and rate (1 to 16 channels,
    // 8000 to 192000 Hz).
    static std::unique_ptr<TimeStretcher> create(int channels, DataProvider provider,
                                                 void* userData, double sampleRate,
                                                 Engine engine = Engine::faster);
    ~TimeStretcher();
    TimeStretcher(const TimeStretcher&) = delete;
    TimeStretcher& operator=(const TimeStretcher&) = delete;

    // Output duration / input duration (2.0 plays at half speed). Set before the first
    // process(); non-positive or non-finite factors are ignored.
    void setTimeFactor(double factor);
    // Frequency ratio (2.0 an octave up); formants move with the pitch.
    void setPitchFactor(double factor);
    double timeFactor() const { return timeFactor_; }
    double pitchFactor() const { return pitchFactor_; }

    // Fills chdata[c][0 ...] with up to numFrames output frames. Answers the frames produced;
    // fewer than asked only at the end; 0 once nothing more will come; negative (the data
    // provider's failure) when the input failed, and from then on.
    long process(float** chdata, long numFrames);

  private:
    TimeStretcher(int channels, DataProvider provider, void* userData, double sampleRate,
                  Engine engine);
    void start();
    long pullInput();
    void pushSilence();
    std::size_t retrieveInto(float** chdata, std::size_t offset, std::size_t frames);

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher_;
    int channels_;
    DataProvider provider_;
    void* userData_;
    double timeFactor_ = 1.0;
    double pitchFactor_ = 1.0;
    bool started_ = false;
    bool inputEnded_ = false;
    bool finished_ = false;
    long failure_ = 0;
    std::size_t delayToTrim_ = 0;
    std::int64_t inputFrames_ = 0;     // real input pulled so far
    std::int64_t outputFrames_ = 0;    // output handed out so far
    std::int64_t expectedOutput_ = 0;  // the input's length times the time factor, once known
    int silentBlocksLeft_ = 0;
    std::vector<std::vector<float>> input_;
    std::vector<float*> inputPointers_;
    std::vector<std::vector<float>> scratch_;
    std::vector<float*> scratchPointers_;
    std::vector<float*> targets_;
};

}  // namespace sondrift::dsp
