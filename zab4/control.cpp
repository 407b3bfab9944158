// Reading, echoing and checking ZAB4's control file VOLP/ZAB4.NL, whose
// lines are those of its layout (common/control_layout.h).
#include "zab4/control.h"

#include "common/dft_read.h"
#include "common/records/io.h"
#include "zab4/state.h"

namespace zab4 {

namespace {

[[noreturn]] void fail() { rec::stop_code(0); }

// The checks on the values read, in order; the first that fails reports and
// stops the run.
void check_control() {
    LUNIN = LUNNL + 1;
    LUNOUT = LUNIN + NSTA;
    if (LUNOUT < 7 || LUNIN < 7) {
        rec::list(" ***** ERROR ***** (ZAB4): LUNIN OR LUNOUT <7", LUNIN, LUNOUT);
        fail();
    }
    if (NYEARS == 0 || NQ == 0) {
        rec::list(" ***** ERROR ***** (ZAB4): NQ OR NYEARS =0", NQ, NYEARS);
        fail();
    }
    if (NSTA <= 0) {
        rec::list(" ***** ERROR *****  (ZAB): NO STATIONS SPECIFIED");
        fail();
    }
    if (NFREQ <= 0) {
        rec::list(zab::band_count_error(zab::BandCount::none, "ZAB"));
        fail();
    }
    if (NSTA > MAXSTA) {
        rec::list(" ***** ERROR *****  (ZAB): TOO MANY STATIONS", NSTA, MAXSTA);
        fail();
    }
    if (NFREQ > MAXFRQ) {
        rec::list(zab::band_count_error(zab::BandCount::too_many, "ZAB"), NFREQ, MAXFRQ);
        fail();
    }
    // A zero frequency has no period and makes both regressors constant.
    for (std::int32_t I = 1; I <= NFREQ; ++I) {
        if (FREQ[I - 1] == 0.0f) {
            rec::list(" ***** ERROR ***** (ZAB4): FREQUENCY IS ZERO", I);
            fail();
        }
    }
    // A zero step gives no reconstruction grid.
    if (ISTEP == 0) {
        rec::list(" ***** ERROR ***** (ZAB4): ISTEP =0");
        fail();
    }
}

}  // namespace

void read_control() {
    rec::Routine routine("ZAB4");
    rec::open_old(LUNNL, "c:\\VOLP\\ZAB4.NL");

    zab::control::read(LUNNL, zab::control::File::zab4, CONTROL, true);

    check_control();
}

}  // namespace zab4
