// The observed values behind a spectral result file: the analysed month of
// every year of the data file that the file's header names, read the way
// zab4 read them, for the companion tools (the band statistics of the
// export, the dots of the picture).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/dft_read.h"
#include "common/fstat.h"

namespace zab {

struct Observed {
    bool shown = false;      // the values below were read and agree with the header's counts
    std::string why;         // when not shown and a data file is named: the reason
    std::string source;      // the data file name as the header gives it, trimmed
    std::int32_t month = 0;  // the month read (1-12)
    // The present values as zab4 analysed them (factor, missing codes and
    // power transform applied), at their years, in the file's order.
    std::vector<fstat::Point> points;
    // zab4's EXPON, when its control file was read and belongs to this run.
    std::optional<float> EXPON;

    // A value of `points` (or a sum of the bands) on the scale of the ZAB
    // column: brought back with 1/EXPON, the reciprocal rounded to float
    // once, when the power transform was on.
    double on_zab_scale(double y) const;
};

// Reads the observed values for S, whose result file lies in the host
// directory `dir` (empty: the working directory). That directory stands for
// the drive root of the zab4 run that wrote the file, and zab4's control
// file VOLP/ZAB4.NL and the data file are looked up under it as zab4 looks
// them up. The control file gives the variable (its missing rule), the month
// span, the scale factor and the power exponent; it must name the data file
// and announce the file's band count, else it is not taken as the control
// file of that run.
//
// A value is missing by the variable's rule, otherwise the factor times the
// value, raised to EXPON when the transform is on; one that is then above
// XMISS (a negative value under the transform) is not present. The year
// window is the header's; the counts of present and missing years must be
// the header's, else the data file has changed since and no value is given.
// Never stops the run: a file that cannot be read gives `why` with the
// record facility's report.
Observed read_observed(const Dft& S, const std::string& dir);

}  // namespace zab
