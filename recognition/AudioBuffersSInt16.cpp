/*
 * Allocates and frees per-channel arrays of 16-bit samples with calloc and free, so every sample
 * starts at zero and a partly built buffer is undone by the same deallocation routine.
 */
#include "recognition/AudioBuffersSInt16.h"

#include <cstdlib>

namespace sondrift::recognition {

std::int16_t** AllocateAudioBufferSInt16(int numChannels, int numFrames) {
    if (numChannels <= 0 || numFrames <= 0) return nullptr;
    auto** buffer = static_cast<std::int16_t**>(
        std::calloc(static_cast<std::size_t>(numChannels), sizeof(std::int16_t*)));
    if (!buffer) return nullptr;
    for (int c = 0; c < numChannels; ++c) {
        buffer[c] = static_cast<std::int16_t*>(
            std::calloc(static_cast<std::size_t>(numFrames), sizeof(std::int16_t)));
        if (!buffer[c]) {
            // Passing c frees only the channels already made: a failure on channel 2 frees
            // channels 0 and 1, then the pointer array.
            DeallocateAudioBuffer(buffer, c);
            return nullptr;
        }
    }
    return buffer;
}

void DeallocateAudioBuffer(std::int16_t** buffer, int numChannels) {
    if (!buffer) return;
    for (int c = 0; c < numChannels; ++c) std::free(buffer[c]);
    std::free(buffer);
}

}  // namespace sondrift::recognition
