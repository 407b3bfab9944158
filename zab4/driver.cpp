// The main line of ZAB4: run date, control file, and the station loop with
// the station header file, the data and output files of every station and
// the prompt for a new output name when an output file cannot be created.
#include "zab4/driver.h"

#include <cstdint>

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
        zab::create_output(LUNOUT, FILOUT, ANS, NEWNAM, "ZAB4", ".DFT", "END ZAB4 PROGRAM");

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
