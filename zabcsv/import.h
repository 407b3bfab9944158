// zabcsv import: CSV monthly series in, the programs' input files out (one
// data file per station, the station header file, and the control files of
// zab4 and zab2), then every file read back under the programs' templates.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zabcsv {

struct ImportOptions {
    std::string dir = ".";
    int ivar = 1;
    std::optional<std::string> stations;  // metadata CSV
    std::vector<std::string> na;
    bool detrend = false;
    int month = 1;
    std::vector<double> freq;             // from --freq, or 1/P of --periods
    std::optional<int> grid_first, grid_last, grid_step;
    int iphase = 0;
    double tref = 0.0;
    double expon = 0.0;
    std::string units;                    // VUNITS, blank by default
    std::vector<std::string> inputs;
};

// Runs the import; returns the exit status (0 done, 1 a file existed). Bad
// input throws InputError (status 2); nothing is written then.
int run_import(const ImportOptions& o);

}  // namespace zabcsv
