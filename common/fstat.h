// The statistics of the bands of a station, as the companion tools compute
// them from a spectral result file and the station's data: the F(2, m) tail
// of a band's F-ratio and the Benjamini-Hochberg q-values over a station's
// bands, the notes on bands that cannot mean what they seem and the one rule
// that calls a band significant, the band's own least-squares model with the
// standard errors and intervals of its amplitude and phase, and the
// false-alarm probability of a band found by a search over frequencies.
// Numbers in, numbers out: nothing here reads, writes or reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zab::fstat {

// ---- The F(2, m) tail ------------------------------------------------------

// P(F > f) for F with 2 and m degrees of freedom: exactly (1 + 2f/m)^(-m/2).
// nullopt when m is not positive or f is negative or not a number; 0 for an
// infinite f.
std::optional<double> p_value_f2(double f, double m);

// The point x with P(F > x) = alpha for F with 2 and m degrees of freedom:
// x = (m/2)(alpha^(-2/m) - 1). nullopt when m is not positive or alpha is
// outside (0, 1).
std::optional<double> f2_point(double m, double alpha);

// The F-ratio of a fit of two regressors with R-square rsq and m residual
// degrees of freedom: (rsq/2)/((1-rsq)/m). nullopt when rsq is outside
// [0, 1) or m is not positive.
std::optional<double> f_from_rsq(double rsq, double m);

// The R-square at which such a fit reaches the F-ratio f: 2f/(m + 2f).
// nullopt when f is negative or not a number, or m is not positive.
std::optional<double> rsq_from_f(double f, double m);

// Benjamini-Hochberg q-values of p, in the order of p: q(i) is the smallest
// over the ranks k >= rank(i) of p(k)*n/k (never above 1, since the largest p
// keeps its own value). Entries without a p-value get none and do not count
// in n.
std::vector<std::optional<double>> bh_q_values(const std::vector<std::optional<double>>& p);

// ---- Notes and the significance rule ---------------------------------------

// What makes a band unfit to be read as a cycle of the series.
struct Notes {
    // The frequency is above 0.5 cycles per time step: the band is an alias
    // of a slower one.
    bool aliased = false;
    // The period 1/frequency is longer than the analysed span: the band acts
    // as a trend.
    bool longer_than_record = false;
    // The analysis set the band to zero (R-square and amplitude both zero).
    bool unresolved = false;

    bool any() const { return aliased || longer_than_record || unresolved; }
    // The names of the notes that hold, in the order above.
    std::vector<std::string_view> names() const;
    // Those names joined by ';' ("" for none).
    std::string text() const;
};

// The notes of a band of frequency `freq` (cycles per time step) of a
// station analysed from first_year to last_year (span last_year - first_year
// + 1), with the R-square and amplitude that the result file gives it. A
// frequency of zero has an unbounded period; one that is not a number gets
// no note from it.
Notes band_notes(double freq, int first_year, int last_year, double rsq, double amplitude);

// The level below which a q-value is significant unless asked otherwise.
constexpr double kAlpha = 0.05;

// The one significance rule of a band: its q-value is below alpha and it has
// no note.
bool significant(double q, const Notes& notes, double alpha = kAlpha);

// ---- The band's own model --------------------------------------------------

// A present value y at time t.
struct Point {
    double t = 0.0;
    double y = 0.0;
};

// The least-squares fit of y = M + a cos(2 pi f (t - T)) + b sin(2 pi f (t - T)).
struct BandFit {
    std::size_t n = 0;          // present values fitted
    double mesor = 0.0;         // M, the fitted level
    double a = 0.0, b = 0.0;    // the cosine and sine coefficients
    double amplitude = 0.0;     // sqrt(a^2 + b^2)
    double phase = 0.0;         // atan2(-b, a) / 2 pi, in cycles, in (-0.5, 0.5]
    double s2 = 0.0;            // RSS / (n - 3)
    double cov[3][3] = {};      // s^2 (X'X)^-1 of (M, a, b)
    // Delta-method standard errors of the amplitude and of the phase (in
    // cycles); none when the amplitude is zero, where neither is defined.
    std::optional<double> amplitude_se;
    std::optional<double> phase_se;
};

// Fits the band of frequency `freq` with fiducial point `T` to the present
// values, in double. nullopt with fewer than four values (no residual degree
// of freedom left), when a time, value, the frequency or T is not finite, or
// when the three regressors are linearly dependent over the given times (a
// frequency that the times cannot resolve).
std::optional<BandFit> fit_band(std::span<const Point> present, double freq, double T);

// The fits of many bands to the same present values (a station's): what
// depends only on the values is worked out once, and the room of the fits is
// kept between them. Each fit gives what fit_band gives to about 1e-14
// relative (its cosines and sines may come from a rotation, below). One
// fitter serves one thread; the values must outlive it.
class BandFitter {
public:
    explicit BandFitter(std::span<const Point> present);
    std::optional<BandFit> fit(double freq, double T);

private:
    std::span<const Point> present_;
    bool usable_ = false;  // at least four values, all finite
    double ymean_ = 0.0;
    // Times that lie a whole number 1..kRotate of steps after an earlier
    // one: the step from that one (0 for a time whose cosine and sine are
    // evaluated directly).
    static constexpr int kRotate = 16;
    std::vector<std::uint8_t> step_;
    std::vector<double> yc_;            // the values less their mean
    std::vector<double> c_, s_, q1_;    // room of one fit
};

// The quantile of Student's t distribution with df degrees of freedom at
// probability p. nullopt when df is not a positive finite number or p is
// outside (0, 1).
std::optional<double> t_quantile(double p, double df);

struct Interval {
    double lo = 0.0;
    double hi = 0.0;
};

// The 95 % interval centre -/+ t(0.975, n - 3) * se of a value from a band
// fitted to n present values (not wrapped, for a phase). nullopt when n < 4
// or se is negative or not a number.
std::optional<Interval> interval95(double centre, double se, std::size_t n);

// The point t(0.975, n - 3) of those intervals (nullopt when n < 4), and the
// interval with it: for the bands of a station, which share n.
std::optional<double> t975(std::size_t n);
std::optional<Interval> interval95_with(double centre, double se, std::optional<double> t);

// ---- The false-alarm probability of a search -------------------------------

// The population variance of the times of the present values.
double variance_of_times(std::span<const Point> present);

// The probability that the highest peak of a search over frequencies from 0
// to f_max reaches the R-square z by chance, by Baluev's (2008) approximation
// for the floating-mean normalisation, with N present values whose times
// have population variance var_t:
//   p = (1 - z)^((N-3)/2),  W = f_max sqrt(4 pi var_t),
//   gamma = sqrt(2/(N-1)) Gamma((N-1)/2) / Gamma((N-2)/2),
//   tau = gamma W (1 - z)^((N-4)/2) sqrt((N-1) z / 2),
//   fap = 1 - (1 - p) e^-tau, clamped to [0, 1].
// nullopt when N < 4, z is outside [0, 1], or f_max or var_t is negative or
// not finite.
std::optional<double> false_alarm(double z, std::size_t N, double f_max, double var_t);

// The same for many R-squares of one search: what depends on N, f_max and
// var_t (the Gamma ratio, W) is worked out once.
class FalseAlarm {
public:
    FalseAlarm(std::size_t N, double f_max, double var_t);
    std::optional<double> operator()(double z) const;

private:
    bool usable_ = false;
    double n_ = 0.0;
    double gW_ = 0.0;  // gamma W
};

}  // namespace zab::fstat
