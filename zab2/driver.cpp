// The main line of ZAB2: run date, control file, and the station loop. Every
// station gets a new output file (the name is generated; when it cannot be
// created the user is asked for another), its run date record, the station
// block read from its spectral result file and the reconstruction table.
#include "zab2/driver.h"

#include "common/dft_layout.h"
#include "common/names.h"
#include "common/pipeline.h"
#include "common/records/io.h"
#include "zab2/control.h"
#include "zab2/rddft.h"
#include "zab2/state.h"
#include "zab2/zabrun.h"

namespace zab2 {

namespace {
const rec::Format& FMT_FILENAME = zab::layout::OUTPUT_NAME;
const rec::Format& FMT_RUNDATE = zab::layout::RUN_DATE;
const rec::Format& FMT_READING = zab::layout::READING;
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
        zab::create_output(LUNOUT, FILOUT, ANS, NEWNAM, "ZAB", ".ZAB", "END ZAB PROGRAM");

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
