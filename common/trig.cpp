// The cosines and sines of float arrays in the form that the processor runs.
#include "common/trig.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/simd.h"

namespace zab::trig {

namespace {
#define ZAB_VARIANT_FILE "common/trig.inc"
#include "common/variants.inc"
}  // namespace

void sincos_floats(const float* ARG, std::int32_t N, float* COSINE, float* SINE, isa::Level level) {
    ZAB_VARIANT(level, sincos_float_array)(ARG, N, COSINE, SINE);
}

void sincos_unrounded(const float* ARG, std::int32_t N, double* COSINE, double* SINE, bool* CERTAIN,
                      isa::Level level) {
    ZAB_VARIANT(level, sincos_unrounded_array)(ARG, N, COSINE, SINE, CERTAIN);
}

}  // namespace zab::trig
