// Reading, echoing and checking ZAB4's control file VOLP/ZAB4.NL.
//
// Each line holds one value in the field that starts in column 8; columns 1-7
// are a label for the human reader and are never looked at. Every value is
// echoed on the console (with the program's own label) right after its line is
// read. Two lines announce lists: NSTA data file names and NFREQ frequencies.
#include "zab4/control.h"

#include "common/input_layout.h"
#include "common/recon.h"
#include "common/records/io.h"
#include "zab4/state.h"

namespace zab4 {

namespace {

const rec::Format& FMT_I5 = zab::FMT_CTL_INT;
const rec::Format& FMT_F64 = zab::FMT_CTL_REAL;
const rec::Format& FMT_A8 = zab::FMT_CTL_TEXT8;
const rec::Format& FMT_A12 = zab::FMT_CTL_NAME;
const rec::Format& FMT_A30 = zab::FMT_CTL_PATH;

void read_int(const char* label, std::int32_t& v) {
    rec::read(LUNNL, FMT_I5, v);
    rec::list(std::string_view(label), v);
}

void read_real(const char* label, float& v) {
    rec::read(LUNNL, FMT_F64, v);
    rec::list(std::string_view(label), v);
}

// The list of data file names. Every announced line is read and echoed, also
// beyond the list's capacity (such a count is rejected after the checks, and
// the lines must be consumed so that the lines after the list are read as the
// values they hold); only the first MAXSTA names are kept. If the file ends
// inside the list, the remaining entries are neither read nor echoed and keep
// their contents.
void read_stations() {
    for (std::int32_t I = 1; I <= NSTA; ++I) {
        rec::Text<12> name;
        if (rec::read_end(LUNNL, FMT_A12, name) == rec::Outcome::end) return;
        rec::refuse_control_bytes(LUNNL, FMT_A12, name.view());
        if (I <= MAXSTA) FILDAT[I - 1] = name;
        rec::list("I=", I, "FILDAT(I)=", name);
    }
}

// The list of frequencies, each scaled by SNS as it is read; the same rules as
// for the station list, with MAXFRQ kept.
void read_frequencies() {
    for (std::int32_t I = 1; I <= NFREQ; ++I) {
        float f = 0.0f;
        if (rec::read_end(LUNNL, FMT_F64, f) == rec::Outcome::end) return;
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
        rec::list(" ***** ERROR *****  (ZAB): NO MODELS SPECIFIED");
        fail();
    }
    if (NSTA > MAXSTA) {
        rec::list(" ***** ERROR *****  (ZAB): TOO MANY STATIONS", NSTA, MAXSTA);
        fail();
    }
    if (NFREQ > MAXFRQ) {
        rec::list(" ***** ERROR *****  (ZAB): TOO MANY MODELS", NFREQ, MAXFRQ);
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

    read_int("IVAR=  ", IVAR);
    rec::read(LUNNL, FMT_A8, VUNITS);
    rec::list("VUNITS=", VUNITS);
    rec::read(LUNNL, FMT_A8, VTIME);
    rec::list("VTIME= ", VTIME);
    read_int("NS  =  ", NS);
    read_int("NQ  =  ", NQ);
    read_int("MFIRST=", MFIRST);
    read_int("MLAST= ", MLAST);
    read_int("MONTH= ", MONTH);
    read_int("NFIRST=", NFIRST);
    read_int("NLAST= ", NLAST);
    read_int("ITIME= ", ITIME);
    read_int("NSTA=  ", NSTA);
    read_int("IFIRST=", IFIRST);
    read_int("ILAST= ", ILAST);
    read_int("ISTEP=", ISTEP);

    read_stations();
    read_int("NFREQ= ", NFREQ);
    SNS = static_cast<float>(static_cast<double>(NS) / static_cast<double>(NQ));
    read_frequencies();

    read_int("IPHASE=", IPHASE);
    read_int("NYEARS=", NYEARS);
    read_real("EXPON=", EXPON);
    zab::warn_negative_expon(EXPON, "ZAB4");
    read_real("EXPTRD=", EXPTRD);
    read_real("FACTOR=", FACTOR);
    read_real("TREF=", TREF);
    rec::read(LUNNL, FMT_A30, FILHDR);
    rec::refuse_control_bytes(LUNNL, FMT_A30, FILHDR.view());
    rec::list("FILHDR=", FILHDR);

    check_control();

    // Every station starts from the window of the control file; the data
    // reader narrows NFIRST and NLAST to the station's own years.
    NFIRST_RUN = NFIRST;
    NLAST_RUN = NLAST;
}

}  // namespace zab4
