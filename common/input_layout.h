// The records of the programs' input files, defined once: the station header
// line and the two layouts of the monthly data record, with the rule by
// which each variable marks a value missing (the control files' lines are
// in control_layout.h).
// The programs read with these templates; zabcsv writes and reads back with
// the same ones, so a file it produces is read as it was meant.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/dft_layout.h"
#include "common/records/format.h"

namespace zab {

// Capacities of a run: the control file's station list, its frequency list
// (and so a spectral result file's band table), and the kept years of one
// station's series.
constexpr std::int32_t MAXSTA = 350;
constexpr std::int32_t MAXFRQ = 1200;
constexpr std::int32_t NMAX = 12000;

// File number of a program's control file; the stations' files follow it.
constexpr int LUNNL = 11;

// Station header line: number, first and last year, latitude, longitude,
// elevation and name.
inline const rec::Format& FMT_STATION_HEADER = layout::STATION_HEADER;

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

// A value of a series above XMISS is missing; the data reader stores a
// missing value as the marker XMISS + XMISS/1000, formed in double and
// rounded once to single precision.
constexpr float XMISS = 99999.0f;
constexpr float missing_marker(float xmiss) {
    return static_cast<float>(static_cast<double>(xmiss) + static_cast<double>(xmiss) / 1000.0);
}

// A series is analysed only when its standard deviation SD over its NGOOD
// present values is above 1.0E-5 and above NGOOD * 2**-24 * |AVG| (AVG their
// mean; formed in double): the most that the rounding of single-precision
// sums of NGOOD values around AVG can make of a constant series. A spread
// within that bound is noise of the sums, and so are its bands.
inline bool variance_too_small(float SD, float AVG, std::int32_t NGOOD) {
    constexpr float VARMIN = 1.0e-5f;
    const double rounding = static_cast<double>(NGOOD) * 0x1p-24 * std::fabs(static_cast<double>(AVG));
    return !(SD > VARMIN) || !(static_cast<double>(SD) > rounding);
}

// The data reader's power transform: applied to a present value when the
// exponent is above 0.001.
inline bool power_transform_on(float EXPON) { return EXPON > 0.001f; }
// The exponent that undoes it: 1/EXPON rounded once to single precision, or
// 1 when the transform is off.
inline float inverse_exponent(float EXPON) {
    return power_transform_on(EXPON) ? static_cast<float>(1.0 / static_cast<double>(EXPON)) : 1.0f;
}

}  // namespace zab
