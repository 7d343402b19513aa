#include "platform/dsp/SampleConversion.h"

#include <cmath>

namespace sondrift::dsp {

namespace {

// The loops run in groups of a fixed size, which the compiler turns into vector instructions
// at every optimisation level that vectorises straight-line code, then finish one by one.
constexpr std::size_t kGroup = 8;

inline float toFloat(std::int16_t sample) {
    return float(sample) * (1.0f / 32767.0f);
}

inline std::int16_t toShort(float x) {
    x = x == x ? x : 0.0f;  // NaN is taken as silence
    x = x > 1.0f ? 1.0f : x;
    x = x < -1.0f ? -1.0f : x;
    const float scaled = x * 32767.0f;
    return std::int16_t(int(scaled + (scaled >= 0.0f ? 0.5f : -0.5f)));
}

}  // namespace

void shortIntToFloat(const std::int16_t* input, float* output, std::size_t samples) {
    std::size_t i = 0;
    for (; i + kGroup <= samples; i += kGroup)
        for (std::size_t k = 0; k < kGroup; ++k) output[i + k] = toFloat(input[i + k]);
    for (; i < samples; ++i) output[i] = toFloat(input[i]);
}

void floatToShortInt(const float* input, std::int16_t* output, std::size_t samples) {
    std::size_t i = 0;
    for (; i + kGroup <= samples; i += kGroup)
        for (std::size_t k = 0; k < kGroup; ++k) output[i + k] = toShort(input[i + k]);
    for (; i < samples; ++i) output[i] = toShort(input[i]);
}

float floatToFrequency(float value) {
    static const float kLogMin = std::log(20.0f) / std::log(10.0f);
    static const float kLogMax = std::log(20000.0f) / std::log(10.0f);
    return std::pow(10.0f, value * (kLogMax - kLogMin) + kLogMin);
}

}  // namespace sondrift::dsp
