// What zabplot takes from a spectral result file: the station and series
// labels of the header, the mean, one row per band and the reconstruction
// table that follows the bands; read by the shared reader of common.
#pragma once

#include <string_view>

#include "common/dft_read.h"

namespace zabplot {

using Num = zab::Num;
using Band = zab::DftBand;
using Row = zab::TableRow;
using Spectral = zab::Dft;
using zab::fill_of;
using zab::MAXFRQ;

// Reads the spectral result file connected (as an existing file) to both
// LUNTXT and LUNNUM; each record is read once as text on LUNTXT and once with
// its number template on LUNNUM. The fields that ZAB2 reads are read under
// ZAB2's templates, so a file that it cannot read stops here with the same
// run-time report (rec::Stop). Fields the writer filled are kept as fills.
// A band count that no table holds ends the reading before the bands and is
// returned for the caller to word.
zab::BandCount RDPLOT(int LUNTXT, int LUNNUM, Spectral& S);

}  // namespace zabplot
