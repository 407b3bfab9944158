// Variable name and month (or sub-series) label of the report header.
#include "zab4/setnam.h"

#include <string_view>

namespace zab4 {

namespace {

// Seven names of four letters; name IVAR is characters 4*IVAR-3 to 4*IVAR.
constexpr std::string_view NAMES = "TEMPPRECSNOWEVNTPRESCORNHONY";

// Three rows of twelve three-letter codes; places without a code are blank.
constexpr std::string_view ROWS[3] = {
    "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC",
    "PACHACPROPYDHYD                     ",
    "W/CCOLW/S                           ",
};

}  // namespace

void SETNAM(std::int32_t IVAR, std::int32_t MONTH, rec::Text<7>& MONLAB, rec::Text<4>& VARNAM, rec::Sink& out) {
    if (IVAR >= 1 && IVAR <= 7) VARNAM.assign(NAMES.substr(4 * (IVAR - 1), 4));

    int row;
    if (IVAR >= 1 && IVAR <= 5) {
        row = 0;
    } else if (IVAR == 6) {
        row = 1;
    } else if (IVAR == 7) {
        row = 2;
    } else {
        rec::Routine routine("SETNAM");
        rec::list(out, " ***** ERROR ***** (SETNAM): (", IVAR, ") VARIABLE IS NOT IN (1-7)");
        rec::stop_code(0);
    }

    // A MONTH without a code in the row (outside 1-12) gives seven blanks.
    if (MONTH >= 1 && MONTH <= 12) {
        MONLAB.assign(ROWS[row].substr(3 * (MONTH - 1), 3));
    } else {
        MONLAB.assign("");
    }
}

}  // namespace zab4
