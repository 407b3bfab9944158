// The picture of one spectral result file: a self-contained SVG document with
// a title, the bands (R-square against period) and the series with its
// model; and the picture of a zab2 output file.
#pragma once

#include <string>
#include <vector>

#include "common/dft_read.h"
#include "common/observed.h"
#include "zabplot/spectral.h"

namespace zabplot {

// Round tick values for a linear axis covering LO..HI: the axis runs from
// `first` to `last` in steps of `step`; `decimals` digits after the point
// show every tick exactly.
struct Ticks {
    double first = 0.0, last = 1.0, step = 0.5;
    int decimals = 1;
};
Ticks nice_ticks(double LO, double HI, int TARGET);

// Tick values of a logarithmic axis covering LO..HI (both positive): 1-2-5
// steps over up to three decades, powers of ten beyond. The axis runs from
// the first to the last value returned.
std::vector<double> log_ticks(double LO, double HI);

// The tick text of V with DECIMALS digits after the point (no minus zero).
std::string tick_text(double V, int DECIMALS);

// How a spectral result file is drawn.
struct DrawOptions {
    double alpha = 0.05;    // the level of the q-values of the significance rule
    bool reference = true;  // the dashed single-test line of F(2, m) at alpha
};

// The SVG document of a spectral result file, lines separated by '\n', none
// longer than 1000 characters; every byte is printable ASCII. Panel (a)
// marks the bands of the one significance rule; panel (b) shows the mean
// plus the significant bands. O, when shown, adds the observed values; its
// reason, when not, is a note.
std::string draw_svg(const Spectral& S, const zab::Observed& O = {}, const DrawOptions& opt = {});

// The SVG document of a zab2 output file: its value, integral and
// derivative against time, with the station block, the same way.
std::string draw_zab_svg(const zab::Zab& Z);

}  // namespace zabplot
