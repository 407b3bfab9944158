// The values one station's work reads and makes: the run's control values,
// which no station changes, and the station's own, kept in a room that the
// next station uses again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/records/io.h"

namespace zab4 {

// The control values as every station reads them (the grid step with its
// sign set).
struct Run {
    std::int32_t IVAR = 0, MFIRST = 0, MLAST = 0, MONTH = 0, NFIRST = 0, NLAST = 0, ITIME = 0;
    std::int32_t IFIRST = 0, ILAST = 0, ISTEP = 0, NFREQ = 0, IPHASE = 0;
    float EXPON = 0.0f, FACTOR = 0.0f, TREF = 0.0f;
    rec::Text<8> VUNITS, VTIME;
    rec::Text<10> RUNDATE;
    const float* FREQ = nullptr;
    const rec::Text<12>* FILDAT = nullptr;
};

// The run of the control values now in state.h.
Run run_of_control();

// The station's header record.
struct Header {
    std::int32_t IDNUM = 0, NYFST = 0, NYLST = 0;
    float ALAT = 0.0f, ALON = 0.0f, ELEV = 0.0f;
    rec::Text<18> IDNAME;
};

struct StationBands;

// One station's values, from its series to its harmonics.
struct Station {
    Station();
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    Header H;
    // The year window narrowed to the station, and the month read.
    std::int32_t NFIRST = 0, NLAST = 0, MLAST = 0;
    // The series (DATA marked in place by the fits), its mask and the
    // regressors of the band fitted last.
    std::int32_t NDATA = 0, NGOOD = 0;
    std::vector<float> DATA, TIME, WORK;
    std::unique_ptr<bool[]> MASK;
    // AVG(1) and SD(1): the statistics of the series, then of the values
    // the last band was fitted on (the mean of the table).
    float AVG1 = 0.0f, SD1 = 0.0f;
    float TREF = 0.0f, FAC = 0.0f;
    std::int32_t IREF = 0;
    rec::Text<7> MONLAB;
    rec::Text<4> VARNAM;
    // Per band; PHA is the phase counted from TREF, as the band rows hold it.
    std::vector<float> AMP, PHA, RSQ, FRATIO;
    std::unique_ptr<StationBands> bands;
};

}  // namespace zab4
