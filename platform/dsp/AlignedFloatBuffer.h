#pragma once

#include <cstddef>

namespace sondrift::dsp {

// A block of floats aligned to 16 bytes, allocated without throwing: a failed allocation is
// reported to the caller, which decides what to tell the user.
class AlignedFloatBuffer {
  public:
    AlignedFloatBuffer() = default;
    ~AlignedFloatBuffer();
    AlignedFloatBuffer(const AlignedFloatBuffer&) = delete;
    AlignedFloatBuffer& operator=(const AlignedFloatBuffer&) = delete;

    // Replaces the block with `floats` zeroed floats; false (and empty) when it cannot be had.
    bool allocate(std::size_t floats);
    void release();

    float* data() { return data_; }
    const float* data() const { return data_; }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

  private:
    float* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace sondrift::dsp
