// Makes the voice changer's nine background sounds at build time: each is synthesized from
// noise, oscillators and filters so that it sounds like what it names, and encoded as MP3 with
// LAME. The output is the same on every build (fixed seeds), and the sounds are generated in
// parallel so the whole set takes a few seconds.
//
// Usage: make_background_sounds OUTPUT_FOLDER

#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;

// ---------------------------------------------------------------------------------------------
// Building blocks

// A small, fast, seedable generator (SplitMix64), so every build makes the same sounds.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // Each call advances the state by the same fixed increment, then two multiply-and-shift
        // rounds scramble it into the returned value, so equal seeds give equal sequences.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    float unit() { return float(next() >> 40) * (1.0f / 16777216.0f); }
    // Maps unit() linearly into [lo, hi); for example, uniform(1800, 9000) with unit() = 0.5 gives
    // 5400.
    float uniform(float lo, float hi) { return lo + (hi - lo) * unit(); }
    // White noise sample in [-1, 1), the raw input of every Pink, Brown and noise-burst filter
    // below.
    float white() { return 2.0f * unit() - 1.0f; }
    // True with probability p: p of 1 or more always succeeds and p of 0 or less never does.
    bool chance(float p) { return unit() < p; }
    // Waiting time to the next event of a Poisson process of `rate` events per second.
    float exponential(float rate) { return -std::log(1.0f - unit()) / rate; }
    // Both ends are inclusive because the modulus is hi - lo + 1; integer(0, 5) picks one of six
    // values and integer(3, 5) one of three.
    int integer(int lo, int hi) { return lo + int(next() % std::uint64_t(hi - lo + 1)); }

  private:
    // The whole generator state; every draw mutates it, so each generator's output depends on the
    // exact order of its draws.
    std::uint64_t state_;
};

// Pink noise by Paul Kellet's economical filter.
struct Pink {
    // b0 to b5 are leaky integrators of the white input with different poles; b6 holds a scaled
    // copy of the previous input.
    float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    float next(float white) {
        b0 = 0.99886f * b0 + white * 0.0555179f;
        b1 = 0.99332f * b1 + white * 0.0750759f;
        b2 = 0.96900f * b2 + white * 0.1538520f;
        b3 = 0.86650f * b3 + white * 0.3104856f;
        b4 = 0.55000f * b4 + white * 0.5329522f;
        b5 = -0.7616f * b5 - white * 0.0168980f;
        // The output is summed before b6 is updated, so b6 contributes the previous sample's white
        // term, not the current one.
        const float out = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362f;
        b6 = white * 0.115926f;
        return out * 0.11f;
    }
};

// Brown (red) noise: leaky integrated white noise.
struct Brown {
    float y = 0;
    float next(float white) {
        // Adds a small white step and divides by 1.02, which pulls y back toward zero each sample
        // and keeps it bounded; from y = 0 with white = 1, y becomes about 0.0196.
        y = (y + 0.02f * white) / 1.02f;
        return y * 3.5f;
    }
};

// A second-order section with the Audio EQ Cookbook's formulas.
struct Biquad {
    // The defaults b0 = 1 and all else 0 make an unconfigured filter pass its input unchanged; z1
    // and z2 are the transposed direct-form state carried between samples.
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;

