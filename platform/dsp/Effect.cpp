/*
 * Copies input to output for a switched-off unit, two floats per frame, skipping identical
 * buffers.
 */
#include "platform/dsp/Effect.h"

#include <cstring>

namespace sondrift::dsp {

void Effect::bypass(const float* input, float* output, std::size_t frames) {
    if (input != output) std::memmove(output, input, frames * 2 * sizeof(float));
}

}  // namespace sondrift::dsp
