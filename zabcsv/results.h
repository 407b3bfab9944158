// What the export takes from a spectral result file (.DFT) or a zab2 output
// file (.ZAB): the station block, the band rows and the reconstruction rows,
// with every field that the writer filled (asterisks for a value too large,
// '+' or '-' for an infinite one, '?' for one not a number) kept as its fill.
#pragma once

#include <cstdint>
#include <string>
#include <optional>
#include <vector>

#include "common/dft_read.h"
#include "common/records/io.h"

namespace zabcsv {

struct XNum {
    double v = 0.0;
    char fill = 0;  // 0: v holds the value read
    bool ok() const { return fill == 0; }
};

struct XStation {
    std::int32_t id = 0;
    char id_fill = 0;
    std::string name, variable, month;
    XNum lat, lon, elev, n_present, n_missing;
    std::int32_t first_year = 0, last_year = 0;
    double fiducial = 0.0, mean = 0.0, sd = 0.0;
    bool has_counts = false;  // a .ZAB holds no counts, variable or month
    bool has_sd = true;
};

struct XBand {
    std::int32_t band = 0;
    int record = 0;  // record number in the file, from 1
    XNum freq, period, rsq, amp, pha, fratio;
};

struct XRow {
    int record = 0;
    XNum time, value, integral, derivative;
};

struct XFile {
    bool zab = false;
    int station_record = 3, counts_record = 4;
    XStation st;
    std::vector<XBand> bands;
    std::vector<XRow> rows;
    zab::Dft dft;  // a .DFT as the shared reader gave it, for the band statistics
};

// A .DFT whose band count no table holds: the record and what is wrong.
struct BadBandCount {
    int record;
    std::string what;
};

// Reads the file at the host path `path`, opened as given, with the programs'
// shared reader. A file that cannot be read ends with the record facility's
// report, as zab2 gives it (rec::Stop); a band count out of range is
// BadBandCount.
XFile read_results(const std::string& path, bool zab);

// The same for a spectral result file held in memory (rec::hold_file), on
// any thread and touching no unit: nullopt when its reading would report a
// fault or stop, for read_results to read it on its units and report.
std::optional<XFile> read_held_results(const rec::FileBytes& held);

}  // namespace zabcsv
