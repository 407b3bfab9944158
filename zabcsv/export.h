// zabcsv export: the tables of spectral result files (.DFT) and of zab2's
// output files (.ZAB) as tidy CSV or JSON, with the statistics of each band
// (p- and q-values, notes, significance, the band's own model and the
// false-alarm probability of a search) and the rows marked where they
// extrapolate.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zabcsv {

enum class Table { bands, rows };

struct ExportOptions {
    bool json = false;
    std::optional<Table> table;        // default: bands for a .DFT, rows for a .ZAB
    std::optional<std::string> out;    // "-": standard output
    double alpha = 0.05;               // the level of the q-values of the significance rule
    std::vector<std::string> inputs;
};

int run_export(const ExportOptions& o);

}  // namespace zabcsv
