// What zabplot takes from a spectral result file: the station and series
// labels of the header, the mean, one row per band and the reconstruction
// table that follows the bands.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/records/io.h"

namespace zabplot {

// A number read from a field. A field that the writer filled because the value
// did not fit ('*'), was infinite ('+' or '-') or not a number ('?') is kept
// as that character; 'x' marks a field that is not a number at all, in the
// columns that are only drawn (never in those that decide what the file is).
struct Num {
    float v = 0.0f;
    char fill = 0;  // 0: v holds the value read
    bool ok() const { return fill == 0; }
    bool filled() const { return fill == '*' || fill == '+' || fill == '-' || fill == '?'; }
};

struct Band {
    std::int32_t J = 0;  // position in the file, from 1
    Num FREQ, PER, RSQ, AMP, PHA, FRATIO;
};

struct Row {
    Num T, ZAB, INTEG, DERIV;
};

struct Spectral {
    bool old_layout = false;
    std::int32_t IDNUM = 0;
    char IDNUM_fill = 0;  // as Num::fill
    rec::Text<18> IDNAME;
    Num ALAT, ALON, ELEV;
    rec::Text<5> MONLAB;  // month or sub-series code and two blanks
    rec::Text<4> VARNAM;
    rec::Text<8> VTIME, VUNITS;
    rec::Text<12> FILDAT;  // the data file named in the time-units record (current layout only)
    std::int32_t NFIRST = 0, NLAST = 0;
    Num NGOOD, NMISS;
    float TREF = 0.0f;
    std::int32_t NFREQ = 0;
    float AVG = 0.0f, SD = 0.0f;
    std::vector<Band> bands;  // the band rows present, at most NFREQ
    bool has_table = false;   // the reconstruction table's header is there
    std::vector<Row> rows;
};

// Capacity of the band table, as in ZAB2.
constexpr std::int32_t MAXFRQ = 1200;

// Reads the spectral result file connected (as an existing file) to both
// LUNTXT and LUNNUM; each record is read once as text on LUNTXT and once with
// its number template on LUNNUM. The fields that ZAB2 reads are read under
// ZAB2's templates, so a file that it cannot read stops here with the same
// run-time report (rec::Stop). Fields the writer filled are kept as fills.
void RDPLOT(int LUNTXT, int LUNNUM, Spectral& S);

// The fill character of a field's text, 0 when it is not a filled field.
char fill_of(std::string_view field);

}  // namespace zabplot
