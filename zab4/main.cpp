/*
 * Settles the command line first and starts the harmonic analysis only if that gave no exit
 * status.
 */
#include "common/program_args.h"
#include "common/records/io.h"
#include "zab4/driver.h"

namespace {

const char* const USAGE =
    "usage: zab4\n"
    "\n"
    "Harmonic analysis of station series. zab4 takes no arguments: it reads its\n"
    "control file VOLP/ZAB4.NL under the current directory, the station header\n"
    "file and one monthly data file per station named there, and writes one\n"
    "spectral result file <letter><station number>.DFT per station. Every step\n"
    "is traced on the console; when an output file exists, it asks for a new\n"
    "name. ZAB_THREADS sets the number of threads (the output is the same).\n"
    "\n"
    "  zab4 --help      this text\n"
    "  zab4 --version   the version\n";

}  // namespace

int main(int argc, char** argv) {
    // The test is on whether a status is present, not on its value, so a status of 0 also ends the
    // process here, before the control file is read.
    if (const auto status = zab::program_arguments("zab4", USAGE, argc, argv)) return *status;
    return rec::run_program(zab4::zab4_main);
}
