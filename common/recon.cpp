// Reconstruction rows: value, integral and derivative of the harmonic model
// on an integer time grid.
#include "common/recon.h"

#include <cmath>

#include "common/mathfn.h"
#include "common/records/io.h"

namespace zab {

namespace {

// Below this magnitude cosine and sine need no diagnostic, so the hot loop
// calls the library directly; larger arguments go through the checked path.
constexpr double kTrigLimit = 0x1p63;

inline float cos_f(float A) {
    const double a = A;
    return static_cast<float>(std::fabs(a) < kTrigLimit ? std::cos(a) : zcos(a));
}

inline float sin_f(float A) {
    const double a = A;
    return static_cast<float>(std::fabs(a) < kTrigLimit ? std::sin(a) : zsin(a));
}

}  // namespace

void set_grid_step(std::int32_t IFIRST, std::int32_t ILAST, std::int32_t& ISTEP) {
    if (ILAST < IFIRST) {
        const std::int64_t mag = ISTEP < 0 ? -static_cast<std::int64_t>(ISTEP) : ISTEP;
        ISTEP = static_cast<std::int32_t>(-mag);  // -2**31 stays as it is
    }
}

std::int64_t grid_rows(std::int32_t IFIRST, std::int32_t ILAST, std::int32_t ISTEP) {
    if (ISTEP == 0) return 0;
    const std::int64_t n = (static_cast<std::int64_t>(ILAST) - IFIRST + ISTEP) / ISTEP;
    return n > 0 ? n : 0;
}

void recon_row(const Harmonics& h, float T, float& S, float& P, float& D, bool skip_zero_integral) {
    const double dt = static_cast<double>(h.TREF) - static_cast<double>(T);
    float s = 0.0f, p = 0.0f, d = 0.0f;
    for (std::int32_t J = 0; J < h.NFREQ; ++J) {
        const double f = h.FREQ[J];
        const double amp = h.AMP[J];
        const float A = static_cast<float>(-(dt * f - static_cast<double>(h.PHA[J])) * static_cast<double>(TWOPI));
        const float C = cos_f(A);
        const float SN = sin_f(A);
        s = static_cast<float>(static_cast<double>(s) + amp * static_cast<double>(C));
        const float G = static_cast<float>(amp * static_cast<double>(SN));
        const float W = static_cast<float>(static_cast<double>(TWOPI) * f);
        if (!(skip_zero_integral && h.FREQ[J] == 0.0f))
            p = static_cast<float>(static_cast<double>(p) + static_cast<double>(G) / static_cast<double>(W));
        d = static_cast<float>(static_cast<double>(d) - static_cast<double>(W) * static_cast<double>(G));
    }
    S = static_cast<float>(static_cast<double>(h.AVG) + static_cast<double>(s));
    P = p;
    D = d;
}

void write_recon_rows(int LUNOUT, std::int32_t IFIRST, std::int32_t ILAST, std::int32_t& ISTEP, float EXPON,
                      const Harmonics& h, bool skip_zero_integral) {
    static const rec::Format FMT_ROW("(4(F11.5,2X))");
    set_grid_step(IFIRST, ILAST, ISTEP);
    const bool BACK = std::fabs(EXPON) > 0.001f;
    const float RECIP = BACK ? static_cast<float>(1.0 / static_cast<double>(EXPON)) : 1.0f;
    const std::int64_t N = grid_rows(IFIRST, ILAST, ISTEP);
    for (std::int64_t k = 0; k < N; ++k) {
        const std::int64_t I = IFIRST + k * ISTEP;
        const float T = static_cast<float>(I);
        float S = 0.0f, P = 0.0f, D = 0.0f;
        recon_row(h, T, S, P, D, skip_zero_integral);
        rec::write(rec::kConsoleOut, FMT_ROW, T, S, P, D);
        if (BACK) S = static_cast<float>(zpow(S, RECIP));
        rec::write(LUNOUT, FMT_ROW, T, S, P, D);
    }
}

}  // namespace zab
