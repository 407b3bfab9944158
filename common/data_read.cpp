// The monthly data reader: one record per year, the year and twelve monthly
// values, in a real layout (one implied decimal) or, for event counts, an
// integer layout.
#include "common/data_read.h"

#include <cmath>
#include <cstdint>
#include <span>

#include "common/input_layout.h"
#include "common/mathfn.h"
#include "common/records/io.h"

namespace zab {

void read_data_record(rec::Source in, std::int32_t IVAR, std::int32_t& IYEAR, float (&DATIN)[12]) {
    if (IVAR == IVAR_EVENTS) {
        std::int32_t IDATN[12] = {};
        rec::read(in, FMT_DATA_INT, IYEAR, std::span<std::int32_t>(IDATN));
        for (int m = 0; m < 12; ++m) DATIN[m] = static_cast<float>(IDATN[m]);
    } else {
        rec::read(in, FMT_DATA_REAL, IYEAR, std::span<float>(DATIN));
    }
}

void read_monthly_data(rec::Source in, rec::Sink& trace, std::int32_t NMAX, std::int32_t IVAR, float XMISS,
                       float FACTOR, float EXPON, std::int32_t NYFST, std::int32_t NYLST, std::int32_t& NFIRST,
                       std::int32_t& NLAST, std::int32_t MFIRST, std::int32_t& MLAST, float* DATA, float* TIME,
                       std::int32_t& NDATA) {
    if (!known_variable(IVAR)) {
        rec::list(trace, " ***** ERROR ***** (RDDAT): VARIABLE NOT IN 1-7", " (", IVAR, ")");
        rec::stop_code(0);
    }
    MLAST = span_last(MFIRST, MLAST);
    if (!span_in_year(MFIRST, MLAST)) {
        rec::list(trace, " ***** ERROR ***** (RDDAT): MONTHS ARE NOT IN ", "1-", std::int32_t{12}, " (", MFIRST,
                  MLAST, ")");
        rec::stop_code(0);
    }

    if (NYFST > NFIRST) NFIRST = NYFST;
    if (NYLST < NLAST) NLAST = NYLST;

    std::int32_t K = 0;
    NDATA = 0;
    const float XMARK = missing_marker(XMISS);

    std::int32_t IYEAR = 0;
    float DATIN[12] = {};
    for (;;) {
        read_data_record(in, IVAR, IYEAR, DATIN);
        if (IYEAR < NFIRST) continue;

        ++K;
        if (K > NMAX) {
            rec::list(trace, " ***** ERROR ***** (RDDAT): TOO MANY VALUES", NMAX);
            rec::stop_code(0);
        }
        float& value = DATA[K - 1];
        // Each month of the span overwrites the value: the last month is kept.
        for (std::int32_t MONTH = MFIRST; MONTH <= MLAST; ++MONTH) {
            const float v = DATIN[MONTH - 1];
            if (is_missing_value(IVAR, v))
                value = XMARK;
            else
                value = static_cast<float>(static_cast<double>(FACTOR) * static_cast<double>(v));
            rec::list(trace, " (RDDAT)  READING DATA:", IYEAR, K, MONTH);
        }
        // A value whose power is not a number (a negative base, after the
        // power's diagnostic) is missing from here on.
        if (power_transform_on(EXPON) && value != XMARK) {
            MathNotes notes;
            const double p = zpow(value, EXPON, notes);
            write_notes(trace, notes);
            value = std::isnan(p) ? XMARK : static_cast<float>(p);
        }
        TIME[K - 1] = static_cast<float>(IYEAR);
        NDATA = K;
        if (IYEAR >= NLAST) return;
    }
}

}  // namespace zab
