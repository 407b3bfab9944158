// zabcsv export: the tables of spectral result files (.DFT) and of zab2's
// output files (.ZAB) as tidy CSV or JSON, with the p-value of each band's
// F-ratio and the Benjamini-Hochberg q-values over a station's bands.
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
    std::vector<std::string> inputs;
};

int run_export(const ExportOptions& o);

}  // namespace zabcsv
