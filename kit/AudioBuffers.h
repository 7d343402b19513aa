#pragma once

namespace sondrift::kit {

// A block of float audio held as one array per channel (non-interleaved): buffer[c][j] is
// frame j of channel c. Full scale is 1.0, that is 32768 in 16-bit terms.

// Makes numChannels arrays of numFrames samples, every sample 0.0. Answers null when any
// allocation fails (everything made so far is freed then) or when either count is zero or
// below.
float** AllocateAudioBuffer(int numChannels, int numFrames);

// Frees each non-null channel array (setting its pointer to null), then the pointer array.
// A null buffer is ignored.
void DeallocateAudioBuffer(float** buffer, int numChannels);

}  // namespace sondrift::kit
