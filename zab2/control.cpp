// The control file of ZAB2: ten single-value lines and the list of spectral
// result files (its layout is in common/control_layout.h), each value echoed
// on the console as soon as it is read, then the checks.
#include "zab2/control.h"

#include <cstdint>
#include <string_view>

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

    // The station list ends early when the file does: the names not read
    // stay blank.
    zab::control::read(LUNNL, zab::control::File::zab2, CONTROL, true);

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
