// The control file of ZAB2: ten single-value lines and the list of spectral
// result files, each value echoed on the console as soon as it is read.
#include "zab2/control.h"

#include <cstdint>
#include <string_view>

#include "common/input_layout.h"
#include "common/recon.h"
#include "common/records/io.h"
#include "zab2/state.h"

namespace zab2 {

namespace {
const rec::Format& FMT_I5 = zab::FMT_CTL_INT;
const rec::Format& FMT_A8 = zab::FMT_CTL_TEXT8;
const rec::Format& FMT_F64 = zab::FMT_CTL_REAL;
const rec::Format& FMT_A12 = zab::FMT_CTL_NAME;

void fail(std::string_view message) {
    rec::list(message);
    rec::stop_code(0);
}
}  // namespace

void read_control() {
    rec::Routine routine("ZAB");
    rec::open_old(LUNNL, "c:\\VOLP\\ZAB.NL");

    rec::read(LUNNL, FMT_I5, IVAR);
    rec::list("IVAR=  ", IVAR);
    rec::read(LUNNL, FMT_A8, VUNITS);
    rec::list("VUNITS=", VUNITS);
    rec::read(LUNNL, FMT_A8, VTIME);
    rec::list("VTIME= ", VTIME);
    rec::read(LUNNL, FMT_F64, EXPON);
    rec::list("EXPON= ", EXPON);
    zab::warn_negative_expon(EXPON, "ZAB2");
    rec::read(LUNNL, FMT_I5, NS);
    rec::list("NS  =  ", NS);
    rec::read(LUNNL, FMT_I5, NQ);
    rec::list("NQ  =  ", NQ);
    rec::read(LUNNL, FMT_I5, IFIRST);
    rec::list("IFIRST=", IFIRST);
    rec::read(LUNNL, FMT_I5, ILAST);
    rec::list("ILAST= ", ILAST);
    rec::read(LUNNL, FMT_I5, ISTEP);
    rec::list("ISTEP=", ISTEP);
    rec::read(LUNNL, FMT_I5, NSTA);
    rec::list("NSTA=  ", NSTA);

    // The station list ends early when the file does: the names not read
    // stay blank. Names beyond the list's capacity are read and echoed, and
    // the count is rejected below.
    for (std::int32_t I = 1; I <= NSTA; ++I) {
        rec::Text<12> name;
        if (rec::read_end(LUNNL, FMT_A12, name) == rec::Outcome::end) break;
        rec::refuse_control_bytes(LUNNL, FMT_A12, name.view());
        if (I <= MAXSTA) FILDAT[I - 1] = name;
        rec::list("I=", I, "FILDAT(I)=", name);
    }

    LUNIN = LUNNL + 1;
    // Formed in 64 bits: a huge station count must not wrap into a small number.
    const std::int64_t lunout = static_cast<std::int64_t>(LUNIN) + NSTA;
    if (lunout < 2 || LUNIN < 2) {
        rec::list(" ***** ERROR ***** (KELDRO): LUNIN OR LUNOUT <2", static_cast<std::int32_t>(LUNIN),
                  static_cast<std::int32_t>(lunout));
        rec::stop_code(0);
    }
    if (NQ == 0) {
        rec::list(" ***** ERROR ***** (ZAB): NQ  =0", NQ);
        rec::stop_code(0);
    }
    if (NSTA <= 0) fail(" ***** ERROR *****  (ZAB): NO STATIONS SPECIFIED");
    if (NSTA > MAXSTA) {
        rec::list(" ***** ERROR *****  (ZAB): TOO MANY STATIONS", NSTA, MAXSTA);
        rec::stop_code(0);
    }
    if (ISTEP == 0) fail(" ***** ERROR ***** (ZAB): ISTEP =0");
    LUNOUT = static_cast<int>(lunout);
}

}  // namespace zab2
