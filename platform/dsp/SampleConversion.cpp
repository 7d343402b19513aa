/*
 * Converts between 16-bit and float samples, four at a time with vector types, and handles the
 * remainder with scalar helpers that do the same arithmetic. floatToFrequency maps 0 … 1 onto 20 …
 * 20000 Hz on a log scale.
 */
#include "platform/dsp/SampleConversion.h"

#include <cmath>
#include <cstring>

#include "platform/dsp/VectorTypes.h"

namespace sondrift::dsp {

namespace {

constexpr std::size_t kGroup = 4;

inline float toFloat(std::int16_t sample) {
    return float(sample) * (1.0f / 32767.0f);
}

inline std::int16_t toShort(float x) {
    x = x == x ? x : 0.0f;  // NaN is taken as silence
    x = x > 1.0f ? 1.0f : x;
    x = x < -1.0f ? -1.0f : x;
    const float scaled = x * 32767.0f;
    // Rounds half away from zero, so 1.0 gives 32767 and −1.0 gives −32767.
    return std::int16_t(int(scaled + (scaled >= 0.0f ? 0.5f : -0.5f)));
}

}  // namespace

void shortIntToFloat(const std::int16_t* input, float* output, std::size_t samples) {
    const Float4 scale = splat4(1.0f / 32767.0f);
    std::size_t i = 0;
    // With 10 samples, the loop converts 8 here and the tail loop converts the last 2.
    for (; i + kGroup <= samples; i += kGroup) {
        Short4 shorts;
        // memcpy reads the four shorts without needing the input to be aligned for Short4.
        std::memcpy(&shorts, input + i, sizeof shorts);
        store4(output + i, __builtin_convertvector(shorts, Float4) * scale);
    }
    for (; i < samples; ++i) output[i] = toFloat(input[i]);
}

void floatToShortInt(const float* input, std::int16_t* output, std::size_t samples) {
    const Float4 zero = splat4(0.0f), one = splat4(1.0f), minusOne = splat4(-1.0f);
    const Float4 half = splat4(0.5f), minusHalf = splat4(-0.5f), full = splat4(32767.0f);
    std::size_t i = 0;
    for (; i + kGroup <= samples; i += kGroup) {
        Float4 x = load4(input + i);
        x = x == x ? x : zero;  // NaN is taken as silence
        x = x > one ? one : x;
        x = x < minusOne ? minusOne : x;
        const Float4 scaled = x * full;
        const Int4 rounded =
            __builtin_convertvector(scaled + (scaled >= zero ? half : minusHalf), Int4);
        // After the clamp every value lies within ±32767, so narrowing it to 16 bits cannot wrap.
        const Short4 shorts = __builtin_convertvector(rounded, Short4);
        std::memcpy(output + i, &shorts, sizeof shorts);
    }
    for (; i < samples; ++i) output[i] = toShort(input[i]);
}

float floatToFrequency(float value) {
    static const float kLogMin = std::log(20.0f) / std::log(10.0f);
    static const float kLogMax = std::log(20000.0f) / std::log(10.0f);
    // The log range spans 3 decades, so 0.5 gives 10^(1.301 + 1.5) ≈ 632 Hz.
    return std::pow(10.0f, value * (kLogMax - kLogMin) + kLogMin);
}

}  // namespace sondrift::dsp
