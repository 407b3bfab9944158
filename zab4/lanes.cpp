// The vector kernels of lanes.inc in the forms of common/isa.h, the
// processor choosing one.
#include "zab4/lanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/isa.h"
#include "common/mathfn.h"
#include "common/simd.h"
#include "common/trig.h"
#include "zab4/fit.h"

namespace zab4 {

namespace {
// Widened from the same TWOPI that angle() in fit.cpp widens; a more exact double here could round
// angles differently and break the bit-for-bit match with fit_correlate.
constexpr double TWOPI_D = static_cast<double>(zab::TWOPI);

#define ZAB_VARIANT_FILE "zab4/lanes.inc"
#include "common/variants.inc"
}  // namespace

namespace lanes {

std::int64_t cells(std::int32_t n) {
    // Rounds n up to whole chunks, with BLOCK lanes per value: n = CHUNK + 1 gives 2 * CHUNK *
    // BLOCK. Widening n first keeps the sum and product out of 32-bit overflow.
    return (static_cast<std::int64_t>(n) + CHUNK - 1) / CHUNK * CHUNK * BLOCK;
}

// Must run before product_pass, which takes the CB and SB filled here and the means the caller
// forms from SC and SS. The result is one of the conditions for by_bits.
bool trig_pass(const double* X, std::int32_t n, const double* F, bool in_range, double* CB, double* SB, float* SC,
               float* SS) {
    return ZAB_VARIANT(zab::isa::best(), trig_pass)(X, n, F, in_range, CB, SB, SC, SS);
}

// by_bits may be true only if trig_pass returned true, the series is regular and each mean in AC
// and AS is zero or at least 2**-39 in magnitude.
void product_pass(const double* DEV, std::int32_t n, const double* CB, const double* SB, const float* AC,
                  const float* AS, bool by_bits, float* VC, float* VS, float* PDC, float* PDS, float* PCS) {
    ZAB_VARIANT(zab::isa::best(), product_pass)(DEV, n, CB, SB, AC, AS, by_bits, VC, VS, PDC, PDS, PCS);
}

}  // namespace lanes

}  // namespace zab4
