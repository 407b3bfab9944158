/*
 * Settles the command line first, then runs the station program through the records library, whose
 * result becomes the exit status.
 */
#include "common/program_args.h"
#include "common/records/io.h"
#include "zab2/driver.h"

namespace {

const char* const USAGE =
    "usage: zab2\n"
    "\n"
    "Reconstruction of station series from spectral result files. zab2 takes no\n"
    "arguments: it reads its control file VOLP/ZAB.NL under the current\n"
    "directory and, for every station named there, the spectral result file\n"
    "that zab4 wrote, and writes one .ZAB file per station with the series, its\n"
    "integral and derivative on the control file's time grid. Every step is\n"
    "traced on the console; when an output file exists, it asks for a new\n"
    "name. ZAB_THREADS sets the number of threads (the output is the same).\n"
    "\n"
    "  zab2 --help      this text\n"
    "  zab2 --version   the version\n";

}  // namespace

int main(int argc, char** argv) {
    // The test asks whether a status is present, not its value, so a status of 0 also returns
    // here, before zab2_main reads the control file.
    if (const auto status = zab::program_arguments("zab2", USAGE, argc, argv)) return *status;
    return rec::run_program(zab2::zab2_main);
}
