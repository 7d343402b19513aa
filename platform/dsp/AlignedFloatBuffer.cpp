/*
 * Owns a zero-filled, 16-byte-aligned block of floats, obtained with posix_memalign and freed with
 * std::free, and replaces any earlier block on each allocate.
 */
#include "platform/dsp/AlignedFloatBuffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace sondrift::dsp {

AlignedFloatBuffer::~AlignedFloatBuffer() {
    release();
}

bool AlignedFloatBuffer::allocate(std::size_t floats) {
    // Releasing first means a failed request leaves the buffer empty instead of holding the old
    // block.
    release();
    constexpr std::size_t kAlignment = 16;
    if (floats == 0 ||
        floats > (std::numeric_limits<std::size_t>::max() - kAlignment) / sizeof(float))
        return false;
    // aligned_alloc wants a size that is a whole multiple of the alignment.
    const std::size_t bytes = (floats * sizeof(float) + kAlignment - 1) / kAlignment * kAlignment;
    void* block = nullptr;
    if (posix_memalign(&block, kAlignment, bytes) != 0 || block == nullptr) return false;
    // The zeroing covers the rounded size, padding included: 5 floats ask for 20 bytes and get 32.
    std::memset(block, 0, bytes);
    data_ = static_cast<float*>(block);
    size_ = floats;
    return true;
}

void AlignedFloatBuffer::release() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace sondrift::dsp
