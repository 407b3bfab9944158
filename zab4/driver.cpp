// The main line of ZAB4: run date, control file, and the station loop with
// the station header file, the data and output files of every station and
// the prompt for a new output name when an output file cannot be created.
// With several threads and at least as many stations, the stations are
// worked out ahead (zab4/analysis.h says how).
#include "zab4/driver.h"

#include <cstdint>
#include <string>
#include <vector>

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

// The steps of the next station on the units: its header, data and output
// files, then its records, from `ahead` when they were made from the inputs
// just met, else worked out here in `room`, its bands shared among
// `threads`. The last station ends the run (the stop with the text).
void station(const Run& run, zab::Threads* threads, const Ahead* ahead, Station& room) {
    ++LOC;
    Header h;
    rec::read(LUNHDR, FMT_HEADER, h.IDNUM, h.NYFST, h.NYLST, h.ALAT, h.ALON, h.ELEV, h.IDNAME);
    const rec::Text<12>& data_file = FILDAT[LOC - 1];
    rec::write(rec::kConsoleOut, FMT_READING, data_file);
    rec::open_old(LUNIN, data_file.view());

    FILOUT = output_name(run, h.IDNUM);
    zab::create_output(LUNOUT, FILOUT, ANS, NEWNAM, "ZAB4", ".DFT", "END ZAB4 PROGRAM");

    bool accepted;
    if (ahead != nullptr && same_inputs(*ahead, LUNHDR, LUNIN, FILOUT)) {
        accepted = deliver(*ahead, LUNOUT);
    } else {
        const StationIn in{LOC - 1, rec::last_record(LUNHDR), LUNIN, FILOUT};
        accepted = analyse(run, in, room, rec::units(), LUNOUT, threads);
    }
    if (!accepted) {
        // Refused: nothing was written to the output file, so it never
        // comes into existence. The next station reuses both numbers.
        if (LOC >= NSTA) rec::stop_text("END ZAB4 PROGRAM", 0);
        rec::close(LUNOUT);
        rec::close(LUNIN);
        return;
    }

    rec::rewind(LUNIN);
    rec::close(LUNOUT);
    ++LUNOUT;
    rec::list("REWOUND & START AGAIN");
    if (LOC >= NSTA) rec::stop_text("END ZAB4 PROGRAM", 0);
    rec::list("A NEW STATION OPTION");
    ++LUNIN;
}

// The texts of the first `count` records of the header file, read whole
// ahead of its unit; fewer when it cannot be held or a record cannot be
// read (those stations are worked out in their turn).
std::vector<std::string> header_records(int count) {
    std::vector<std::string> texts;
    rec::FileBytes file;
    if (!rec::hold_file(FILHDR.view(), file)) return texts;
    rec::Input in(file);
    std::string text;
    while (static_cast<int>(texts.size()) < count && rec::read_record(in, text) == rec::Outcome::done)
        texts.push_back(text);
    return texts;
}

}  // namespace

void zab4_main() {
    rec::Routine routine("ZAB4");
    reset_state();
    zab::Threads threads(zab::threads_wanted());

    zab::GETDATE(RUNDATE);
    read_control();
    rec::open_old(LUNHDR, FILHDR.view());
    const Run run = run_of_control();

    LOC = 0;
    if (threads.count() >= 2 && NSTA >= threads.count()) {
        // The stations ahead give way to the units whenever these need what
        // they hold (rec::AheadRoom).
        const rec::AheadRoom room;
        const std::vector<std::string> headers = room.kept() ? header_records(NSTA) : std::vector<std::string>();
        if (!headers.empty()) {
            zab::ordered<Ahead>(
                &threads, NSTA, static_cast<double>(NSTA) * zab::kThreadedWork,
                [&](int k, Ahead& a) {
                    const auto at = static_cast<std::size_t>(k);
                    work_ahead(run, k, at < headers.size() ? &headers[at] : nullptr, a);
                },
                [&](int, Ahead& a) { station(run, &threads, &a, a.station); });
            return;
        }
    }
    Station room;
    // The last station ends the run.
    for (;;) station(run, &threads, nullptr, room);
}

}  // namespace zab4
