// The vector kernels of lanes.inc compiled for AVX2 and for the baseline
// instruction set; the processor's support picks one at the first call. AVX2
// brings no fused multiply-add (FMA is not enabled, and contraction is off),
// so both compute the same bits.
#include "zab4/lanes.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "zab4/fit.h"
#include "zab4/simd.h"
#include "zab4/trig.h"

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define ZAB_X86_VECTORS 1
#include <immintrin.h>
#endif

namespace zab4 {

namespace {
constexpr double TWOPI_D = static_cast<double>(TWOPI);
}  // namespace

#ifdef ZAB_X86_VECTORS
#pragma GCC push_options
#pragma GCC target("avx2")
#define ZAB_LANES_AVX2 1
namespace lanes_avx2 {
using namespace simd;
using namespace trig;
using lanes::CHUNK;
#include "zab4/lanes.inc"
}  // namespace lanes_avx2
#undef ZAB_LANES_AVX2
#pragma GCC pop_options
#endif

namespace lanes_base {
using namespace simd;
using namespace trig;
using lanes::CHUNK;
#include "zab4/lanes.inc"
}  // namespace lanes_base

namespace {
#ifdef ZAB_X86_VECTORS
const bool HAVE_AVX2 = __builtin_cpu_supports("avx2");
#else
constexpr bool HAVE_AVX2 = false;
#endif
}  // namespace

namespace lanes {

std::int64_t cells(std::int32_t n) {
    return (static_cast<std::int64_t>(n) + CHUNK - 1) / CHUNK * CHUNK * BLOCK;
}

bool trig_pass(const double* X, std::int32_t n, const double* F, bool in_range, double* CB, double* SB, float* SC,
               float* SS) {
#ifdef ZAB_X86_VECTORS
    if (HAVE_AVX2) return lanes_avx2::trig_pass(X, n, F, in_range, CB, SB, SC, SS);
#endif
    return lanes_base::trig_pass(X, n, F, in_range, CB, SB, SC, SS);
}

void product_pass(const double* DEV, std::int32_t n, const double* CB, const double* SB, const float* AC,
                  const float* AS, bool by_bits, float* VC, float* VS, float* PDC, float* PDS, float* PCS) {
#ifdef ZAB_X86_VECTORS
    if (HAVE_AVX2) return lanes_avx2::product_pass(DEV, n, CB, SB, AC, AS, by_bits, VC, VS, PDC, PDS, PCS);
#endif
    lanes_base::product_pass(DEV, n, CB, SB, AC, AS, by_bits, VC, VS, PDC, PDS, PCS);
}

}  // namespace lanes

void sincos_floats(const float* ARG, std::int32_t N, float* COSINE, float* SINE) {
#ifdef ZAB_X86_VECTORS
    if (HAVE_AVX2) return lanes_avx2::sincos_floats(ARG, N, COSINE, SINE);
#endif
    lanes_base::sincos_floats(ARG, N, COSINE, SINE);
}

void sincos_unrounded(const float* ARG, std::int32_t N, double* COSINE, double* SINE, bool* CERTAIN) {
#ifdef ZAB_X86_VECTORS
    if (HAVE_AVX2) return lanes_avx2::sincos_unrounded(ARG, N, COSINE, SINE, CERTAIN);
#endif
    lanes_base::sincos_unrounded(ARG, N, COSINE, SINE, CERTAIN);
}

}  // namespace zab4
