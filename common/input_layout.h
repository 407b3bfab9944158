// The records of the programs' input files, defined once: the lines of the
// control files and the two layouts of the monthly data record, with the
// rule by which each variable marks a value missing. (The station header
// line is also the first record of a spectral result file; its template is
// zab::layout::STATION_HEADER in common/dft_layout.h.)
// The programs read with these templates; zabcsv writes and reads back with
// the same ones, so a file it produces is read as it was meant.
#pragma once

#include <cstdint>

#include "common/records/format.h"

namespace zab {

// Control file lines: a 7-column label that is not read, then the value.
inline const rec::Format FMT_CTL_INT("(7X,I5)");
inline const rec::Format FMT_CTL_REAL("(7X,F6.4)");
inline const rec::Format FMT_CTL_TEXT8("(7X,A8)");
inline const rec::Format FMT_CTL_NAME("(7X,A12)");
inline const rec::Format FMT_CTL_PATH("(7X,A30)");

// Monthly data record: the year and twelve months, as reals with one implied
// decimal, or as integers for event counts (variable 4).
inline const rec::Format FMT_DATA_REAL("(I8,12(F9.1))");
inline const rec::Format FMT_DATA_INT("(I8,12(2X,I7))");
constexpr std::int32_t IVAR_EVENTS = 4;

// The missing-data rule of each variable (1-7), applied to a value as read
// from the data file, before any scaling.
inline bool is_missing_value(std::int32_t IVAR, float v) {
    switch (IVAR) {
        case 1: return v >= 99.0f;                  // TEMP
        case 2: case 3: case 4: return v <= -1.0f;  // PREC, SNOW, EVNT
        case 5: return v >= 9999.9f;                // PRES
        default: return v >= 999999.9f;            // CORN, HONY
    }
}

}  // namespace zab
