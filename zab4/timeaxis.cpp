// Time axis of the fit: day numbers and the phase offset FAC.
#include "zab4/timeaxis.h"

#include "common/records/io.h"

namespace zab4 {

namespace {

// The day that stands for each month as a whole.
constexpr std::int32_t IDAY[12] = {16, 14, 16, 15, 16, 15, 16, 16, 15, 16, 15, 16};

const rec::Format FMT_CALLED("('PHSPC SUBROUTINE CALLED')");

}  // namespace

void JULDATE(std::int32_t ID, std::int32_t IM, std::int32_t IY, std::int32_t& JD) {
    // Every quotient is truncated toward zero, as C++ integer division does.
    JD = 367 * IY - (7 * (IY + (IM + 9) / 12)) / 4 - (3 * ((IY + (IM - 9) / 7) / 100 + 1)) / 4 +
         (275 * IM) / 9 + ID + 1721029;
}

void PHSPC(std::int32_t IPHASE, std::int32_t ITIME, std::int32_t MOFST, std::int32_t NFIRST, float& FAC,
           rec::Sink& out) {
    rec::Routine routine("PHSPC");
    rec::write(out, rec::kConsoleOut, FMT_CALLED);
    FAC = phase_offset(IPHASE, ITIME, MOFST, NFIRST);
}

float phase_offset(std::int32_t IPHASE, std::int32_t ITIME, std::int32_t MOFST, std::int32_t NFIRST) {
    float FAC = 0.0f;
    if (IPHASE == 1) {
        std::int32_t IMONTH = MOFST;
        std::int32_t JD, JD0;
        JULDATE(IDAY[IMONTH - 1], IMONTH, NFIRST, JD);
        JULDATE(0, 1, 1900, JD0);
        // Days since the end of 1899 in years (or months), rounded once.
        double years = static_cast<double>(JD - JD0) / 365.25;
        if (ITIME == 1) {
            FAC = static_cast<float>(12.0 * years);
        } else {
            FAC = static_cast<float>(years);
        }
    }
    return FAC;
}

}  // namespace zab4
