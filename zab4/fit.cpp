// The harmonic fit at one frequency: a cosine and a sine of the frequency
// fitted by least squares to the present values, built from three
// correlations.
#include "zab4/fit.h"

#include <cmath>

#include "common/mathfn.h"
#include "zab4/stats.h"

namespace zab4 {

bool all_whole(const float* TIME, const bool* MASK, std::int32_t NDATA) {
    for (std::int32_t I = 0; I < NDATA; ++I) {
        if (MASK[I] && std::floor(TIME[I]) != TIME[I]) return false;
    }
    return true;
}

void fit_correlate(float* DATA, const float* TIME, std::int32_t NDATA, bool* MASK, float* WORK, float FREQ,
                   float TREF, float FAC, bool all_whole_times, BandFit& out) {
    float* COSINE = WORK;
    float* SINE = WORK + NDATA;
    const double tref = TREF, fac = FAC, freq = FREQ, twopi = TWOPI;
    for (std::int32_t I = 0; I < NDATA; ++I) {
        const float ARG = static_cast<float>(((static_cast<double>(TIME[I]) - tref) + fac) * freq * twopi);
        COSINE[I] = static_cast<float>(zab::zcos(ARG));
        SINE[I] = static_cast<float>(zab::zsin(ARG));
    }

    GETCOR(XMISS, NDATA, true, DATA, COSINE, MASK, MASK, out.NPAIR, out.AVG[0], out.AVG[1], out.SD[0], out.SD[1],
           out.C[0], out.PERR[0]);
    GETCOR(XMISS, NDATA, true, DATA, SINE, MASK, MASK, out.NPAIR, out.AVG[0], out.AVG[2], out.SD[0], out.SD[2],
           out.C[1], out.PERR[1]);
    GETCOR(XMISS, NDATA, true, COSINE, SINE, MASK, MASK, out.NPAIR, out.AVG[1], out.AVG[2], out.SD[1], out.SD[2],
           out.C[2], out.PERR[2]);

    const double c3 = out.C[2];
    out.DEN = static_cast<float>(1.0 - c3 * c3);

    // At a whole or half-whole number of cycles per time unit the cosine and
    // the sine of whole times are constant or collinear whatever the phase
    // origin: what the correlations see is only the rounding of ARG.
    const double twice = 2.0 * freq;
    const bool aliased = all_whole_times && std::floor(twice) == twice;
    out.resolved = !aliased && out.SD[1] > SDMIN && out.SD[2] > SDMIN && out.DEN > SDMIN;
}

void fit_results(float DF, BandFit& out) {
    const double c1 = out.C[0], c2 = out.C[1], c3 = out.C[2];
    const double sd1 = out.SD[0], sd2 = out.SD[1], sd3 = out.SD[2];
    const double den = out.DEN;
    out.CAPA = static_cast<float>((c1 - c2 * c3) * sd1 / (den * sd2));
    out.CAPB = static_cast<float>((c1 * c3 - c2) * sd1 / (den * sd3));
    out.RSQ = static_cast<float>((c1 * c1 + c2 * c2 - 2.0 * c1 * c2 * c3) / den);
    const double a = out.CAPA, b = out.CAPB;
    out.AMP = static_cast<float>(zab::zsqrt(a * a + b * b));
    // Adding +0 turns a negative zero CAPB into +0, so that a zero CAPB with a
    // negative CAPA gives half a cycle, never minus half a cycle.
    out.PHA = static_cast<float>(zab::zatan2(b + 0.0, a) / static_cast<double>(TWOPI));
    const double r = out.RSQ;
    out.FRATIO = static_cast<float>(r * static_cast<double>(DF) / ((1.0 - r) * 2.0));
    if (!out.resolved) {
        out.RSQ = 0.0f;
        out.AMP = 0.0f;
        out.PHA = 0.0f;
        out.FRATIO = 0.0f;
    }
}

void fit_band(float* DATA, const float* TIME, std::int32_t NDATA, bool* MASK, float* WORK, float FREQ, float TREF,
              float FAC, float DF, bool all_whole_times, BandFit& out) {
    fit_correlate(DATA, TIME, NDATA, MASK, WORK, FREQ, TREF, FAC, all_whole_times, out);
    fit_results(DF, out);
}

}  // namespace zab4
