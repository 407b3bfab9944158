// Vectors of four lanes as the compiler's vector types (GCC and Clang): each
// operation is done lane by lane with the same rounding as on single values.
// The operations that differ by instruction set are in common/simd.inc.
#pragma once

#include <cstdint>

#include "common/isa.h"

// The AVX2 form of the vector code (common/variants.inc) uses a few of its
// intrinsics.
#if ZAB_HAVE_AVX2_VARIANT
#include <immintrin.h>
#endif

// The vector helpers are inlined; how a vector argument would be passed to a
// routine of its own does not matter to them.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace zab::simd {

// Four lanes: the width of the AVX2 registers for doubles.
constexpr int LANES = 4;
using D4 = double __attribute__((vector_size(32)));        // four doubles
using L4 = std::int64_t __attribute__((vector_size(32)));  // their bits
using U4 = std::uint64_t __attribute__((vector_size(32))); // their bits, shifted logically
using F4 = float __attribute__((vector_size(16)));         // four floats
using I4 = std::int32_t __attribute__((vector_size(16)));  // masks of float comparisons

}  // namespace zab::simd
