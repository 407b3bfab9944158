// zabcsv export: the tables of spectral result files (.DFT) and of zab2's
// output files (.ZAB) as tidy CSV or JSON, with the statistics of each band
// (p- and q-values, notes, significance, the band's own model and the
// false-alarm probability of a search) and the rows marked where they
// extrapolate.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/dft_read.h"
#include "common/observed.h"

namespace zabcsv {

enum class Table { bands, rows };

struct ExportOptions {
    bool json = false;
    std::optional<Table> table;        // default: bands for a .DFT, rows for a .ZAB
    std::optional<std::string> out;    // "-": standard output
    double alpha = 0.05;               // the level of the q-values of the significance rule
    bool force = false;                // replace the files of these names
    std::vector<std::string> inputs;
};

int run_export(const ExportOptions& o);

// One output of an export: a table of every input (by default the input's
// own: bands of a .DFT, rows of a .ZAB) as CSV or JSON, into the file `out`
// ("-": standard output), or beside each input when `out` is unset.
struct ExportOutput {
    std::optional<Table> table;
    bool json = false;
    std::optional<std::string> out;
    // Whether a file of the name this output writes is replaced (whole, in
    // one step), else refused with status 1.
    bool replace = false;
    // Where the pieces of a combined file are also kept, as written (for a
    // caller that reads the table again): none when unset.
    std::vector<std::string>* keep = nullptr;
};

// Work a caller adds for each spectral result file that the export reads:
// called with the input's place in `inputs`, the file as read and the
// observed values of its station, on the threads (several files at once),
// once the file's tables are composed. What it throws ends the export and
// is raised again by export_all.
using EachResult = std::function<void(std::size_t input, const zab::Dft&, const zab::Observed&)>;

// Several outputs of the same inputs, each input read once, the bands
// called significant at `alpha`: run_export is export_all with one output.
// The exit status is that of run_export.
int export_all(const std::vector<std::string>& inputs, const std::vector<ExportOutput>& outs, double alpha,
               const EachResult& each_result = nullptr);

}  // namespace zabcsv
