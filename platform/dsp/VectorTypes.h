#pragma once

#include <cstdint>
#include <cstring>

namespace sondrift::dsp {

// Four samples at a time as the compiler's generic vectors (the width every 64-bit x86 and ARM
// processor has): whatever the optimisation level, the sample loops use vector instructions.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));
using Short4 = std::int16_t __attribute__((vector_size(8)));

inline Float4 load4(const float* from) {
    Float4 v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

inline void store4(float* to, Float4 v) {
    std::memcpy(to, &v, sizeof v);
}

inline Float4 splat4(float value) {
    return Float4{} + value;
}

}  // namespace sondrift::dsp
