// The main line of ZAB4: run date, control file, and the station loop with
// the station header file, the data and output files of every station and
// the prompt for a new output name when an output file cannot be created.
#include "zab4/driver.h"

#include <cstdint>
#include <string>

#include "common/dft_layout.h"
#include "common/names.h"
#include "common/pipeline.h"
#include "common/records/io.h"
#include "zab4/analysis.h"
#include "zab4/control.h"
#include "zab4/state.h"

namespace zab4 {

namespace {

const rec::Format& FMT_HEADER = zab::layout::STATION_HEADER;
const rec::Format& FMT_READING = zab::layout::READING;
const rec::Format& FMT_OUTNAME = zab::layout::OUTPUT_NAME;
const rec::Format FMT_ANS("(A3)");
const rec::Format FMT_NEWNAM("(A8)");

// The name under which FILOUT is created: its characters without blanks.
std::string file_name_of(const rec::Text<15>& name) {
    std::string s;
    for (char ch : name.view())
        if (ch != ' ') s += ch;
    return s;
}

// Creates the station's output file under FILOUT on LUNOUT. When that fails,
// or a typed stem cannot name a file, the user is asked for a new name; any
// answer other than a lone y or Y ends the run.
void create_output() {
    bool valid = true;  // the generated name always is; a typed one is checked
    for (;;) {
        rec::write(rec::kConsoleOut, FMT_OUTNAME, FILOUT);
        if (!valid) {
            rec::list(" ***** ERROR *****  (ZAB4):  OUTPUT FILE (", FILOUT, ") IS NOT A VALID NAME.");
        } else {
            if (rec::open_new(LUNOUT, file_name_of(FILOUT))) return;
            rec::list(" ***** ERROR *****  (ZAB4):  OUTPUT FILE (", FILOUT, ") EXISTS.");
        }
        rec::list(" ***** ENTER NEW FILE NAME ?? (Y or N)");
        rec::read(rec::kConsoleIn, FMT_ANS, ANS);
        rec::list(" ANS = ", ANS, "FILENAME=", FILOUT);
        if (ANS.view() != "y  " && ANS.view() != "Y  ") rec::stop_text("END ZAB4 PROGRAM", 1);

        rec::list(" NEW OUTPUT FILE NAME WITH NO EXTENDER IS:");
        rec::read(rec::kConsoleIn, FMT_NEWNAM, NEWNAM);
        valid = zab::valid_stem(NEWNAM.view());
        std::string typed(NEWNAM.view());
        FILOUT.assign(typed + ".DFT");
    }
}

}  // namespace

void zab4_main() {
    rec::Routine routine("ZAB4");
    reset_state();
    zab::Threads threads(zab::threads_wanted());

    zab::GETDATE(RUNDATE);
    read_control();
    rec::open_old(LUNHDR, FILHDR.view());

    LOC = 0;
    for (;;) {
        ++LOC;
        // Each station's window is the control file's, narrowed by the reader
        // to the station's years only.
        NFIRST = NFIRST_RUN;
        NLAST = NLAST_RUN;

        rec::read(LUNHDR, FMT_HEADER, IDNUM, NYFST, NYLST, ALAT, ALON, ELEV, IDNAME);
        const rec::Text<12>& data_file = FILDAT[LOC - 1];
        rec::write(rec::kConsoleOut, FMT_READING, data_file);
        rec::open_old(LUNIN, data_file.view());

        rec::Text<12> name;
        zab::MKFNAM(IVAR, 1, MONTH, IDNUM, 3, name);
        FILOUT.assign(name.view());
        create_output();

        MOFST = MFIRST;
        MOLST = MFIRST;
        if (!analyse_station(&threads)) {
            // Refused: nothing was written to the output file, so it never
            // comes into existence. The next station reuses both numbers.
            if (LOC >= NSTA) rec::stop_text("END ZAB4 PROGRAM", 0);
            rec::close(LUNOUT);
            rec::close(LUNIN);
            continue;
        }
        reconstruct_station(&threads);

        rec::rewind(LUNIN);
        rec::close(LUNOUT);
        ++LUNOUT;
        rec::list("REWOUND & START AGAIN");
        if (LOC >= NSTA) rec::stop_text("END ZAB4 PROGRAM", 0);
        rec::list("A NEW STATION OPTION");
        ++LUNIN;
    }
}

}  // namespace zab4
