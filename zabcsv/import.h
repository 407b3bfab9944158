// zabcsv import: CSV monthly series in, the programs' input files out (one
// data file per station, the station header file, and the control files of
// zab4 and zab2), then every file read back under the programs' templates.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zabcsv/model.h"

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
    double alpha = 0.05;                  // the level of significance, for a summary of the results
    std::vector<std::string> inputs;
    Aggregate aggregate = Aggregate::none;  // daily dates made into months
    int min_days = 0;                       // present days a month needs; 0: the default of `aggregate`
    bool force = false;                     // replace the files of the import's own names
    // Called with the name of each file just before it is created (for the
    // tests: another process or a stop signal at that moment); the command
    // line leaves it unset.
    std::function<void(const std::string&)> before_create;
};

// Runs the import; returns the exit status (0 done, 1 a file existed, at the
// check before writing or when it is created). Bad input throws InputError
// (status 2). A run that does not end with 0, or that a stop signal ends,
// leaves nothing of what it created (files and folders) and removes nothing
// else. With `force` the files of the names it writes are replaced: every
// file is written and read back under a temporary name first, and all take
// their names at the end, so that until then the old ones are as they were.
int run_import(const ImportOptions& o);

}  // namespace zabcsv
