// The main line of ZAB2: run date, control file, and the station loop. Every
// station gets a new output file (the name is generated; when it cannot be
// created the user is asked for another), its run date record, the station
// block read from its spectral result file and the reconstruction table.
//
// With several threads and several stations, the stations' spectral result
// files are read, and their records composed, ahead of the units on any
// thread, and each station's steps are then taken in order on the units: a
// station whose file was read ahead gets those records, one whose file could
// not be (missing, damaged, changed since, or anything else the units report
// or treat in a way of their own) is read on its unit in its turn, so the
// run writes the same bytes either way.
#include "zab2/driver.h"

#include <atomic>
#include <cstdint>
#include <vector>

#include "common/dft_layout.h"
#include "common/dft_read.h"
#include "common/names.h"
#include "common/pipeline.h"
#include "common/recon.h"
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

// A table of fewer rows than this per thread is too short for the threads
// to share by rows: the stations are then taken side by side instead.
constexpr std::int64_t kRowsPerThread = 64;

std::atomic<std::uint64_t> read_ahead_used{0};

// A station's spectral result file read and its records composed ahead: the
// records of RDDFT and of the table up to its last row, and the harmonic set
// they come from. Not ok: the file is read on its unit in its turn.
struct Ahead {
    bool ok = false;
    rec::FileStamp stamp;
    float TREF = 0.0f, AVG = 0.0f;
    std::int32_t NFREQ = 0;
    std::vector<float> FREQ, AMP, PHA, RSQ;
    rec::MemorySink records;  // for unit rec::kUnitToCome
};

// Station k (from 0) read ahead into `a` (whose room is used again); ISTEPV
// the grid step with its sign set. Any thread: reads only the control
// values, which stay as they are while it runs.
void read_ahead(int k, std::int32_t ISTEPV, Ahead& a) {
    rec::Sink& out = a.records;
    const int LUNOUTV = rec::kUnitToCome;
    rec::HeldFile file;
    if (!rec::hold_file(FILDAT[k].view(), file)) return;
    for (auto* v : {&a.FREQ, &a.AMP, &a.PHA, &a.RSQ}) v->resize(MAXFRQ);
    zab::Dft S;
    zab::DftReader in(file.records, S);
    RDDFT(in, out, LUNOUTV, a.TREF, a.NFREQ, a.AVG, a.RSQ.data(), a.AMP.data(), a.FREQ.data(), a.PHA.data());
    zab::Harmonics h;
    h.TREF = a.TREF;
    h.NFREQ = a.NFREQ;
    h.AVG = a.AVG;
    h.FREQ = a.FREQ.data();
    h.AMP = a.AMP.data();
    h.PHA = a.PHA.data();
    compose_table(out, h, LUNOUTV, FILDAT[k], ISTEPV);
    a.stamp = file.stamp;
    a.ok = true;
}

// The steps of the next station on the units. With `ahead`, its records
// stand in for reading the file when the unit holds the file that was read;
// `threads` share the table's rows otherwise.
void station(const Ahead* ahead, zab::Threads* threads) {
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

    if (ahead && ahead->ok && rec::unit_is_file(LUNIN, ahead->stamp)) {
        rec::deliver(ahead->records, rec::kUnitToCome, LUNOUT);
        read_ahead_used.fetch_add(1, std::memory_order_relaxed);
        TREF = ahead->TREF;
        NFREQ = ahead->NFREQ;
        AVG = ahead->AVG;
        for (std::int32_t J = 0; J < NFREQ; ++J) {
            FREQ[J] = ahead->FREQ[J];
            AMP[J] = ahead->AMP[J];
            PHA[J] = ahead->PHA[J];
            RSQ[J] = ahead->RSQ[J];
        }
        zab::set_grid_step(IFIRST, ILAST, ISTEP);
        rec::write(rec::kConsoleOut, FMT_FILENAME, FILOUT);
    } else {
        RDDFT(LUNIN, LUNOUT, TREF, NFREQ, AVG, RSQ, AMP, FREQ, PHA);
        reconstruct_station(threads);
    }

    // The station's output file is complete: closing it puts its records
    // on disk and frees its descriptor, so a run of many stations never
    // holds more than one output file open.
    rec::rewind(LUNIN);
    rec::close(LUNOUT);
    ++LUNOUT;
}

}  // namespace

std::uint64_t stations_read_ahead() { return read_ahead_used.load(); }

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
    const rec::AheadRoom room(n >= 2 && NSTA >= 2 &&
                              (NSTA >= n || zab::grid_rows(IFIRST, ILAST, step) < kRowsPerThread * n));
    if (room.kept()) {
        // The stations under way, each in the room of the one taken before
        // it (item k is taken before item k + in_flight() is made).
        std::vector<Ahead> ahead(static_cast<std::size_t>(threads.in_flight()));
        auto at = [&ahead](int k) -> Ahead& { return ahead[static_cast<std::size_t>(k) % ahead.size()]; };
        zab::ordered(
            &threads, NSTA, static_cast<double>(NSTA) * zab::kThreadedWork,
            [&](int k, zab::Composed&) {
                Ahead& a = at(k);
                a.ok = false;
                a.records.clear();
                rec::work_ahead(a, [&] { read_ahead(k, step, a); });
            },
            [&](int k, zab::Composed&) {
                station(&at(k), nullptr);
                if (ISTA < NSTA) ++LUNIN;
            });
    } else {
        for (;;) {
            station(nullptr, &threads);
            if (ISTA >= NSTA) break;
            ++LUNIN;
        }
    }
    rec::stop_text("END ZAB2 PROGRAM", 0);
}

}  // namespace zab2