    // Divides every coefficient by a0 once, so operator() needs no division per sample; the math
    // is done in double and stored as float.
    void set(double nb0, double nb1, double nb2, double na0, double na1, double na2) {
        b0 = float(nb0 / na0);
        b1 = float(nb1 / na0);
        b2 = float(nb2 / na0);
        a1 = float(na1 / na0);
        a2 = float(na2 / na0);
    }
    // Clamps to 5 to 20000 Hz before converting to radians per sample, so swept centres (the
    // wind's whistle, the scraping bands) stay below half of kRate; f = 1000 gives about 0.1425.
    static double omega(double f) {
        return 2.0 * std::numbers::pi * std::clamp(f, 5.0, 20000.0) / kRate;
    }
    // q sets the resonance at f; 0.7 gives a gentle knee, larger values a peak at f.
    void lowpass(double f, double q) {
        const double w = omega(f), c = std::cos(w), a = std::sin(w) / (2 * q);
        set((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + a, -2 * c, 1 - a);
    }
    // Same intermediate values as lowpass, with the numerator mirrored so low frequencies are
    // removed instead.
    void highpass(double f, double q) {
        const double w = omega(f), c = std::cos(w), a = std::sin(w) / (2 * q);
        set((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + a, -2 * c, 1 - a);
    }
    // Band-pass with a peak gain of 1.
    void bandpass(double f, double q) {
        // The bandwidth term a shrinks as q grows, so the wind whistle's q of 28 passes a much
        // narrower band than the static's q of 0.45.
        const double w = omega(f), c = std::cos(w), a = std::sin(w) / (2 * q);
        set(a, 0, -a, 1 + a, -2 * c, 1 - a);
    }
    // Calling set() between samples keeps z1 and z2, so the generators that retune a filter every
    // 16, 32 or 64 samples change its coefficients without restarting it.
    float operator()(float x) {
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// A value that wanders smoothly between lo and hi, with a new target every `step` seconds.
class Wander {
  public:
    // Knot count is seconds / step + 3; for 32 s with a 3 s step that is 10 + 3 = 13, so at()
    // finds a following knot at and a little past the end.
    Wander(Random& random, double seconds, float step, float lo, float hi) : step_(step) {
        const int knots = int(seconds / step) + 3;
        for (int i = 0; i < knots; ++i) knots_.push_back(random.uniform(lo, hi));
    }
    // Negative t is clamped to zero (the wind asks for t - 0.35), and the index is capped at size
    // - 2 so knots_[i + 1] always exists; past the last span u is clamped to 1 and the value rests
    // on the final knot.
    float at(double t) const {
        const double position = std::max(0.0, t / step_);
        const std::size_t i = std::min<std::size_t>(std::size_t(position), knots_.size() - 2);
        const float u = float(position - double(i));
        // Raised-cosine ease: u = 0.5 gives s = 0.5, midway between knots, and the slope is zero
        // at each knot so the curve has no corners.
        const float s = 0.5f - 0.5f * std::cos(kPi * std::min(u, 1.0f));
        return knots_[i] + (knots_[i + 1] - knots_[i]) * s;
    }

  private:
    float step_;
    // Drawn once in the constructor from the caller's Random, so the curve is fixed by that
    // generator's state at construction time.
    std::vector<float> knots_;
};

// The mixing target of every generator: two equal-length channels at kRate, zero-filled so
// generators can add into them.
struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(std::size_t frames) : left(frames, 0.0f), right(frames, 0.0f) {}
    std::size_t frames() const { return left.size(); }
    // Adds a sample at a pan position from 0 (left) to 1 (right), at constant power (the
    // square roots keep the sum of the squared gains at one without a sine per sample).
    void add(std::size_t i, float value, float pan) {
        // Writes past the end are dropped, so events whose start or tail runs beyond the sound are
        // cut off instead of growing the buffer; pan 0.5 gives each side about 0.707.
        if (i >= left.size()) return;
        left[i] += value * std::sqrt(1.0f - pan);
        right[i] += value * std::sqrt(pan);
    }
    // Mixes over the shorter of the two lengths, scaling the other sound by gain.
    void addStereo(const Stereo& other, float gain) {
        for (std::size_t i = 0; i < frames() && i < other.frames(); ++i) {
            left[i] += other.left[i] * gain;
            right[i] += other.right[i] * gain;
        }
    }
};

// Truncates toward zero: 0.014 s gives 617 frames and 32 s gives 1,411,200.
std::size_t framesOf(double seconds) {
    return std::size_t(seconds * kRate);
}

// A light Schroeder–Moorer reverberator for the sense of a place: a hall, a stadium, a
// forest, a crypt. Per channel four damped combs and two all-passes, the right channel's lines
// a little longer for width.
void addReverb(Stereo& sound, float size, float damping, float mix) {
    // Comb lengths in samples before scaling by size; with size 2.2 the first left comb holds 3425
    // samples, about 78 ms.
    constexpr std::array<int, 4> kCombs = {1557, 1617, 1491, 1422};
    // The all-pass lengths are not scaled by size, only offset by the channel spread.
    constexpr std::array<int, 2> kAllpasses = {225, 556};
    for (int channel = 0; channel < 2; ++channel) {
        std::vector<float>& data = channel == 0 ? sound.left : sound.right;
        // The right channel's lines are 23 samples longer, so its echoes fall at slightly
        // different times and the two channels decorrelate.
        const int spread = channel == 0 ? 0 : 23;
        std::array<std::vector<float>, 4> combs;
        std::array<std::size_t, 4> combIndex{};
        std::array<float, 4> store{};
        // Truncated length (delay + spread) * size; for the right channel at size 1.3 the first
        // comb is (1557 + 23) * 1.3 = 2054 samples.
        for (int c = 0; c < 4; ++c) combs[c].assign(std::size_t((kCombs[c] + spread) * size), 0.0f);
        std::array<std::vector<float>, 2> allpasses;
        std::array<std::size_t, 2> allpassIndex{};
        for (int a = 0; a < 2; ++a) allpasses[a].assign(std::size_t(kAllpasses[a] + spread), 0.0f);
        // Shared by all four combs; together with damping it sets how long the tail rings.
        const float feedback = 0.84f;
        for (float& sample : data) {
            // The input is scaled down before the feedback loops and the wet sum is scaled back up
            // by 4 in the final mix.
            const float x = sample * 0.03f;
            float wet = 0.0f;
            // Parallel combs: each reads its oldest cell, low-passes it into store, writes the
            // input plus fed-back store, and adds the read value to wet.
            for (int c = 0; c < 4; ++c) {
                float& cell = combs[c][combIndex[c]];
                const float out = cell;
                // One-pole smoothing of the comb output: damping 0 leaves it unfiltered, larger
                // values darken each repeat more.
                store[c] = out * (1.0f - damping) + store[c] * damping;
                cell = x + store[c] * feedback;
                wet += out;
                if (++combIndex[c] == combs[c].size()) combIndex[c] = 0;
            }
            // Two all-passes in series with a coefficient of 0.5 smear the comb echoes into a
            // denser tail.
            for (int a = 0; a < 2; ++a) {
                float& cell = allpasses[a][allpassIndex[a]];
                const float buffered = cell;
                cell = wet + buffered * 0.5f;
                wet = buffered - wet;
                if (++allpassIndex[a] == allpasses[a].size()) allpassIndex[a] = 0;
            }
            // Dry/wet crossfade in place: mix 0.25 keeps 75% of the dry sample and adds wet at
            // 0.25 * 4 = 1.0.
            sample = sample * (1.0f - mix) + wet * mix * 4.0f;
        }
    }
}

// Scales a sound to a target loudness (RMS over both channels) and rounds off the few peaks
// that would pass full scale.
void master(Stereo& sound, float targetRms) {
    // Accumulated in double because 2.8 million squared float samples would lose precision in a
    // float sum.
    double sum = 0;
    for (std::size_t i = 0; i < sound.frames(); ++i)
        sum += double(sound.left[i]) * sound.left[i] + double(sound.right[i]) * sound.right[i];
    // RMS over both channels together; a silent sound gives rms 0 and the gain below falls back to
    // 1.
    const double rms = std::sqrt(sum / (2.0 * double(sound.frames())));
    // Gain that brings the RMS to the target: a target of 0.10 over a measured 0.05 gives 2.0.
    const float gain = rms > 0 ? float(targetRms / rms) : 1.0f;
    // Linear up to 0.7, then bent through tanh so the magnitude approaches but stays under 0.98;
    // an input of 1.0 becomes about 0.921.
    auto limit = [](float x) {
        const float a = std::abs(x);
        if (a <= 0.7f) return x;
        return std::copysign(0.7f + 0.28f * std::tanh((a - 0.7f) / 0.28f), x);
    };
    // A short fade at both ends keeps the loop point and the cut under the voice click-free.
    const std::size_t fade = kRate / 50;
    for (std::size_t i = 0; i < sound.frames(); ++i) {
        float edge = 1.0f;
        // fade is 882 frames (20 ms): the first frame gets 0 and gain rises linearly to 1 at frame
        // 882.
        if (i < fade) edge = float(i) / fade;
        // frames - 1 - i counts the frames left, so the last frame is scaled to 0, mirroring the
        // start.
        if (sound.frames() - 1 - i < fade) edge = float(sound.frames() - 1 - i) / fade;
        // Gain then limiter then edge fade, so the fade can only lower what the limiter already
        // bounded.
        sound.left[i] = limit(sound.left[i] * gain) * edge;
        sound.right[i] = limit(sound.right[i] * gain) * edge;
    }
}

// ---------------------------------------------------------------------------------------------
// Rain: a hiss of countless fine drops, single drops ticking on leaves and roofs, the bubbly
// "plink" of drops falling into puddles, and a low rumble of water.

Stereo rain(double seconds, std::uint64_t seed) {
    // A single generator feeds every layer in order; adding or removing any draw changes every
    // event that follows it.
    Random random(seed);
    Stereo out(framesOf(seconds));
    const std::size_t frames = out.frames();
    // Slowly wandering level from 0.75 to 1.15 on 3-second steps, applied to the hiss.
    Wander intensity(random, seconds, 3.0f, 0.75f, 1.15f);

    Pink pinkL, pinkR;
    Brown brown;
    // One filter per channel per stage because each Biquad carries its own state; the hiss is
    // shaped to 600 Hz to 9 kHz, the rumble to below 180 Hz.
    Biquad hissHighL, hissHighR, hissLowL, hissLowR, rumble;
    hissHighL.highpass(600, 0.7);
    hissHighR.highpass(600, 0.7);
    hissLowL.lowpass(9000, 0.7);
    hissLowR.lowpass(9000, 0.7);
    rumble.lowpass(180, 0.7);
    for (std::size_t i = 0; i < frames; ++i) {
        const float g = 0.22f * intensity.at(double(i) / kRate);
        // One rumble value goes to both channels, so the low water sound sits in the centre.
        const float low = rumble(brown.next(random.white())) * 0.25f;
        // Separate pink sources per channel keep the hiss wide instead of centred.
        out.left[i] += hissLowL(hissHighL(pinkL.next(random.white()))) * g + low;
        out.right[i] += hissLowR(hissHighR(pinkR.next(random.white()))) * g + low;
    }

    // Single drops: short bursts of band-passed noise.
    for (double t = 0; t < seconds;) {
        // Exponential gaps with a rate of 450 give about 450 drops a second, mean gap about 2.2
        // ms; t is advanced first, and a drop placed past the end is dropped by add().
        t += random.exponential(450.0f);
        const std::size_t start = framesOf(t);
        Biquad body;
        // A fresh filter per drop, so no ringing carries from one drop into the next.
        body.bandpass(random.uniform(1800, 9000), random.uniform(1.5f, 4.0f));
        // tau is in samples: 0.6 to 2.5 ms becomes about 26 to 110 samples.
        const float tau = random.uniform(0.0006f, 0.0025f) * kRate;
        const float u = random.unit();
        // The cube of u makes most drops quiet: u = 0.5 gives 0.1625, only u near 1 approaches
        // 0.95.
        const float amp = 0.05f + 0.9f * u * u * u;
        const float pan = random.unit();
        // The burst lasts six time constants; multiplying by exp(-1/tau) each sample leaves e^-6,
        // about 0.25% of amp, at the end.
        const std::size_t length = std::size_t(tau * 6);
        const float factor = std::exp(-1.0f / tau);
        float decay = amp;
        for (std::size_t k = 0; k < length; ++k, decay *= factor)
            out.add(start + k, body(random.white()) * decay, pan);
    }
    // Drops into puddles: a decaying sine whose pitch rises, like a small air bubble.
    for (double t = 0; t < seconds;) {
        // About 14 puddle drops a second.
        t += random.exponential(14.0f);
        const std::size_t start = framesOf(t);
        const float f0 = random.uniform(1200, 4200);
        const float tau = random.uniform(0.004f, 0.010f) * kRate;
        const float amp = random.uniform(0.03f, 0.14f);
        const float pan = random.unit();
        const std::size_t length = std::size_t(tau * 5);
        float phase = 0;
        const float factor = std::exp(-1.0f / tau);
        float decay = amp;
        for (std::size_t k = 0; k < length; ++k, decay *= factor) {
            // Frequency rises linearly from f0 to 2.2 * f0 over the event, e.g. 2000 Hz to 4400
            // Hz; the phase is accumulated so the glide has no jumps.
            phase += kTwoPi * f0 * (1.0f + 1.2f * float(k) / float(length)) / kRate;
            out.add(start + k, std::sin(phase) * decay, pan);
        }
    }
    // Heavier drops from gutters and leaves: low, dull thuds.
    for (double t = 0; t < seconds;) {
        // About four heavy drops a second.
        t += random.exponential(4.0f);
        const std::size_t start = framesOf(t);
        Biquad body;
        // A random lowpass of 400 to 1100 Hz over noise keeps these thuds dull next to the bright
        // ticks.
        body.lowpass(random.uniform(400, 1100), 1.5);
        const float tau = random.uniform(0.004f, 0.012f) * kRate;
        const float amp = random.uniform(0.2f, 0.5f);
        const float pan = random.unit();
        const float factor = std::exp(-1.0f / tau);
        float decay = amp;
        for (std::size_t k = 0; k < std::size_t(tau * 6); ++k, decay *= factor)
            out.add(start + k, body(random.white()) * decay, pan);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Wind: gusts of filtered noise that swell and ebb, a whistle riding on the strongest gusts,
// leaves rustling, and a low roar.

Stereo wind(double seconds, std::uint64_t seed) {
    Random random(seed);
    Stereo out(framesOf(seconds));
    const std::size_t frames = out.frames();
    // Three independent wandering controls: gust strength 0.1 to 1, body pitch 250 to 700 Hz,
    // whistle pitch 650 to 1250 Hz.
    Wander gust(random, seconds, 2.2f, 0.1f, 1.0f);
    Wander tone(random, seconds, 3.1f, 250.0f, 700.0f);
    Wander whistlePitch(random, seconds, 1.7f, 650.0f, 1250.0f);

    // Separate brown sources per channel so the two gust bodies are not identical; the roar has
    // its own source.
    Brown brownL, brownR, roarSource;
    Pink leavesSource;
    Biquad bodyL, bodyR, whistleL, whistleR, roar, leaves;
    roar.lowpass(110, 0.7);
    leaves.highpass(3500, 0.7);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        // The right ear hears each gust a moment later, as if it crossed the listener.
        const float gl = gust.at(t);
        // For the first 0.35 s this asks for a negative time, which Wander clamps to its first
        // knot.
        const float gr = gust.at(t - 0.35);
        // Filters are retuned every 32 samples (about 0.73 ms), not every sample, to save the
        // trigonometry; their state carries over.
        if (i % 32 == 0) {
            const float f = tone.at(t);
            // Stronger gusts sound brighter: gust 0.1 puts the band at 0.68 times the tone, gust 1
            // at 1.4 times.
            bodyL.bandpass(f * (0.6f + 0.8f * gl), 1.1);
            bodyR.bandpass(f * (0.6f + 0.8f * gr), 1.1);
            const float w = whistlePitch.at(t);
            // A q of 28 turns noise into a near-pitched whistle; the right whistle is tuned 3%
            // higher.
            whistleL.bandpass(w * (0.8f + 0.5f * gl), 28);
            whistleR.bandpass(w * 1.03f * (0.8f + 0.5f * gr), 28);
        }
        // Shared roar and rustle are centred; the rustle grows with the square of the gust.
        const float lowRoar = roar(roarSource.next(random.white())) * (0.35f + 0.4f * gl);
        const float rustle = leaves(leavesSource.next(random.white())) * 0.08f * gl * gl;
        // Body gain follows gust^1.5, whistle gust^3: at gust 0.5 the body is at 0.354 and the
        // whistle only 0.125, so whistles appear only in strong gusts.
        out.left[i] = bodyL(brownL.next(random.white())) * std::pow(gl, 1.5f) * 1.6f +
                      whistleL(random.white()) * 0.9f * gl * gl * gl + lowRoar + rustle;
        out.right[i] = bodyR(brownR.next(random.white())) * std::pow(gr, 1.5f) * 1.6f +
                       whistleR(random.white()) * 0.9f * gr * gr * gr + lowRoar + rustle;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Applause: hundreds of hand claps a second from all over a hall, each a short resonant burst,
// swelling and ebbing, with a few whistles and cheers.

void addClap(Stereo& out, Random& random, std::size_t start, float amp, float pan) {
    // Both filters hear the same noise sample, giving one resonant body around 700 to 2600 Hz plus
    // a bit of air above 3 kHz.
    Biquad hands, air;
    hands.bandpass(random.uniform(700, 2600), random.uniform(1.2f, 3.0f));
    air.highpass(3000, 0.7);
    // Decay constant of 80 to 220 samples; the clap lasts six of them.
    const float tau = random.uniform(0.0018f, 0.005f) * kRate;
    const std::size_t length = std::size_t(tau * 6);
    const float factor = std::exp(-1.0f / tau);
    float decay = amp;
    for (std::size_t k = 0; k < length; ++k, decay *= factor) {
        const float n = random.white();
        // Ramps over the first 20 samples (about 0.45 ms), so a clap does not start with a hard
        // step.
        const float attack = std::min(1.0f, float(k) / 20.0f);
        out.add(start + k, (hands(n) * 1.6f + air(n) * 0.3f) * attack * decay, pan);
    }
}

Stereo applause(double seconds, std::uint64_t seed) {
    Random random(seed);
    Stereo out(framesOf(seconds));
    Wander swell(random, seconds, 2.5f, 0.6f, 1.0f);
    // Density ramps up over the first 1.2 s, then dips around 15.5 s: the dip's factor is 0.45 at
    // its centre and about 0.93 two seconds away.
    auto density = [&](double t) {
        float d = swell.at(t);
        d *= std::min(1.0, t / 1.2);  // the applause breaks out
        // A lull and a second wave, as when the performers bow again.
        d *= 1.0f - 0.55f * std::exp(-float((t - 15.5) * (t - 15.5)) / 2.0f);
        return d;
    };
    for (double t = 0; t < seconds;) {
        // The 0.05 floor keeps the rate above zero, since exponential() divides by it; at t = 0 it
        // gives about 13 claps a second.
        const float d = std::max(0.05f, density(t));
        // At full density this is 260 claps a second on average.
        t += random.exponential(260.0f * d);
        const float u = random.unit();
        // Loudness mixes a random part with density: u = 0 at density 1 gives 0.25, u = 1 gives
        // 1.0.
        addClap(out, random, framesOf(t), (0.25f + 0.75f * u) * (0.6f + 0.4f * d), random.unit());
    }
    // The murmur of the audience under the claps.
    Pink murmurSource;
    Biquad murmur;
    // The murmur is one mono band around 600 Hz, following the same density curve as the claps.
    murmur.bandpass(600, 0.8);
    for (std::size_t i = 0; i < out.frames(); ++i) {
        const float m =
            murmur(murmurSource.next(random.white())) * 0.5f * density(double(i) / kRate);
        out.left[i] += m;
        out.right[i] += m;
    }
    // Whistles: a bright tone with a wide vibrato, now and then.
    for (double t = 2.0; t < seconds - 1;) {
        // Whistles start at 2 s, stop starting a second before the end, and come every 3 to 7 s.
        const std::size_t start = framesOf(t);
        const float f = random.uniform(2000, 3000);
        // Whistle length in samples, kept as float so x runs smoothly from 0 to 1.
        const float length = random.uniform(0.35f, 0.9f) * kRate;
        const float pan = random.unit();
        float phase = 0;
        for (std::size_t k = 0; k < std::size_t(length); ++k) {
            const float x = float(k) / length;
            // A sine hump, sharpened over the first 10% by an extra linear ramp.
            const float env = std::sin(kPi * x) * (x < 0.1f ? x * 10 : 1.0f);
            // A 6 Hz vibrato of plus or minus 3%, plus a rise over the last 30% that reaches 4.5%
            // at the end.
            phase += kTwoPi * f *
                     (1.0f + 0.03f * std::sin(kTwoPi * 6.0f * float(k) / kRate) +
                      (x > 0.7f ? 0.15f * (x - 0.7f) : 0.0f)) /
                     kRate;
            out.add(start + k, std::sin(phase) * env * 0.12f, pan);
        }
        t += random.uniform(3.0f, 7.0f);
    }
    // A mid-sized hall: moderate size and damping, a quarter wet.
    addReverb(out, 1.3f, 0.3f, 0.25f);
    return out;
}

// ---------------------------------------------------------------------------------------------
// A voice of a crowd: a buzzing glottal source through two formant filters that move from vowel
// to vowel at the pace of syllables, with pauses between phrases.

struct CrowdVoice {
    // f0 is the base pitch in Hz, phase the sawtooth position in cycles from 0 to 1, envelope the
    // smoothed on/off level.
    float f0 = 150, phase = 0, pan = 0.5f, level = 1, envelope = 0;
    // Current formant centres glide toward the targets set by each syllable.
    float f1 = 500, f2 = 1500, target1 = 500, target2 = 1500;
    // Time in seconds at which the next call to nextSyllable() is due.
    double syllableEnd = 0;
    bool speaking = false;
    Biquad formant1, formant2;

    void nextSyllable(Random& random, double now, float excitement) {
        // Six (first, second) formant centre pairs in Hz; one is picked per syllable.
        static constexpr std::array<std::array<float, 2>, 6> kVowels = {
            {{800, 1200}, {500, 1900}, {320, 2300}, {500, 900}, {340, 800}, {650, 1700}}};
        // A speaking voice pauses 12% of the time; the pause is 0.25 to 1.0 s times (1.3 -
        // excitement), so at excitement 1 it is at most 0.3 s.
        if (speaking && random.chance(0.12f)) {
            speaking = false;  // a breath between phrases
            syllableEnd = now + random.uniform(0.25f, 1.0f) * (1.3f - excitement);
            return;
        }
        // Otherwise the voice speaks a new vowel, each formant detuned by 0.9 to 1.15, for 90 to
        // 260 ms.
        speaking = true;
        const auto& vowel = kVowels[std::size_t(random.integer(0, 5))];
        target1 = vowel[0] * random.uniform(0.9f, 1.15f);
        target2 = vowel[1] * random.uniform(0.9f, 1.15f);
        syllableEnd = now + random.uniform(0.09f, 0.26f);
    }
};

void addCrowd(Stereo& out, Random& random, int voices,
              const std::function<float(double)>& excitement, float lowPitch, float highPitch,
              float gain) {
    // Creates `voices` voices; the pitch range and gain are shared, the rest is randomized per
    // voice below.
    std::vector<CrowdVoice> crowd(static_cast<std::size_t>(voices));
    for (CrowdVoice& v : crowd) {
        v.f0 = random.uniform(lowPitch, highPitch);
        v.pan = random.uniform(0.05f, 0.95f);
        v.level = random.uniform(0.3f, 1.0f);
        // Random starting phase so the voices' sawtooth waves do not line up.
        v.phase = random.unit();
        // Staggers the first syllable change within the first half second.
        v.syllableEnd = random.uniform(0.0f, 0.5f);
    }
    const std::size_t frames = out.frames();
    // The excitement changes slowly: one value per 32 frames serves every voice.
    std::vector<float> excitementAt(frames / 32 + 1);
    for (std::size_t b = 0; b < excitementAt.size(); ++b)
        excitementAt[b] = excitement(double(b * 32) / kRate);
    // Each voice is rendered over the whole sound before the next, so the Random draws of one
    // voice all come before the next voice's.
    for (CrowdVoice& v : crowd) {
        // Same constant-power pan as Stereo::add, computed once per voice rather than per sample.
        const float panLeft = std::sqrt(1.0f - v.pan), panRight = std::sqrt(v.pan);
        float e = 0, step = 0, loudness = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            if (i % 32 == 0) {
                const double t = double(i) / kRate;
                e = excitementAt[i / 32];
                if (t >= v.syllableEnd) v.nextSyllable(random, t, e);
                // Each block closes 25% of the gap to the target; ten blocks (about 7 ms) close
                // about 94% of it.
                v.f1 += (v.target1 - v.f1) * 0.25f;
                v.f2 += (v.target2 - v.f2) * 0.25f;
                v.formant1.bandpass(v.f1, 6);
                v.formant2.bandpass(v.f2, 8);
                // Excited voices rise in pitch, as in a shout.
                const float pitch = v.f0 * (1.0f + 0.6f * e) *
                                    (1.0f + 0.04f * std::sin(kTwoPi * 0.7f * float(t) + v.pan * 9));
                // Step in cycles per sample; excitement raises the pitch up to 1.6 times (150 Hz
                // at full excitement becomes 240 Hz), with a slow 0.7 Hz drift of 4% offset per
                // voice by its pan.
                step = pitch / kRate;
                // Quiet voices stay at 0.4 of their level; excitement adds up to a further 1.0.
                loudness = v.level * gain * (0.4f + e);
            }
            const float on = v.speaking ? 1.0f : 0.0f;
            // One-pole glide toward 1 or 0 with a time constant of about 333 samples (7.6 ms), so
            // syllables start and stop without clicks.
            v.envelope += (on - v.envelope) * 0.003f;
            v.phase += step;
            if (v.phase >= 1.0f) v.phase -= 1.0f;
            // Sawtooth in [-1, 1) plus 30% white noise for breath.
            const float source = (2.0f * v.phase - 1.0f) + 0.3f * random.white();
            // The second formant is mixed in at 0.6 of the first.
            const float voice =
                (v.formant1(source) + 0.6f * v.formant2(source)) * v.envelope * loudness;
            out.left[i] += voice * panLeft;
            out.right[i] += voice * panRight;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// A stadium crowd: a sea of voices, a roar that swells into cheers, chanted clapping, an air
// horn, all in the echo of a huge open space.

Stereo crowds(double seconds, std::uint64_t seed) {
    Random random(seed);
    Stereo out(framesOf(seconds));
    // Gaussian bump of height 1 centred at `at`, with `width` as its standard deviation in
    // seconds.
    auto cheer = [](double t, double at, double width) {
        return std::exp(-(t - at) * (t - at) / (2 * width * width));
    };
    // Baseline 0.35 plus three cheers at 6.5, 19 and 28.5 s; taking the maximum, not the sum,
    // keeps the peak at 1.0 where bumps overlap.
    auto excitement = [&](double t) {
        return float(
            0.35 + 0.65 * std::max({cheer(t, 6.5, 1.2), cheer(t, 19.0, 1.6), cheer(t, 28.5, 1.0)}));
    };
    // 36 voices between 100 and 240 Hz share this excitement curve.
    addCrowd(out, random, 36, excitement, 100, 240, 0.11f);

    Pink roarSourceL, roarSourceR;
    Biquad roarL, roarR;
    // Slightly different band centres per channel keep the roar wide.
    roarL.bandpass(700, 0.6);
    roarR.bandpass(760, 0.6);
    for (std::size_t i = 0; i < out.frames(); ++i) {
        const float e = excitement(double(i) / kRate);
        // The cube makes the roar mostly a cheer sound: excitement 0.35 gives 0.159, excitement 1
        // gives 1.02.
        const float g = 0.12f + 0.9f * e * e * e;
        out.left[i] += roarL(roarSourceL.next(random.white())) * g;
        out.right[i] += roarR(roarSourceR.next(random.white())) * g;
    }
    // The stands clap in time: many claps around each beat.
    for (double beat = 10.5; beat < 16.0; beat += 0.55) {
        // A beat is strong when beat - 10.5 is within 0.01 above a multiple of 1.65, three beat
        // spacings; 10.5 is one. Strong beats get 90 claps, others 60.
        const bool strong = std::fmod(beat - 10.5, 1.65) < 0.01;
        // Each clap is jittered by up to 30 ms around the beat.
        for (int c = 0; c < (strong ? 90 : 60); ++c)
            addClap(out, random, framesOf(beat + random.uniform(-0.03f, 0.03f)),
                    random.uniform(0.05f, 0.18f), random.unit());
    }
    // An air horn after the first cheer.
    {
        const std::size_t start = framesOf(8.2);
        const std::size_t length = framesOf(1.1);
        float p1 = 0, p2 = 0;
        Biquad tone;
        tone.lowpass(2500, 0.7);
        for (std::size_t k = 0; k < length; ++k) {
            const float x = float(k) / float(length);
            // Attack over the first 1/30 of the horn (about 37 ms), release over the last 1/8
            // (about 137 ms).
            const float env = std::min(1.0f, x * 30) * std::min(1.0f, (1 - x) * 8);
            p1 += 460.0f / kRate;
            p2 += 583.0f / kRate;
            // Two sawtooth waves at 460 and 583 Hz; p1 and p2 grow without wrapping and floor()
            // takes their fractional part.
            const float saw = (2 * (p1 - std::floor(p1)) - 1) + (2 * (p2 - std::floor(p2)) - 1);
            out.add(start + k, tone(saw) * env * 0.12f, 0.7f);
        }
    }
    addReverb(out, 2.2f, 0.35f, 0.35f);
    return out;
}

// ---------------------------------------------------------------------------------------------
// City traffic: the low rumble of a street, cars that pass from one side to the other with a
// falling engine note, horns, and a siren somewhere down the road.

Stereo city(double seconds, std::uint64_t seed) {
    Random random(seed);
    Stereo out(framesOf(seconds));
    const std::size_t frames = out.frames();

    Brown rumbleL, rumbleR;
    Pink humSource;
    Biquad lowL, lowR, hum;
    lowL.lowpass(260, 0.7);
    lowR.lowpass(260, 0.7);
    // A shared mono band around 900 Hz of pink noise over the stereo low rumble.
    hum.bandpass(900, 0.5);
    // Traffic density wanders from 0.7 to 1.1 on 4-second steps.
    Wander traffic(random, seconds, 4.0f, 0.7f, 1.1f);
    for (std::size_t i = 0; i < frames; ++i) {
        const float g = traffic.at(double(i) / kRate);
        const float h = hum(humSource.next(random.white())) * 0.05f;
        out.left[i] += lowL(rumbleL.next(random.white())) * 0.5f * g + h;
        out.right[i] += lowR(rumbleR.next(random.white())) * 0.5f * g + h;
    }

    // Cars: each passes at its own time, speed and direction.
    for (double centre = random.uniform(0.5f, 2.0f); centre < seconds + 2.0;
         centre += random.uniform(1.4f, 4.0f)) {
        // Time scale of a pass: the car is heard from centre - 4 * halfWidth to centre + 4 *
        // halfWidth.
        const float halfWidth = random.uniform(0.9f, 2.2f);
        const float engine = random.uniform(32, 75);
        const float level = random.uniform(0.25f, 0.7f);
        // The sign decides whether the car moves left to right or right to left.
        const float direction = random.chance(0.5f) ? 1.0f : -1.0f;
        // One car in five is a truck: darker filter, 0.7 times the engine pitch and a louder
        // engine weight.
        const bool truck = random.chance(0.2f);
        Biquad engineTone, tyres;
        engineTone.lowpass(truck ? 300 : 520, 1.2);
        tyres.bandpass(random.uniform(700, 1300), 0.8);
        const double span = 4.0 * halfWidth;
        // Signed because centre - span can be negative (the centre can be 0.5 s, span up to 8.8
        // s); the loop below clamps to the buffer.
        const std::int64_t first = std::int64_t((centre - span) * kRate);
        const std::int64_t last = std::int64_t((centre + span) * kRate);
        float phase = 0, env = 0, step = 0, pan = 0.5f;
        for (std::int64_t i = std::max<std::int64_t>(first, 0);
             i < std::min<std::int64_t>(last, std::int64_t(frames)); ++i) {
            // Parameters update every 16 samples and also on the car's first sample, so a car
            // starting between blocks does not begin with zero step and envelope.
            if (i % 16 == 0 || i == std::max<std::int64_t>(first, 0)) {
                const double t = double(i) / kRate;
                const float u = float((t - centre) / halfWidth);
                // taper falls from 1 at the centre to 0 at |u| = 4, so the envelope reaches zero
                // at the span ends; at u = 1 the envelope is about 0.427 of level.
                const float taper = std::cos(kPi / 2 * std::min(1.0f, std::abs(u) / 4.0f));
                env = taper * taper / (1.0f + u * u) * level;
                // Approaching cars (u below 0) play up to 5% sharp and receding ones up to 5%
                // flat.
                const float doppler = 1.0f - 0.05f * std::tanh(1.5f * u);
                step = engine * doppler * (truck ? 0.7f : 1.0f) / kRate;
                // Pan sweeps from 0.05 to 0.95, in the direction chosen above.
                pan = 0.5f + 0.45f * direction * std::tanh(u);
            }
            phase += step;
            phase -= std::floor(phase);
            const float saw = 2 * phase - 1;
            // Engine sawtooth through its lowpass plus tyre noise in a band between 700 and 1300
            // Hz.
            const float sound =
                engineTone(saw) * (truck ? 1.0f : 0.6f) + tyres(random.white()) * 0.5f;
            out.add(std::size_t(i), sound * env, pan);
        }
    }
    // Horns: two clashing square-ish tones, sometimes a double honk.
    for (double t = random.uniform(2.0f, 4.0f); t < seconds - 1; t += random.uniform(4.0f, 9.0f)) {
        const float f = random.uniform(380, 470);
        const float pan = random.unit();
        // Two honks 40% of the time.
        const int honks = random.chance(0.4f) ? 2 : 1;
        Biquad tone;
        tone.lowpass(3000, 0.7);
        double start = t;
        for (int h = 0; h < honks; ++h) {
            const std::size_t length = framesOf(random.uniform(0.18f, 0.5f));
            for (std::size_t k = 0; k < length; ++k) {
                const float x = float(k) / kRate;
                // 10 ms attack and a 30 ms release (1323 samples) counted back from the end of the
                // honk.
                const float env =
                    std::min(1.0f, x / 0.01f) * std::min(1.0f, float(length - k) / (0.03f * kRate));
                // tanh(4 * sin) flattens each sine toward a square; the second tone is 1.26 times
                // the first.
                const float s = std::tanh(4 * std::sin(kTwoPi * f * x)) +
                                std::tanh(4 * std::sin(kTwoPi * f * 1.26f * x));
                out.add(framesOf(start) + k, tone(s) * env * 0.09f, pan);
            }
            // The second honk starts 120 ms after the first ends.
            start += double(length) / kRate + 0.12;
        }
    }
    // A siren passing in the distance: a slow wail that comes closer and goes.
    {
        // Siren window from 12 s to 22 s, cut short by the buffer if the sound is shorter.
        const double from = 12.0, to = 22.0;
        float phase = 0;
        for (std::size_t i = framesOf(from); i < std::min(frames, framesOf(to)); ++i) {
            const double t = double(i) / kRate;
            const float x = float((t - from) / (to - from));
            const float env = std::sin(kPi * x);
            // The pitch wails between 650 and 1250 Hz with a 3.2-second period; the amplitude uses
            // the square of the sin(pi x) hump.
            const float f = 950.0f + 300.0f * std::sin(kTwoPi * float(t - from) / 3.2f);
            phase += kTwoPi * f / kRate;
            const float s = std::sin(phase) + 0.3f * std::sin(2 * phase);
            // The siren travels from pan 0.2 to 0.8 over the window.
            out.add(i, s * env * env * 0.05f, 0.2f + 0.6f * x);
        }
    }
    // A small, well-damped reverb, mostly dry, for the street.
    addReverb(out, 1.0f, 0.5f, 0.12f);
    return out;
}

// ---------------------------------------------------------------------------------------------
// A jungle: cicada choruses that rise and fall, crickets, frogs, and birds of several kinds
// (whistled phrases, trills, cooing doves, squawking parrots), under a canopy's soft air.

Stereo jungle(double seconds, std::uint64_t seed) {
    Random random(seed);
    Stereo out(framesOf(seconds));
    const std::size_t frames = out.frames();

    Pink airSource;
    Biquad air;
    // A soft mono bed of pink noise below 2500 Hz.
    air.lowpass(2500, 0.7);
    // Cicadas: band-passed noise chopped by a fast pulse, swelling in choruses.
    struct Cicada {
        Biquad body;
        float rate, pan, level;
    };
    // Three cicadas; choruses is filled in the same loop, so choruses[c] belongs to cicadas[c].
    std::vector<Cicada> cicadas(3);
    std::vector<Wander> choruses;
    for (Cicada& c : cicadas) {
        c.body.bandpass(random.uniform(4200, 6200), 6);
        c.rate = random.uniform(45, 95);
        c.pan = random.uniform(0.15f, 0.85f);
        c.level = random.uniform(0.12f, 0.22f);
        // Each chorus rises and falls between 0 and 1 on its own 3 to 6-second steps.
        choruses.emplace_back(random, seconds, random.uniform(3.0f, 6.0f), 0.0f, 1.0f);
    }
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const float a = air(airSource.next(random.white())) * 0.08f;
        out.left[i] += a;
        out.right[i] += a;
        for (std::size_t c = 0; c < cicadas.size(); ++c) {
            // The fourth power turns a sine into short bursts at 45 to 95 Hz: 1 at each peak,
            // 0.0625 halfway.
            const float pulse =
                std::pow(0.5f + 0.5f * std::sin(kTwoPi * cicadas[c].rate * float(t)), 4.0f);
            const float chorus = choruses[c].at(t);
            // The chorus is squared so the quiet stretches are quieter still.
            out.add(i, cicadas[c].body(random.white()) * pulse * chorus * chorus * cicadas[c].level,
                    cicadas[c].pan);
        }
    }
    // Crickets: groups of pure tone pulses.
    for (int c = 0; c < 3; ++c) {
        const float f = random.uniform(3800, 4900);
        const float period = random.uniform(0.55f, 0.95f);
        const float pan = random.unit();
        const float level = random.uniform(0.03f, 0.06f);
        // Each chirp has 3 to 5 pulses, repeated every 0.55 to 0.95 s with 5% jitter.
        const int pulses = random.integer(3, 5);
        for (double t = random.uniform(0.0f, 1.0f); t < seconds;
             t += period * random.uniform(0.95f, 1.05f)) {
            // Pulses 26 ms apart and 14 ms long, leaving 12 ms gaps.
            for (int p = 0; p < pulses; ++p) {
                const std::size_t start = framesOf(t + p * 0.026);
                const std::size_t length = framesOf(0.014);
                for (std::size_t k = 0; k < length; ++k) {
                    // A sin-squared envelope keeps each pulse click-free; the tone restarts at
                    // phase zero each pulse.
                    const float env = std::sin(kPi * float(k) / float(length));
                    out.add(start + k, std::sin(kTwoPi * f * float(k) / kRate) * env * env * level,
                            pan);
                }
            }
        }
    }
    // Frogs: a few low croaks, each a quick train of buzzing pulses.
    for (double t = random.uniform(1.0f, 3.0f); t < seconds - 1; t += random.uniform(2.0f, 4.5f)) {
        // Croak pitch 180 to 320 Hz; the body filter at 2.5 times that pitch brings out harmonics
        // of the sawtooth.
        const float f = random.uniform(180, 320);
        const float pan = random.unit();
        Biquad body;
        body.bandpass(f * 2.5f, 3);
        // 5 to 9 pulses, each 30 ms long and 45 ms apart.
        const int pulses = random.integer(5, 9);
        for (int p = 0; p < pulses; ++p) {
            const std::size_t start = framesOf(t + p * 0.045);
            const std::size_t length = framesOf(0.03);
            float phase = 0;
            for (std::size_t k = 0; k < length; ++k) {
                phase += f / kRate;
                phase -= std::floor(phase);
                const float env = std::sin(kPi * float(k) / float(length));
                out.add(start + k, body(2 * phase - 1) * env * 0.25f, pan);
            }
        }
    }
    // Birds.
    for (double t = random.uniform(0.2f, 0.8f); t < seconds - 1.5;
         t += random.exponential(1.3f) + 0.15) {
        // Calls come on average every 0.77 s plus a fixed 0.15 s, and may overlap one another.
        const float pan = random.unit();
        const float level = random.uniform(0.05f, 0.16f);
        // Cursor for calls made of several notes; it starts at the call time t.
        double at = t;
        // The four kinds are equally likely; 3 falls to the default case.
        switch (random.integer(0, 3)) {
            case 0: {  // whistled phrase of gliding notes
                const int notes = random.integer(2, 5);
                const float from = random.uniform(1800, 3200);
                // The glide ends between 0.6 and 1.8 times its start.
                const float to = from * random.uniform(0.6f, 1.8f);
                for (int n = 0; n < notes; ++n) {
                    const std::size_t length = framesOf(random.uniform(0.07f, 0.17f));
                    float phase = 0;
                    for (std::size_t k = 0; k < length; ++k) {
                        const float x = float(k) / float(length);
                        // Linear glide from `from` to `to` within each note, with a restarted
                        // phase per note.
                        phase += kTwoPi * (from + (to - from) * x) / kRate;
                        const float env = std::sin(kPi * x);
                        out.add(framesOf(at) + k,
                                (std::sin(phase) + 0.15f * std::sin(2 * phase)) * env * level, pan);
                    }
                    // Notes are separated by 40 to 110 ms.
                    at += double(length) / kRate + random.uniform(0.04f, 0.11f);
                }
                break;
            }
            case 1: {  // trill
                const std::size_t length = framesOf(random.uniform(0.5f, 1.2f));
                const float centre = random.uniform(3000, 5000);
                const float rate = random.uniform(18, 32);
                const float depth = random.uniform(300, 800);
                float phase = 0;
                for (std::size_t k = 0; k < length; ++k) {
                    const float x = float(k) / float(length);
                    // The wobble moves the pitch by depth Hz and the level between 0.1 and 1.0 at
                    // the same rate.
                    const float wobble = std::sin(kTwoPi * rate * float(k) / kRate);
                    phase += kTwoPi * (centre + depth * wobble) / kRate;
                    const float env = std::sin(kPi * x) * (0.55f + 0.45f * wobble);
                    out.add(framesOf(at) + k, std::sin(phase) * env * level * 0.8f, pan);
                }
                break;
            }
            case 2: {  // a dove's soft "hoo-hoo"
                // Each coo falls by 8% in pitch and has a sin-squared envelope; coos are 120 ms
                // apart.
                const float f = random.uniform(480, 680);
                for (int n = 0; n < random.integer(2, 3); ++n) {
                    const std::size_t length = framesOf(random.uniform(0.25f, 0.4f));
                    float phase = 0;
                    for (std::size_t k = 0; k < length; ++k) {
                        const float x = float(k) / float(length);
                        phase += kTwoPi * f * (1.0f - 0.08f * x) / kRate;
                        const float env = std::sin(kPi * x);
                        out.add(framesOf(at) + k,
                                (std::sin(phase) + 0.1f * std::sin(2 * phase)) * env * env * level *
                                    1.4f,
                                pan);
                    }
                    at += double(length) / kRate + 0.12;
                }
                break;
            }
            default: {  // a parrot's squawk
                const std::size_t length = framesOf(random.uniform(0.12f, 0.3f));
                const float f = random.uniform(650, 1100);
                Biquad throat;
                throat.bandpass(random.uniform(1600, 2600), 2);
                float phase = 0;
                for (std::size_t k = 0; k < length; ++k) {
                    const float x = float(k) / float(length);
                    // Phase in cycles: the pitch rises 20% mid-squawk and 5% white jitter each
                    // sample roughens it.
                    phase += f * (1.0f + 0.2f * std::sin(kPi * x) + 0.05f * random.white()) / kRate;
                    phase -= std::floor(phase);
                    const float env = std::sin(kPi * x);
                    out.add(framesOf(at) + k, throat(2 * phase - 1) * env * level * 2.5f, pan);
                }
                break;
            }
        }
    }
    // Medium room, moderate damping, about a fifth wet.
    addReverb(out, 1.1f, 0.45f, 0.22f);
    return out;
}

// ---------------------------------------------------------------------------------------------
// A radio being tuned: static with crackles, the whistle of the dial passing carriers, and
// fragments of stations, some music and some talk, thin as through a small speaker.

void addStatic(std::vector<float>& mono, Random& random, std::size_t from, std::size_t to,
               float level) {
    // A wide band around 2500 Hz for the hiss.
    Biquad band;
    band.bandpass(2500, 0.45);
    // Covers the segment plus one second, with a new level every 0.3 s between 0.5 and 1.
    Wander fade(random, double(to - from) / kRate + 1, 0.3f, 0.5f, 1.0f);
    float crackle = 0;
    for (std::size_t i = from; i < to && i < mono.size(); ++i) {
        // A new crackle value about 45 times a second on average.
        if (random.chance(45.0f / kRate)) crackle = random.uniform(-1.0f, 1.0f);
        // Decays by 0.93 per sample, a time constant of about 14 samples, so each crackle is a
        // short tick.
        crackle *= 0.93f;
        mono[i] +=
            (band(random.white()) * 1.4f * fade.at(double(i - from) / kRate) + crackle * 0.8f) *
            level;
    }
}

void addTuning(std::vector<float>& mono, Random& random, std::size_t from, std::size_t to) {
    const float length = float(to - from);
    const float high = random.uniform(2500, 4500);
    float phase = 0;
    for (std::size_t i = from; i < to && i < mono.size(); ++i) {
        // The beat note is 60 + high Hz at both ends of the segment and 60 Hz at its middle.
        const float x = float(i - from) / length;
        // The beat note falls as the dial nears a carrier and rises as it passes it.
        const float f = 60.0f + high * std::pow(std::abs(2.0f * x - 1.0f), 1.6f);
        phase += kTwoPi * f / kRate;
        // The whistle swells toward the middle of the segment and vanishes at its ends.
        mono[i] += std::sin(phase) * 0.18f * std::sin(kPi * x);
    }
    // Static runs under the whole tuning segment at 0.7.
    addStatic(mono, random, from, to, 0.7f);
}

void addMusic(std::vector<float>& mono, Random& random, std::size_t from, std::size_t to,
              float root) {
    // A chord progression I–vi–IV–V with a bass and a wandering melody.
    static constexpr std::array<std::array<int, 3>, 4> kChords = {
        {{0, 4, 7}, {-3, 0, 4}, {5, 9, 12}, {7, 11, 14}}};
    // Semitone offsets of a major scale used for the melody.
    static constexpr std::array<int, 7> kScale = {0, 2, 4, 5, 7, 9, 11};
    // A beat is 11,025 frames; a chord lasts four beats, one second, so the four chords cycle
    // every 4 s.
    const std::size_t beat = framesOf(0.25);
    // Melody starts an octave above the root and is redrawn at each beat.
    float melody = root * 2;
    // Phases 0 to 2 are the chord tones, 3 the bass and 4 the melody; steps hold the chord tones'
    // phase increments.
    std::array<float, 5> phases{};
    std::array<float, 3> steps{};
    for (std::size_t i = from; i < to && i < mono.size(); ++i) {
        const std::size_t since = i - from;
        const auto& chord = kChords[(since / (beat * 4)) % 4];
        if (since % beat == 0)
            melody =
                root * 2 * std::pow(2.0f, float(kScale[std::size_t(random.integer(0, 6))]) / 12);
        const float inBeat = float(since % beat) / float(beat);
        // Chord steps are set at each bar start; since is 0 on a segment's first frame, so steps
        // are never used unset. Offset -3 from 261.6 Hz gives about 220 Hz.
        if (since % (beat * 4) == 0)
            for (int n = 0; n < 3; ++n)
                steps[n] = kTwoPi * root * std::pow(2.0f, float(chord[n]) / 12) / kRate;
        float s = 0;
        for (int n = 0; n < 3; ++n) {
            phases[n] += steps[n];
            // Each chord tone adds its second and third harmonics at 0.3 and 0.15.
            s += 0.18f * (std::sin(phases[n]) + 0.3f * std::sin(2 * phases[n]) +
                          0.15f * std::sin(3 * phases[n]));
        }
        // The bass sounds an octave below the first chord tone and falls to 40% within each beat.
        phases[3] += steps[0] * 0.5f;
        s += 0.3f * std::sin(phases[3]) * (1.0f - 0.6f * inBeat);
        phases[4] += kTwoPi * melody / kRate;
        // The melody note plucks and decays to about 5% by the end of the beat.
        s += 0.25f * (std::sin(phases[4]) + 0.4f * std::sin(2 * phases[4])) *
             std::exp(-3.0f * inBeat);
        mono[i] += s * 0.7f;
    }
}

// Renders one calm voice (pitch 105 to 125 Hz, excitement 0.2) into a buffer the segment's length,
// then folds both channels into the mono track.
void addTalk(std::vector<float>& mono, Random& random, std::size_t from, std::size_t to) {
    Stereo voice(to - from);
    addCrowd(
        voice, random, 1, [](double) { return 0.2f; }, 105, 125, 0.9f);
    for (std::size_t i = from; i < to && i < mono.size(); ++i)
        mono[i] += voice.left[i - from] + voice.right[i - from];
}

Stereo radio(double seconds, std::uint64_t seed) {
    Random random(seed);
    const std::size_t frames = framesOf(seconds);
    std::vector<float> mono(frames, 0.0f);
    struct Segment {
        char kind;  // s static, t tuning, m music, v voice
        float seconds;
    };
    // The segments add up to 40.4 s; for 32 s the last static segment starts at 30.4 s and is cut
    // at the end.
    const Segment program[] = {{'s', 1.6f}, {'t', 1.3f}, {'m', 6.0f}, {'s', 0.8f},
                               {'t', 1.6f}, {'v', 5.5f}, {'s', 1.0f}, {'t', 1.1f},
                               {'m', 5.5f}, {'t', 1.5f}, {'v', 4.5f}, {'s', 10.0f}};
    std::size_t at = 0;
    // Each music segment multiplies the root by 1.335, so the second one plays from about 349 Hz.
    float root = 261.6f;
    for (const Segment& segment : program) {
        // Segments that would start past the end are skipped.
        if (at >= frames) break;
        // Clamped so the final segment stops at the buffer's end.
        const std::size_t end = std::min(frames, at + framesOf(segment.seconds));
        switch (segment.kind) {
            case 's':
                addStatic(mono, random, at, end, 0.9f);
                break;
            case 't':
                addTuning(mono, random, at, end);
                break;
            case 'm':
                addMusic(mono, random, at, end, root);
                addStatic(mono, random, at, end, 0.12f);
                root *= 1.335f;
                break;
            default:
                addTalk(mono, random, at, end);
                addStatic(mono, random, at, end, 0.12f);
                break;
        }
        at = end;
    }
    // The small speaker of a transistor radio.
    Biquad low, high;
    // The highpass and lowpass leave about 280 to 3400 Hz, then tanh(1.5 x) softly clips; the same
    // sample goes to both channels.
    low.lowpass(3400, 0.9);
    high.highpass(280, 0.9);
    Stereo out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const float s = std::tanh(1.5f * low(high(mono[i])));
        out.left[i] = s;
        out.right[i] = s;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Horror: a dark drone that beats against itself, a dissonant cluster high above, a heartbeat,
// deep booms, metal scraping, whispers and a creaking door, deep in a crypt's echo.

Stereo horror(double seconds, std::uint64_t seed) {
    Random random(seed);
    Stereo out(framesOf(seconds));
    const std::size_t frames = out.frames();

    // Four sawtooth frequencies; 55 and 55.45 Hz differ by 0.45 Hz, so the drone beats about every
    // 2.2 s.
    constexpr std::array<float, 4> kDrone = {55.0f, 55.45f, 58.27f, 41.2f};
    std::array<float, 4> dronePhase{};
    Biquad droneL, droneR, sub;
    Brown subSource;
    sub.lowpass(60, 0.7);
    // The high cluster fades in and out between 0 and 1 on 3.5-second steps.
    Wander cluster(random, seconds, 3.5f, 0.0f, 1.0f);
    constexpr std::array<float, 3> kCluster = {1760.0f, 1864.7f, 1975.5f};
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        // The drone lowpass sweeps between 170 and 430 Hz over 11 s, retuned every 64 samples; the
        // right cutoff is 8% higher.
        if (i % 64 == 0) {
            const float cutoff =
                170.0f + 260.0f * (0.5f + 0.5f * std::sin(kTwoPi * float(t) / 11.0f));
            droneL.lowpass(cutoff, 2.5);
            droneR.lowpass(cutoff * 1.08f, 2.5);
        }
        float saw = 0;
        for (std::size_t d = 0; d < kDrone.size(); ++d) {
            dronePhase[d] += kDrone[d] / kRate;
            dronePhase[d] -= std::floor(dronePhase[d]);
            // Four sawtooth waves summed, in [-4, 4) before the filter.
            saw += 2 * dronePhase[d] - 1;
        }
        // Slow swell between 0.2 and 1.0 with a 17-second period.
        const float swell = 0.6f + 0.4f * std::sin(kTwoPi * float(t) / 17.0f);
        const float rumble = sub(subSource.next(random.white())) * 0.7f;
        const float c = cluster.at(t);
        float high = 0;
        // Each cluster tone is amplitude-modulated at 5, 6 or 7 Hz between 0.2 and 1.0.
        for (std::size_t k = 0; k < kCluster.size(); ++k)
            high += std::sin(kTwoPi * kCluster[k] * float(t)) *
                    (0.6f + 0.4f * std::sin(kTwoPi * (5.0f + k) * float(t)));
        // The cube of the wander keeps the cluster near silent most of the time.
        high *= 0.012f * c * c * c;
        out.left[i] += droneL(saw) * 0.22f * swell + rumble + high;
        out.right[i] += droneR(saw) * 0.22f * swell + rumble + high;
    }
    // Heartbeat: "lub-dub" thumps in two passages.
    for (const auto& [from, to] : {std::pair{5.0, 13.5}, std::pair{21.0, 29.5}}) {
        // One heartbeat every 0.86 s, two hits 0.26 s apart, the second softer.
        for (double t = from; t < to; t += 0.86) {
            for (int hit = 0; hit < 2; ++hit) {
                const std::size_t start = framesOf(t + hit * 0.26);
                const float level = hit == 0 ? 0.55f : 0.38f;
                float phase = 0;
                for (std::size_t k = 0; k < framesOf(0.35); ++k) {
                    const float x = float(k) / kRate;
                    // Pitch falls from 68 to 38 Hz with a 30 ms time constant; 4 ms attack, 70 ms
                    // decay over a 0.35 s hit.
                    phase += kTwoPi * (38.0f + 30.0f * std::exp(-x / 0.03f)) / kRate;
                    const float env = std::min(1.0f, x / 0.004f) * std::exp(-x / 0.07f);
                    out.add(start + k, std::sin(phase) * env * level, 0.5f);
                }
            }
        }
    }
    // Booms: a falling sub tone with a burst of dark noise and a long decay.
    for (double at : {2.5, 15.0, 27.0}) {
        const std::size_t start = framesOf(at);
        Biquad dark;
        dark.lowpass(300, 0.7);
        float phase = 0;
        for (std::size_t k = 0; k < framesOf(3.0); ++k) {
            const float x = float(k) / kRate;
            // The sub tone falls from 54 toward 24 Hz; the noise burst dies within about 0.2 s,
            // the whole boom over 0.8 s.
            phase += kTwoPi * (24.0f + 30.0f * std::exp(-x / 0.4f)) / kRate;
            const float env = std::min(1.0f, x / 0.01f) * std::exp(-x / 0.8f);
            const float s =
                std::sin(phase) * 0.8f + dark(random.white()) * 1.2f * std::exp(-x / 0.2f);
            out.add(start + k, s * env * 0.7f, 0.5f);
        }
    }
    // Metal scraping: narrow noise bands sweeping upwards, with a jittering pressure.
    for (double at : {9.0, 18.5, 24.5}) {
        const std::size_t start = framesOf(at);
        const std::size_t length = framesOf(random.uniform(1.2f, 2.0f));
        const float pan = random.uniform(0.2f, 0.8f);
        Biquad band1, band2;
        float pressure = 0.5f;
        for (std::size_t k = 0; k < length; ++k) {
            const float x = float(k) / float(length);
            if (k % 32 == 0) {
                // Both narrow bands sweep up with x: 900 to 2400 Hz, and 2.76 times that for the
                // second.
                band1.bandpass(900 + 1500 * x, 25);
                band2.bandpass((900 + 1500 * x) * 2.76f, 25);
            }
            // Random walk of the pressure, held between 0.2 and 1.
            pressure = std::clamp(pressure + 0.004f * random.white(), 0.2f, 1.0f);
            const float n = random.white();
            out.add(start + k, (band1(n) + 0.6f * band2(n)) * std::sin(kPi * x) * pressure * 0.5f,
                    pan);
        }
    }
    // Whispers: hissing syllables wandering from side to side.
    {
        Pink source;
        Biquad sibilance;
        sibilance.bandpass(3800, 1.4);
        double syllableEnd = 0;
        bool on = false;
        float envelope = 0;
        // Whispers begin at 3 s and run to the end.
        for (std::size_t i = framesOf(3.0); i < frames; ++i) {
            const double t = double(i) / kRate;
            if (t >= syllableEnd) {
                // At each boundary a whisper stops; a silence turns into a whisper 80% of the
                // time. Whispers last 80 to 300 ms, gaps 50 to 600 ms.
                on = !on && random.chance(0.8f);
                syllableEnd = t + (on ? random.uniform(0.08f, 0.3f) : random.uniform(0.05f, 0.6f));
            }
            // Smoothing with a time constant of about 500 samples (11 ms).
            envelope += ((on ? 1.0f : 0.0f) - envelope) * 0.002f;
            // The whisper drifts across the stereo field every 7 s, between 0.05 and 0.95.
            const float pan = 0.5f + 0.45f * std::sin(kTwoPi * float(t) / 7.0f);
            out.add(i, sibilance(source.next(random.white())) * envelope * 0.35f, pan);
        }
    }
    // A door creaking open: a slowing train of stick-slip pulses through wood resonances.
    {
        const std::size_t start = framesOf(19.5);
        const std::size_t length = framesOf(2.2);
        Biquad wood1, wood2;
        wood1.bandpass(620, 8);
        wood2.bandpass(1450, 8);
        float phase = 0;
        for (std::size_t k = 0; k < length; ++k) {
            const float x = float(k) / float(length);
            // Pulse rate rises from 25 to 85 Hz mid-creak and back, with jitter of 10 Hz; each
            // time the phase wraps, an impulse rings the two wood filters.
            const float rate = 25.0f + 60.0f * std::sin(kPi * x) + 10.0f * random.white();
            phase += rate / kRate;
            float pulse = 0;
            if (phase >= 1.0f) {
                phase -= 1.0f;
                pulse = 1.0f;
            }
            out.add(start + k, (wood1(pulse) + wood2(pulse)) * 6.0f * std::sin(kPi * x), 0.3f);
        }
    }
    // Large, dark and 40% wet for the crypt.
    addReverb(out, 2.0f, 0.25f, 0.4f);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Encoding

bool writeMp3(const std::filesystem::path& path, const Stereo& sound) {
    lame_t lame = lame_init();
    // No handle, no file: the function fails before touching the disk.
    if (!lame) return false;
    // Same rate in and out so the encoder does not resample; 128 kbps joint stereo.
    lame_set_in_samplerate(lame, kRate);
    lame_set_out_samplerate(lame, kRate);
    lame_set_num_channels(lame, 2);
    lame_set_mode(lame, JOINT_STEREO);
    lame_set_brate(lame, 128);
    lame_set_quality(lame, 7);
    lame_set_bWriteVbrTag(lame, 1);  // the Info tag tells decoders the exact length
    // Invalid settings release the handle and fail.
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return false;
    }
    // Encoding goes to a side file that is renamed only on full success, so a failed run leaves no
    // truncated file under the final name.
    const std::filesystem::path partial = path.string() + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "w+b");  // the tag writer reads the start back
    if (!file) {
        lame_close(lame);
        return false;
    }
    constexpr int kChunk = 8192;
    // 17,440 bytes, reused for every chunk and for the flush.
    std::vector<unsigned char> mp3(std::size_t(1.25 * kChunk + 7200));
    bool ok = true;
    // Stops at the first failed chunk because ok is part of the loop condition.
    for (std::size_t at = 0; at < sound.frames() && ok; at += kChunk) {
        // The last chunk is shorter: 1,411,200 frames are 172 full chunks plus 2176.
        const int frames = int(std::min<std::size_t>(kChunk, sound.frames() - at));
        const int bytes =
            lame_encode_buffer_ieee_float(lame, sound.left.data() + at, sound.right.data() + at,
                                          frames, mp3.data(), int(mp3.size()));
        // A negative count is an encoder error; a short write also fails the file.
        ok = bytes >= 0 &&
             std::fwrite(mp3.data(), 1, std::size_t(bytes), file) == std::size_t(bytes);
    }
    if (ok) {
        // Emits the frames still buffered inside the encoder.
        const int bytes = lame_encode_flush(lame, mp3.data(), int(mp3.size()));
        ok = bytes >= 0 &&
             std::fwrite(mp3.data(), 1, std::size_t(bytes), file) == std::size_t(bytes);
    }
    // The tag is written only after a complete encode.
    if (ok) lame_mp3_tags_fid(lame, file);
    // fclose comes first in the expression so it always runs; a close error fails the write even
    // after a good encode.
    ok = std::fclose(file) == 0 && ok;
    lame_close(lame);
    std::error_code ec;
    if (ok) std::filesystem::rename(partial, path, ec);
    if (!ok || ec) {
        // Removes the side file after any failure, including a failed rename; the error_code form
        // does not throw.
        std::filesystem::remove(partial, ec);
        return false;
    }
    return true;
}

// One background sound: its output file name, its generator and its loudness for master().
struct Job {
    const char* name;
    std::function<Stereo()> make;
    float loudness;  // target RMS
};

}  // namespace

int main(int argc, char** argv) {
    // Wrong argument count prints usage and returns 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    // Errors are not checked here; a missing folder shows up as failed writes for each file.
    std::filesystem::create_directories(folder, ec);

    // Nine 32-second sounds, each with its own fixed seed, so the output is the same on every run.
    const std::vector<Job> jobs = {
        {"Applause", [] { return applause(32, 11); }, 0.13f},
        {"City", [] { return city(32, 12); }, 0.10f},
        {"Crowds", [] { return crowds(32, 13); }, 0.12f},
        {"Jungle", [] { return jungle(32, 14); }, 0.08f},
        {"Radio", [] { return radio(32, 15); }, 0.10f},
        {"Rain", [] { return rain(32, 16); }, 0.10f},
        {"Windy", [] { return wind(32, 17); }, 0.10f},
        {"RainAndCity",
         [] {
             Stereo mix = rain(32, 18);
             Stereo street = city(32, 19);
             // Each part is mastered to its own loudness before mixing, fixing their balance; the
             // sum is mastered again to 0.11 in main.
             master(mix, 0.08f);
             master(street, 0.07f);
             mix.addStereo(street, 1.0f);
             return mix;
         },
         0.11f},
        {"Horror", [] { return horror(32, 20); }, 0.10f},
    };
    // Each thread writes only its own element; int rather than bool avoids vector<bool>'s packed
    // bits, which neighbouring threads could not write at once.
    std::vector<int> results(jobs.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        // Each thread builds its sound with its own Random, so apart from its results slot no
        // state is shared; jobs, folder and results outlive the threads because of the join below.
        threads.emplace_back([&, j] {
            Stereo sound = jobs[j].make();
            master(sound, jobs[j].loudness);
            results[j] = writeMp3(folder / (std::string(jobs[j].name) + ".mp3"), sound) ? 1 : 0;
        });
    }
    // All threads are joined before any result is read.
    for (std::thread& thread : threads) thread.join();
    int failures = 0;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        if (!results[j]) {
            std::fprintf(stderr, "make_background_sounds: %s could not be written\n", jobs[j].name);
            ++failures;
        }
    }
    // Exit status 1 if any sound failed, after naming each failed one.
    return failures == 0 ? 0 : 1;
}
