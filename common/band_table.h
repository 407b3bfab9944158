// The statistics of a station's band table, as both companion tools give
// them: from a spectral result file and the observed values behind it, per
// band the p-value of its F-ratio, the Benjamini-Hochberg q-value over the
// station's bands, the notes, the one significance rule, the band's own
// least-squares model (its level, the standard errors and 95 % intervals of
// amplitude and phase) and the false-alarm probability of a search up to the
// station's largest band frequency. Computes, never reports.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/dft_read.h"
#include "common/fstat.h"
#include "common/observed.h"
#include "common/threads.h"

namespace zab {

struct BandStats {
    std::optional<double> p, q;
    // The F-ratio field held asterisks and its R-square gives a ratio below
    // the largest the field shows: p is that of the field's largest ratio,
    // an upper bound of the true one.
    bool p_is_bound = false;
    fstat::Notes notes;
    bool significant = false;  // q below alpha and no note
    // With the observed values: the band's own fit, and from it the
    // intervals around the file's amplitude and phase and the false-alarm
    // probability of the file's R-square.
    std::optional<fstat::BandFit> fit;
    std::optional<fstat::Interval> amplitude_ci, phase_ci;
    std::optional<double> fap;
};

struct BandTable {
    double alpha = fstat::kAlpha;
    std::optional<double> m;  // the residual degrees of freedom n - 3 of every band's F-ratio
    std::vector<BandStats> bands;  // in the file's order
    std::size_t tested = 0;        // bands with a q-value: the N of the rule
    // Whether the model columns could be computed, and why not when they
    // could not.
    bool modelled = false;
    std::string why_not_modelled;
    double f_max = 0.0;  // the station's largest band frequency
};

// The largest value that the F-ratio field of a band row can show.
double largest_fratio();

// The table of S with the observed values O (as read_observed gives them).
// Touches nothing shared: any thread may make the tables of its stations.
BandTable band_table(const Dft& S, const Observed& O, double alpha = fstat::kAlpha);

// What the table of one station is made from; both must outlive the call.
struct StationBands {
    const Dft* dft = nullptr;
    const Observed* observed = nullptr;
};

// The tables of many stations, in their order, each as band_table gives it:
// made on the run's threads (several stations at once; on the caller alone
// with none, with one thread or for little work), the same at every thread
// count.
std::vector<BandTable> band_tables(std::span<const StationBands> stations, double alpha = fstat::kAlpha,
                                   Threads* threads = nullptr);

}  // namespace zab
