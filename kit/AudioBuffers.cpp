/*
 * Allocates and frees buffers at two levels: a calloc'd array of channel pointers, each pointing
 * at its own calloc'd, zero-filled run of numFrames floats.
 */
#include "kit/AudioBuffers.h"

#include <cstdlib>

namespace sondrift::kit {

float** AllocateAudioBuffer(int numChannels, int numFrames) {
    if (numChannels <= 0 || numFrames <= 0) return nullptr;
    auto** buffer =
        static_cast<float**>(std::calloc(static_cast<std::size_t>(numChannels), sizeof(float*)));
    if (!buffer) return nullptr;
    for (int c = 0; c < numChannels; ++c) {
        // calloc zero-fills, and all-zero bits are 0.0f.
        buffer[c] =
            static_cast<float*>(std::calloc(static_cast<std::size_t>(numFrames), sizeof(float)));
        if (!buffer[c]) {
            // Only channels 0 to c-1 exist yet, so exactly those are freed along with the pointer
            // array.
            DeallocateAudioBuffer(buffer, c);
            return nullptr;
        }
    }
    return buffer;
}

void DeallocateAudioBuffer(float** buffer, int numChannels) {
    if (!buffer) return;
    for (int c = 0; c < numChannels; ++c) {
        std::free(buffer[c]);
        buffer[c] = nullptr;
    }
    std::free(buffer);
}

}  // namespace sondrift::kit
