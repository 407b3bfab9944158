// The main line of ZAB2: run date, control file, and the station loop. Every
// station gets a new output file (the name is generated; when it cannot be
// created the user is asked for another), its run date record, the station
// block read from its spectral result file and the reconstruction table.
// With several threads and several stations, the stations are worked out
// ahead as zab4's are (zab4/analysis.h says how).
#include "zab2/driver.h"

#include <cstdint>
#include <vector>

#include "common/dft_layout.h"
#include "common/names.h"
#include "common/pipeline.h"
#include "common/recon.h"
#include "common/records/io.h"
#include "zab2/control.h"
#include "zab2/state.h"
#include "zab2/station.h"

namespace zab2 {

namespace {
const rec::Format& FMT_FILENAME = zab::layout::OUTPUT_NAME;
const rec::Format& FMT_RUNDATE = zab::layout::RUN_DATE;
const rec::Format& FMT_READING = zab::layout::READING;

// A table of fewer rows than this per thread is too short for the threads
// to share by rows: the stations are then taken side by side instead.
constexpr std::int64_t kRowsPerThread = 64;

// The steps of the next station on the units: its output file, run date
// and spectral result file, then its records, from `ahead` when they were
// made from the inputs just met, else worked out here in `room`, the rows
// of its table shared among `threads`.
void station(std::int32_t ISTEPV, const Ahead* ahead, Station& room, zab::Threads* threads) {
    ++ISTA;
    FILOUT = output_name();
    zab::create_output(LUNOUT, FILOUT, ANS, NEWNAM, "ZAB", ".ZAB", "END ZAB PROGRAM");

    rec::write(rec::kConsoleOut, FMT_RUNDATE, RUNDATE);
    rec::write(LUNOUT, FMT_RUNDATE, RUNDATE);

    rec::write(rec::kConsoleOut, FMT_READING, FILDAT[ISTA - 1]);
    rec::open_old(LUNIN, FILDAT[ISTA - 1].view());
    rec::write(rec::kConsoleOut, FMT_FILENAME, FILOUT);

    if (ahead != nullptr && ahead->value.same_file(LUNIN))
        ahead->value.deliver(LUNOUT);
    else
        work(ISTA - 1, LUNIN, ISTEPV, room, rec::units(), LUNOUT, threads);
    rec::write(rec::kConsoleOut, FMT_FILENAME, FILOUT);

    // The station's output file is complete: closing it puts its records
    // on disk and frees its descriptor, so a run of many stations never
    // holds more than one output file open.
    rec::rewind(LUNIN);
    rec::close(LUNOUT);
    ++LUNOUT;
}

}  // namespace

void zab2_main() {
    rec::Routine routine("ZAB");
    reset_state();
    zab::Threads threads(zab::threads_wanted());
    zab::GETDATE(RUNDATE);
    read_control();

    ISTA = 0;
    std::int32_t step = ISTEP;
    zab::set_grid_step(IFIRST, ILAST, step);
    const int n = threads.count();
    // The stations ahead give way to the units whenever these need what they
    // hold (rec::AheadRoom).
    const rec::AheadRoom ahead(n >= 2 && NSTA >= 2 &&
                               (NSTA >= n || zab::grid_rows(IFIRST, ILAST, step) < kRowsPerThread * n));
    if (ahead.kept()) {
        zab::ordered<Ahead>(
            &threads, NSTA, static_cast<double>(NSTA) * zab::kThreadedWork,
            [&](int k, Ahead& a) { work_ahead(k, step, a); },
            [&](int, Ahead& a) {
                station(step, &a, a.station, &threads);
                if (ISTA < NSTA) ++LUNIN;
            });
    } else {
        Station room;
        for (;;) {
            station(step, nullptr, room, &threads);
            if (ISTA >= NSTA) break;
            ++LUNIN;
        }
    }
    rec::stop_text("END ZAB2 PROGRAM", 0);
}

}  // namespace zab2
