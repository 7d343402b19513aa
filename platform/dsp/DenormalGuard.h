#pragma once

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace sondrift::dsp {

// While alive, the calling thread flushes denormal floats to zero. Decaying reverb tails and
// filter states otherwise sink into the denormal range, where x86 arithmetic is many times
// slower; the flushed values lie far below what 16-bit output can show.
class DenormalGuard {
  public:
#if defined(__SSE__)
    DenormalGuard() : saved_(_mm_getcsr()) {
        _mm_setcsr(saved_ | 0x8040);
    }  // FTZ | DAZ
    ~DenormalGuard() {
        _mm_setcsr(saved_);
    }

  private:
    unsigned saved_;
#else
    DenormalGuard() = default;
#endif
  public:
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;
};

}  // namespace sondrift::dsp
