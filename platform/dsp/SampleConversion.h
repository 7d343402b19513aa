#pragma once

#include <cstddef>
#include <cstdint>

namespace sondrift::dsp {

// 16-bit samples to floats: each sample × 1/32767.
void shortIntToFloat(const std::int16_t* input, float* output, std::size_t samples);
// Floats to 16-bit samples: each sample clamped to −1 … 1, × 32767 and rounded to nearest.
void floatToShortInt(const float* input, std::int16_t* output, std::size_t samples);

// The frequency 20 × 1000^value Hz: 0 gives 20 Hz, 1 gives 20000 Hz. Computed in single
// precision, the power of ten taken last.
float floatToFrequency(float value);

}  // namespace sondrift::dsp
