// zabcsv run: the main job in one command. The CSV files are imported into a
// directory, the zab4 of this installation (and, for a reconstruction grid,
// its zab2) runs there with its console trace in a log, the results are
// exported as CSV and JSON, every station gets its picture, and a short
// summary ends the standard output. The directory is built beside its place
// and moved there only when everything is done, so that a failure or a stop
// signal leaves it as an earlier run left it.
#pragma once

#include <optional>
#include <string>

#include "zabcsv/import.h"

namespace zabcsv {

// The time grid of zab2's reconstruction.
struct Grid {
    int first = 0, last = 0, step = 1;
};

struct RunOptions {
    std::string dir = "zab-run";
    // Replace a directory that an earlier `zabcsv run` made (and only such).
    bool force = false;
    // Everything the import takes (its level of significance, --alpha,
    // that of the tables and the summary too); its directory is the run's own.
    ImportOptions import;
    // With a grid, zab2 reconstructs every analysed station on it.
    std::optional<Grid> zab2_grid;
};

// The file that marks a directory as one that `zabcsv run` made.
inline constexpr const char* kRunMarker = ".zabcsv-run";

// Runs the whole job. Exit status: 0 every station analysed, 3 some refused
// by zab4 (the others complete), 1 DIR exists and is not empty (nothing
// changed), 2 bad input or a step that failed (nothing changed), 128 + the
// signal for a stop signal (nothing changed). Bad input throws InputError.
// For the tests, ZABCSV_RUN_PAUSE=zab4|export|move makes the run wait for a
// stop signal before that step.
int run_run(const RunOptions& o);

}  // namespace zabcsv
