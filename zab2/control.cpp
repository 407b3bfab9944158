// The control file of ZAB2: ten single-value lines and the list of spectral
// result files, each value echoed on the console as soon as it is read.
#include "zab2/control.h"

#include <cstdint>
#include <string_view>

#include "common/control_file.h"
#include "common/input_layout.h"
#include "common/recon.h"
#include "common/records/io.h"
#include "zab2/state.h"

namespace zab2 {

namespace {
void fail(std::string_view message) {
    rec::list(message);
    rec::stop_code(0);
}
}  // namespace

void read_control() {
    rec::Routine routine("ZAB");
    rec::open_old(LUNNL, "c:\\VOLP\\ZAB.NL");

    zab::read_echo(LUNNL, "IVAR=  ", IVAR);
    zab::read_echo(LUNNL, "VUNITS=", VUNITS);
    zab::read_echo(LUNNL, "VTIME= ", VTIME);
    zab::read_echo(LUNNL, "EXPON= ", EXPON);
    zab::warn_negative_expon(EXPON, "ZAB2");
    zab::read_echo(LUNNL, "NS  =  ", NS);
    zab::read_echo(LUNNL, "NQ  =  ", NQ);
    zab::read_echo(LUNNL, "IFIRST=", IFIRST);
    zab::read_echo(LUNNL, "ILAST= ", ILAST);
    zab::read_echo(LUNNL, "ISTEP=", ISTEP);
    zab::read_echo(LUNNL, "NSTA=  ", NSTA);
    // The station list ends early when the file does: the names not read
    // stay blank.
    zab::read_name_list(LUNNL, NSTA, FILDAT);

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
