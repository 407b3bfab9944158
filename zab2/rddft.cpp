// The spectral file reader: the station, the period, the fiducial point and
// band count, the mean and standard deviation and one row per band, from a
// spectral result file of either layout (the shared reader of common, one
// unit, so any field it cannot read as a number is reported); each group is
// echoed on the console as it is read, and the station block of the output
// file is written before the bands.
#include "zab2/rddft.h"

#include <cstdint>

#include "common/dft_layout.h"
#include "common/dft_read.h"
#include "common/records/io.h"
#include "zab2/state.h"

namespace zab2 {

void RDDFT(rec::Source LUNINV, rec::Sink& out, int LUNOUTV, float& TREFV, std::int32_t& NFREQV, float& AVGV,
           float* RSQV, float* AMPV, float* FREQV, float* PHAV) {
    namespace layout = zab::layout;
    rec::Routine routine("RDDFT");
    zab::Dft S;
    zab::DftReader in(LUNINV, -1, S);

    in.station();
    rec::list(out, "IDNUM=  ", S.IDNUM, "IDNAME=", S.IDNAME, "ALAT=", S.ALAT.v, "ALON=", S.ALON.v, "ELEV=", S.ELEV.v);
    in.period();
    rec::list(out, "NFIRST=  ", S.NFIRST, "NLAST=  ", S.NLAST);
    in.fiducial();
    TREFV = S.TREF;
    NFREQV = S.NFREQ;
    rec::list(out, "TREF=  ", TREFV, "FREQ= ");
    in.mean();
    AVGV = S.AVG;
    rec::list(out, "AVG=", AVGV, "SD=", S.SD);
    in.titles();

    // The two labels of the block are the time and unit labels of the
    // control file.
    rec::write(out, LUNOUTV, layout::ZAB_STATION, S.IDNUM, S.IDNAME, S.ALAT.v, S.ALON.v, S.ELEV.v);
    rec::write(out, LUNOUTV, layout::ZAB_FIDUCIAL, TREFV, NFREQV);
    rec::write(out, LUNOUTV, layout::ZAB_LABEL, VTIME);
    rec::write(out, LUNOUTV, layout::ZAB_MEAN, AVGV, S.SD, VUNITS, S.NFIRST, S.NLAST);
    rec::write(out, LUNOUTV, layout::ZAB_LABELS, VTIME, VUNITS);

    zab::check_band_count(NFREQV, "ZAB", out);

    // A file that ends before its last band stops the run (the reader's
    // end-of-file report); the bands read so far have their console lines.
    for (std::int32_t J = 1; J <= NFREQV; ++J) {
        const zab::DftBand& b = in.band(J);
        FREQV[J - 1] = b.FREQ.v;
        RSQV[J - 1] = b.RSQ.v;
        AMPV[J - 1] = b.AMP.v;
        PHAV[J - 1] = b.PHA.v;
        rec::list(out, J, b.FREQ.v, b.RSQ.v, b.AMP.v, b.PHA.v);
    }
}

}  // namespace zab2
