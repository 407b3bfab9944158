// The main line of ZAB4: run date, control file, and the station loop with
// the station header file, the data and output files of every station and
// the prompt for a new output name when an output file cannot be created.
//
// With several threads and at least as many stations, the stations are the
// items of the run's pipeline: each is analysed ahead on any thread (its
// header record and data file read whole, its bands fitted and its table
// composed), and each station's steps are then taken in order on the units,
// where a station whose series comes out as the one analysed ahead takes its
// bands and table from there. A station that could not be analysed ahead is
// analysed in its turn, so the run writes the same bytes either way.
#include "zab4/driver.h"

#include <cstdint>
#include <vector>

#include "common/dft_layout.h"
#include "common/names.h"
#include "common/pipeline.h"
#include "common/recon.h"
#include "common/records/io.h"
#include "zab4/analysis.h"
#include "zab4/control.h"
#include "zab4/state.h"

namespace zab4 {

namespace {

const rec::Format& FMT_HEADER = zab::layout::STATION_HEADER;
const rec::Format& FMT_READING = zab::layout::READING;

// The steps of the next station on the units, its bands shared among
// `threads` or taken from `ahead`. The last station ends the run (the stop
// with the text).
void station(zab::Threads* threads, StationAhead* ahead) {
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
    if (!analyse_station(threads, ahead)) {
        // Refused: nothing was written to the output file, so it never
        // comes into existence. The next station reuses both numbers.
        if (LOC >= NSTA) rec::stop_text("END ZAB4 PROGRAM", 0);
        rec::close(LUNOUT);
        rec::close(LUNIN);
        return;
    }
    reconstruct_station(threads, ahead);

    rec::rewind(LUNIN);
    rec::close(LUNOUT);
    ++LUNOUT;
    rec::list("REWOUND & START AGAIN");
    if (LOC >= NSTA) rec::stop_text("END ZAB4 PROGRAM", 0);
    rec::list("A NEW STATION OPTION");
    ++LUNIN;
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
    if (threads.count() >= 2 && NSTA >= threads.count()) {
        // The stations ahead give way to the units whenever these need what
        // they hold (rec::AheadRoom).
        const rec::AheadRoom room;
        rec::HeldFile headers;
        if (room.kept() && rec::hold_file(FILHDR.view(), headers)) {
            AheadRun run;
            run.headers = headers.records;
            run.TREF = TREF;
            run.MLAST = MLAST;
            run.ISTEP = ISTEP;
            zab::set_grid_step(IFIRST, ILAST, run.ISTEP);
            // The stations under way, each in the room of the one taken
            // before it (item k is taken before item k + in_flight() is made).
            std::vector<StationAhead> ahead(static_cast<std::size_t>(threads.in_flight()));
            auto at = [&ahead](int k) -> StationAhead& { return ahead[static_cast<std::size_t>(k) % ahead.size()]; };
            zab::ordered(
                &threads, NSTA, static_cast<double>(NSTA) * zab::kThreadedWork,
                [&](int k, zab::Composed&) { analyse_ahead(run, k, at(k)); },
                [&](int k, zab::Composed&) { station(nullptr, &at(k)); });
            return;
        }
    }
    // The last station ends the run.
    for (;;) station(&threads, nullptr);
}

}  // namespace zab4
