// The observed values behind a spectral result file: the analysed month of
// every year of the data file that the file's header names, read the way
// zab4 read them, so that the picture can show them against the fit.
#pragma once

#include <string>
#include <vector>

#include "zabplot/spectral.h"

namespace zabplot {

struct Observed {
    bool shown = false;   // the values below were read and agree with the header's counts
    std::string why;      // when not shown and a data file is named: the reason, for a note
    std::string source;   // the data file name as the header gives it, trimmed
    std::int32_t month = 0;  // the month read (1-12)
    struct Point {
        float year, value;
    };
    std::vector<Point> points;  // present years, on the scale of the ZAB column
};

// Reads the observed values for S. zab4's control file VOLP/ZAB4.NL and the
// data file are looked up under the drive root (the caller sets it to the
// directory of the run that wrote the file) as zab4 looks them up. The control
// file gives the variable (its missing rule), the month span, the scale factor
// and the power exponent; it must name the data file and announce the file's
// band count, else it is not taken as the control file of that run.
//
// A value is shown as zab4 analysed it: missing by the variable's rule,
// otherwise the factor times the value, raised to EXPON when the transform
// is on and brought back with 1/EXPON, as the ZAB column is. The year window
// is the header's; the counts of present and missing years must be the
// header's, else the data file has changed since and nothing is shown.
// LUNCTL and LUNDAT are free units. Never stops the run: a file that cannot
// be read gives `why` with the record facility's report.
Observed read_observed(const Spectral& S, int LUNCTL, int LUNDAT);

}  // namespace zabplot
