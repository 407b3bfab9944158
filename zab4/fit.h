// The harmonic fit at one frequency: regressors, three correlations,
// coefficients, amplitude, phase, R-square and F-ratio. No I/O except the
// error stops of the correlations (fewer than two present values): the
// diagnostics of the mathematical functions come back as notes
// (common/mathfn.h) for the caller to write.
#pragma once

#include <cstdint>
#include <vector>

#include "common/mathfn.h"

namespace zab4 {

// A cosine, sine or data spread, or a determinant, not above this cannot
// carry a band.
constexpr float SDMIN = 1.0E-5f;

// What the fit at one frequency yields (the values shown on the console line
// of the frequency and in its table row).
struct BandFit {
    float AVG[3];   // means of the data, the cosine and the sine
    float SD[3];    // standard deviations of the data, the cosine and the sine
    float C[3];     // correlations data-cosine, data-sine, cosine-sine
    float PERR[3];  // probable errors of C (not reported)
    std::int32_t NPAIR;  // pairs of the last correlation (cosine-sine)
    float DEN, CAPA, CAPB;
    float RSQ, AMP, PHA, FRATIO;
    // The phase written in the band's row and used by the reconstructions:
    // PHA counted from TREF rather than from TREF - FAC (see fiducial_phase).
    float PHAREF;
    bool resolved;  // false: the band cannot be resolved; RSQ, AMP, PHA, PHAREF and FRATIO are 0
};

// The fit's angle counts its phase PHA from TREF - FAC; the model of the
// result file, and both reconstructions, count it from TREF. This is that
// phase: PHA + FREQ*FAC formed in double from the floats, reduced into
// (-0.5, 0.5] as x - floor(x + 0.5) with -0.5 taken as 0.5, rounded once to
// float (a result that rounds to -0.5 is 0.5 too). With FAC 0 it is PHA
// itself, bit for bit.
float fiducial_phase(float PHA, float FREQ, float FAC);

// Whether the time of every flagged value is a whole number (computed once
// per station from the mask of the present values; the years of the program
// always are).
bool all_whole(const float* TIME, const bool* MASK, std::int32_t NDATA);

// The fit at one frequency, in two halves so that a caller can write the
// warning of an unresolved band after the correlations and before anything
// that the coefficients' arc tangent may write; fit_band is the two in a row.
//
// fit_correlate: WORK(1..NDATA) = cos(ARG), WORK(NDATA+1..2*NDATA) = sin(ARG)
// with ARG = ((TIME - TREF) + FAC) * FREQ * TWOPI rounded to float for every
// value, present or missing; then GETCOR(DATA, cosines), GETCOR(DATA, sines),
// GETCOR(cosines, sines) with MASK as both masks, giving AVG, SD, C, PERR and
// NPAIR; then DEN = 1 - C(3)**2. DATA and WORK are jointly marked in place as
// GETCOR does (a position missing in DATA gets the missing marker in the
// cosines and sines; a value of exactly XMISS becomes the missing marker in
// DATA), and MASK ends as the mask of the values present in all three. So
// AVG[0] and SD[0] are the data's mean and spread over those values, and they
// are what the program holds in AVG(1) and SD(1) after the band.
// `resolved` is set false when 2*FREQ is a whole number and all_whole_times
// is true (the cosine and sine are constant or collinear over whole times),
// or SD[1] or SD[2] is not above SDMIN, or DEN is not above SDMIN (NaN counts
// as not above). CAPA, CAPB, RSQ, AMP, PHA and FRATIO are not set here.
// The correlations' sums are formed in two passes over the values rather
// than the thirty of the three calls, with every result bit for bit the same.
// The diagnostics of the cosines and sines are noted in `notes`.
void fit_correlate(float* DATA, const float* TIME, std::int32_t NDATA, bool* MASK, float* WORK, float FREQ,
                   float TREF, float FAC, bool all_whole_times, BandFit& out, zab::MathNotes& notes);
// The same by the literal sequence of the three GETCOR calls (the reference
// that fit_correlate is compared with).
void fit_correlate_plain(float* DATA, const float* TIME, std::int32_t NDATA, bool* MASK, float* WORK, float FREQ,
                         float TREF, float FAC, bool all_whole_times, BandFit& out, zab::MathNotes& notes);

// fit_results: CAPA, CAPB, RSQ, AMP = sqrt(CAPA**2 + CAPB**2), PHA =
// atan2(CAPB, CAPA) / TWOPI in (-0.5, 0.5] (a zero CAPB of either sign with
// a negative CAPA gives 0.5) and FRATIO = RSQ * DF / ((1 - RSQ) * 2), from
// the correlations in `out`. DF is NGOOD - 3 as a real. An unresolved band
// has every value computed as for any other band (CAPA and CAPB stay as
// computed, possibly not finite) and then RSQ, AMP, PHA and FRATIO set to 0.
// PHAREF is fiducial_phase(PHA, FREQ, FAC), 0 for an unresolved band.
// The diagnostics of the square root and the angle are noted in `notes`.
void fit_results(float DF, float FREQ, float FAC, BandFit& out, zab::MathNotes& notes);

// fit_correlate then fit_results.
void fit_band(float* DATA, const float* TIME, std::int32_t NDATA, bool* MASK, float* WORK, float FREQ, float TREF,
              float FAC, float DF, bool all_whole_times, BandFit& out, zab::MathNotes& notes);

// ---- Many frequencies at once ----
// Once a station's series is marked (a value at or above XMISS is missing),
// the fit at a frequency depends only on the present values, their times and
// the frequency. fit_correlate_block fits BLOCK frequencies side by side: each
// frequency's sums are still accumulated alone, in the order of the values,
// from the same terms, so every result equals fit_correlate's bit for bit. It
// writes nothing anywhere and leaves DATA, MASK and WORK alone; the threads
// of the analysis run it in parallel.
constexpr int BLOCK = 8;

// What the fit takes from a station's series whatever the frequency.
struct FitSeries {
    std::int32_t n = 0;         // present values
    std::vector<double> x;      // ((TIME - TREF) + FAC) of the present values
    std::vector<double> dev;    // DATA minus its mean, of the present values
    float avgd = 0.0f;          // mean of the present values
    float vd = 0.0f;            // sum of the squares of dev, in order
    double xmax = 0.0;          // largest |(TIME - TREF) + FAC| of all values
    bool usable = false;        // no NaN among the data or times, two values present
    // Fewer than 2**24 present values, each of them and their mean zero or
    // of magnitude from 2**-41 to 2**99: every deviation is then a multiple
    // of 2**-64 of magnitude at most 2**100 (see lanes::product_pass).
    bool regular = false;
};

// Fills `s` from the series (DATA as it is or already marked).
void prepare_series(const float* DATA, const float* TIME, std::int32_t NDATA, float TREF, float FAC, FitSeries& s);

// Whether fit_correlate_block gives this band: the series is usable and no
// angle of the frequency is so large (or not finite) that its cosine or sine
// writes a diagnostic.
bool band_is_fast(const FitSeries& s, float FREQ);

// The bands of FREQ(1..count), count <= BLOCK, each as fit_correlate gives it
// (AVG, SD, C, PERR, NPAIR, DEN, resolved), for bands that band_is_fast.
void fit_correlate_block(const FitSeries& s, const float* FREQ, int count, bool all_whole_times, BandFit* out);

}  // namespace zab4
