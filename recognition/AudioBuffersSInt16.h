#pragma once

#include <cstdint>

namespace sondrift::recognition {

// A block of 16-bit audio held as one array per channel: buffer[c][j] is frame j of channel c.
// Makes numChannels arrays of numFrames samples, every sample 0. Answers null when any
// allocation fails (everything made so far is freed then) or when either count is zero or
// below.
std::int16_t** AllocateAudioBufferSInt16(int numChannels, int numFrames);
// Frees each non-null channel array, then the pointer array. A null buffer is ignored.
void DeallocateAudioBuffer(std::int16_t** buffer, int numChannels);

}  // namespace sondrift::recognition
