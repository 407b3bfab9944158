// Reading, echoing and checking ZAB4's control file VOLP/ZAB4.NL.
//
// Each line holds one value in the field that starts in column 8; columns 1-7
// are a label for the human reader and are never looked at. Every value is
// echoed on the console (with the program's own label) right after its line is
// read. Two lines announce lists: NSTA data file names and NFREQ frequencies.
#include "zab4/control.h"

#include "common/control_file.h"
#include "common/input_layout.h"
#include "common/recon.h"
#include "common/dft_read.h"
#include "common/records/io.h"
#include "zab4/state.h"

namespace zab4 {

namespace {

// The list of frequencies, each scaled by SNS as it is read; the same rules as
// for the station list, with MAXFRQ kept.
void read_frequencies() {
    for (std::int32_t I = 1; I <= NFREQ; ++I) {
        float f = 0.0f;
        if (rec::read_end(LUNNL, zab::FMT_CTL_REAL, f) == rec::Outcome::end) return;
        f = static_cast<float>(static_cast<double>(f) * static_cast<double>(SNS));
        if (I <= MAXFRQ) FREQ[I - 1] = f;
        rec::list("I=", I, "FREQ(I)=", f);
    }
}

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

    zab::read_echo(LUNNL, "IVAR=  ", IVAR);
    zab::read_echo(LUNNL, "VUNITS=", VUNITS);
    zab::read_echo(LUNNL, "VTIME= ", VTIME);
    zab::read_echo(LUNNL, "NS  =  ", NS);
    zab::read_echo(LUNNL, "NQ  =  ", NQ);
    zab::read_echo(LUNNL, "MFIRST=", MFIRST);
    zab::read_echo(LUNNL, "MLAST= ", MLAST);
    zab::read_echo(LUNNL, "MONTH= ", MONTH);
    zab::read_echo(LUNNL, "NFIRST=", NFIRST);
    zab::read_echo(LUNNL, "NLAST= ", NLAST);
    zab::read_echo(LUNNL, "ITIME= ", ITIME);
    zab::read_echo(LUNNL, "NSTA=  ", NSTA);
    zab::read_echo(LUNNL, "IFIRST=", IFIRST);
    zab::read_echo(LUNNL, "ILAST= ", ILAST);
    zab::read_echo(LUNNL, "ISTEP=", ISTEP);

    zab::read_name_list(LUNNL, NSTA, FILDAT);
    zab::read_echo(LUNNL, "NFREQ= ", NFREQ);
    SNS = static_cast<float>(static_cast<double>(NS) / static_cast<double>(NQ));
    read_frequencies();

    zab::read_echo(LUNNL, "IPHASE=", IPHASE);
    zab::read_echo(LUNNL, "NYEARS=", NYEARS);
    zab::read_echo(LUNNL, "EXPON=", EXPON);
    zab::warn_negative_expon(EXPON, "ZAB4");
    zab::read_echo(LUNNL, "EXPTRD=", EXPTRD);
    zab::read_echo(LUNNL, "FACTOR=", FACTOR);
    zab::read_echo(LUNNL, "TREF=", TREF);
    rec::read(LUNNL, zab::FMT_CTL_PATH, FILHDR);
    rec::refuse_control_bytes(LUNNL, zab::FMT_CTL_PATH, FILHDR.view());
    rec::list("FILHDR=", FILHDR);

    check_control();
}

}  // namespace zab4
