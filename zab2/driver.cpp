// The main line of ZAB2: run date, control file, and the station loop. Every
// station gets a new output file (the name is generated; when it cannot be
// created the user is asked for another), its run date record, the station
// block read from its spectral result file and the reconstruction table.
#include <string>

#include "common/dft_layout.h"
#include "common/names.h"
#include "common/pipeline.h"
#include "common/records/io.h"
#include "zab2/state.h"
#include "zab2/zab2.h"

namespace zab2 {

namespace {
const rec::Format& FMT_FILENAME = zab::layout::OUTPUT_NAME;
const rec::Format& FMT_RUNDATE = zab::layout::RUN_DATE;
const rec::Format& FMT_READING = zab::layout::READING;
const rec::Format FMT_A3("(A3)");
const rec::Format FMT_A8("(A8)");

// The name of the file to create: FILOUT without its blanks, so a short
// typed name is directly followed by its extension.
std::string file_name(const rec::Text<15>& name) {
    std::string s;
    for (char c : name.view())
        if (c != ' ') s += c;
    return s;
}

// Creates the station's output file as LUNOUT under FILOUT, asking for a new
// name as long as the creation fails or a typed stem cannot name a file. A
// refusal ends the run.
void create_output() {
    bool valid = true;  // the generated name always is; a typed one is checked
    for (;;) {
        rec::write(rec::kConsoleOut, FMT_FILENAME, FILOUT);
        if (!valid) {
            rec::list(" ***** ERROR *****  (ZAB):  OUTPUT FILE (", FILOUT, ") IS NOT A VALID NAME.");
        } else {
            if (rec::open_new(LUNOUT, file_name(FILOUT))) return;
            rec::list(" ***** ERROR *****  (ZAB):  OUTPUT FILE (", FILOUT, ") EXISTS.");
        }
        rec::list(" ***** ENTER NEW FILE NAME ?? (Y or N)");
        rec::flush_all();
        rec::read(rec::kConsoleIn, FMT_A3, ANS);
        rec::list(" ANS = ", ANS, "FILENAME=", FILOUT);
        if (ANS.view() != "y  " && ANS.view() != "Y  ") rec::stop_text("END ZAB PROGRAM", 1);
        rec::list(" NEW OUTPUT FILE NAME WITH NO EXTENDER IS:");
        rec::read(rec::kConsoleIn, FMT_A8, NEWNAM);
        valid = zab::valid_stem(NEWNAM.view());
        // The typed name replaces the stem; the extension stays in columns 9-12.
        for (int k = 0; k < 8; ++k) FILOUT.c[k] = NEWNAM.c[k];
    }
}
}  // namespace

void zab2_main() {
    rec::Routine routine("ZAB");
    reset_state();
    zab::Threads threads(zab::threads_wanted());
    zab::GETDATE(RUNDATE);
    read_control();

    ISTA = 0;
    for (;;) {
        ++ISTA;
        rec::Text<12> name;
        const std::int32_t MODE = 2, NUM1 = 0, NUM2 = 0, IEXT = 6;
        zab::MKFNAM(IVAR, MODE, NUM1, NUM2, IEXT, name);
        FILOUT = name.view();
        create_output();

        rec::write(rec::kConsoleOut, FMT_RUNDATE, RUNDATE);
        rec::write(LUNOUT, FMT_RUNDATE, RUNDATE);

        rec::write(rec::kConsoleOut, FMT_READING, FILDAT[ISTA - 1]);
        rec::open_old(LUNIN, FILDAT[ISTA - 1].view());
        rec::write(rec::kConsoleOut, FMT_FILENAME, FILOUT);

        RDDFT(LUNIN, LUNOUT, TREF, NFREQ, AVG, RSQ, AMP, FREQ, PHA);
        reconstruct_station(&threads);

        // The station's output file is complete: closing it puts its records
        // on disk and frees its descriptor, so a run of many stations never
        // holds more than one output file open.
        rec::rewind(LUNIN);
        rec::close(LUNOUT);
        ++LUNOUT;
        if (ISTA >= NSTA) break;
        ++LUNIN;
    }
    rec::stop_text("END ZAB2 PROGRAM", 0);
}

}  // namespace zab2
