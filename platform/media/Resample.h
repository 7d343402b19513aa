#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sondrift::media {

// Converts mono samples from one rate to another with FFmpeg's resampler (its default
// filter, which keeps the band below the new Nyquist frequency clean). The whole input is
// converted and flushed, so the output lasts as long as the input. Any thread.
std::vector<float> resampleMono(const float* samples, std::size_t count, int fromRate, int toRate);
std::vector<float> resampleMono(const std::int16_t* samples, std::size_t count, int fromRate,
                                int toRate);

}  // namespace sondrift::media
