// Shared by the tests of the band statistics (export and picture): a small
// station with gaps, written as a CSV, imported and analysed by zab4, with
// one band of each kind: a real cycle, a weak one, one that zab4 cannot
// resolve on yearly times, an aliased one and one longer than the record
// that picks up the series' trend.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support.h"

namespace bfx {

// The bands of the control file, in cycles per year.
inline const std::vector<double> kFreq = {0.1, 0.05, 0.5, 0.6, 0.02};
constexpr int kFirst = 1961, kLast = 1990;
inline bool absent(int year) { return year == 1965 || year == 1972 || year == 1980; }
constexpr int kMissing = 1984;  // its January is NA

// The January value of a year as the CSV writes it (one decimal): a
// ten-year cycle, a fifty-year one (a trend over the thirty years) and a
// wobble.
inline std::string january(int year) {
    const double t = year - kFirst;
    const double v = 10.0 + 3.0 * std::cos(2.0 * std::numbers::pi * 0.1 * t - 0.7) +
                     3.0 * std::cos(2.0 * std::numbers::pi * 0.02 * t) + 0.6 * std::sin(year * 7.3);
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", v);
    return b;
}

// The present values (t, y) as zab4 reads them: the decimal text rounded to
// single precision.
struct Point {
    double t, y;
};
inline std::vector<Point> present() {
    std::vector<Point> p;
    for (int y = kFirst; y <= kLast; ++y)
        if (!absent(y) && y != kMissing) p.push_back({double(y), double(std::stof(january(y)))});
    return p;
}

// Writes the CSV and the station file into DIR, imports them into DIR/run
// and runs zab4 there: DIR/run/T4242.DFT. Returns the import's error output.
inline std::string analyse(const ts::TempDir& dir, const std::string& import_options = "") {
    std::string csv = "year,jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec\n";
    for (int y = kFirst; y <= kLast; ++y) {
        if (absent(y)) continue;
        csv += std::to_string(y);
        csv += ',';
        csv += y == kMissing ? std::string("NA") : january(y);
        for (int m = 1; m < 12; ++m) csv += ",5.0";
        csv += "\n";
    }
    dir.write("gappy.csv", csv);
    dir.write("stations.csv", "station,name,lat,lon,elev,file\n4242,GAPPY,50.0,10.0,100,gappy.csv\n");
    std::string freq;
    for (double f : kFreq) {
        if (!freq.empty()) freq += ',';
        freq += std::to_string(f);
    }
    const ts::RunResult imp =
        ts::run("/bin/sh", dir.path(),
                std::string("exec '") + ZABCSV_BIN + "' import -o run --stations stations.csv --freq " + freq + " " +
                    import_options + " gappy.csv\n");
    EXPECT_EQ(imp.status, 0) << imp.err;
    EXPECT_EQ(ts::run(ZAB4_BIN, dir.path() / "run").status, 0);
    return imp.err;
}

}  // namespace bfx
