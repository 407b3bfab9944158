#include "zab2/station.h"

#include <cstdint>

#include "common/dft_layout.h"
#include "common/names.h"
#include "common/recon.h"
#include "common/records/io.h"
#include "zab2/rddft.h"
#include "zab2/state.h"

namespace zab2 {

namespace {
const rec::Format& FMT_HEADER = zab::layout::ZAB_TABLE;
}  // namespace

void work(int k, rec::Source in, std::int32_t ISTEPV, Station& s, rec::Sink& out, int unit,
          zab::Threads* threads) {
    rec::Routine routine("ZAB");
    for (auto* v : {&s.FREQ, &s.AMP, &s.PHA, &s.RSQ}) v->resize(MAXFRQ);
    RDDFT(in, out, unit, s.TREF, s.NFREQ, s.AVG, s.RSQ.data(), s.AMP.data(), s.FREQ.data(), s.PHA.data());

    zab::Harmonics h;
    h.TREF = s.TREF;
    h.NFREQ = s.NFREQ;
    h.AVG = s.AVG;
    h.FREQ = s.FREQ.data();
    h.AMP = s.AMP.data();
    h.PHA = s.PHA.data();
    // A band of frequency 0 has no finite integral term, so it is left out
    // of the integral column (value and derivative still take it) with a
    // warning; then the table header.
    for (std::int32_t J = 1; J <= h.NFREQ; ++J)
        if (zab::zero_frequency_band(h, J - 1))
            rec::list(out, " ***** WARNING ***** (ZAB2): ZERO FREQUENCY, NO INTEGRAL FOR BAND", J);
    rec::write(out, unit, FMT_HEADER, FILDAT[k], VTIME, VUNITS);
    zab::write_recon_rows(out, unit, IFIRST, ILAST, ISTEPV, EXPON, h, true, threads);
}

rec::Text<15> output_name() {
    rec::Text<12> name;
    const std::int32_t MODE = 2, NUM1 = 0, NUM2 = 0, IEXT = 6;
    zab::MKFNAM(IVAR, MODE, NUM1, NUM2, IEXT, name);
    return rec::Text<15>(name.view());
}

void work_ahead(int k, std::int32_t ISTEPV, Ahead& a) {
    a.value.make(FILDAT[k].view(), [&](rec::Input& in, rec::Sink& out) {
        work(k, in, ISTEPV, a.station, out, rec::kUnitToCome);
    });
}

}  // namespace zab2
