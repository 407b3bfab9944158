// The spectral file reader: the station, the period, the fiducial point and
// band count, the mean and standard deviation and one row per band, from a
// spectral result file; then the station block of the output file.
//
// Two layouts are read. The one ZAB4 writes has the station line in record 3,
// the period line in 4, the counts in 5, the fiducial point in 6, the time
// units in 7, the mean in 8, column titles in 9-12 and the first band row in
// 13. The older one has the fiducial point in record 5, the mean in 13 and the
// first band row in 18, and its station line one column further right; it is
// recognised by its record 5, which begins with "FIDUCIAL POINT in quotes.
#include <cstdint>
#include <string_view>

#include "common/records/io.h"
#include "zab2/state.h"
#include "zab2/zab2.h"

namespace zab2 {

namespace {

// Layout test: the first columns of record 5.
const rec::Format FMT_PROBE("(////A15)");
constexpr std::string_view OLD_MARK = "\"FIDUCIAL POINT";

// The layout ZAB4 writes.
const rec::Format FMT_STATION("(//10X,I7,A18,1X,F8.1,1X,F8.1,F7.0)");
const rec::Format FMT_FIDUCIAL("(/17X,F11.1,25X,I5)");
const rec::Format FMT_MEAN("(/9X,G14.8,12X,G14.8)");

// The older layout.
const rec::Format FMT_OLD_STATION("(//11X,I7,1X,A18,9X,F8.1,8X,F8.1,8X,F7.0)");
const rec::Format FMT_OLD_FIDUCIAL("(17X,F11.1,26X,I5)");
const rec::Format FMT_OLD_SKIP7("(//////)");
const rec::Format FMT_OLD_MEAN("(9X,G14.8,12X,G14.8)");

// Common to both.
const rec::Format FMT_PERIOD("(33X,I5,1X,I4)");
const rec::Format FMT_SKIP4("(///)");
const rec::Format FMT_BAND("(14X,F13.7,13X,3(F13.5))");

// The station block of the output file.
const rec::Format FMT_ZABFOR("('\"ZAB FOR'/9X,I7,A18,2(1X,F8.1),F7.0,'\"')");
const rec::Format FMT_OUT_FIDUCIAL("('\"FIDUCIAL POINT = \"',F11.1,'\" NO. OF FREQ. EVALUATED =\"',I5)");
const rec::Format FMT_LABEL("(15X,A8)");
const rec::Format FMT_OUT_MEAN("('\"MEAN = \"',G14.8,5X,'\"SD = \"',G14.8,3X,A8/'\"FOR THE INTERVAL',I5,'-',I5,'\"')");
const rec::Format FMT_LABELS("(3X,A6,3X,A8)");

// True when the file on `unit` has the older layout. The unit is left at its
// first record. A file too short (or too damaged) to tell is taken to have the
// current layout; its fault is then reported by the read that meets it.
bool older_layout(int unit) {
    rec::Text<15> head;
    const bool old = rec::read_end_err(unit, FMT_PROBE, head) == rec::Outcome::done && head.view() == OLD_MARK;
    rec::rewind(unit);
    return old;
}

}  // namespace

void RDDFT(int LUNINV, int LUNOUTV, float& TREFV, std::int32_t& NFREQV, float& AVGV, float* RSQV, float* AMPV,
           float* FREQV, float* PHAV) {
    rec::Routine routine("RDDFT");
    std::int32_t IDNUM = 0, NFIRST = 0, NLAST = 0;
    rec::Text<18> IDNAME;
    float ALAT = 0.0f, ALON = 0.0f, ELEV = 0.0f, SD = 0.0f;

    const bool old = older_layout(LUNINV);

    rec::read(LUNINV, old ? FMT_OLD_STATION : FMT_STATION, IDNUM, IDNAME, ALAT, ALON, ELEV);
    rec::list("IDNUM=  ", IDNUM, "IDNAME=", IDNAME, "ALAT=", ALAT, "ALON=", ALON, "ELEV=", ELEV);
    rec::read(LUNINV, FMT_PERIOD, NFIRST, NLAST);
    rec::list("NFIRST=  ", NFIRST, "NLAST=  ", NLAST);
    rec::read(LUNINV, old ? FMT_OLD_FIDUCIAL : FMT_FIDUCIAL, TREFV, NFREQV);
    rec::list("TREF=  ", TREFV, "FREQ= ");
    if (old) rec::read(LUNINV, FMT_OLD_SKIP7);
    rec::read(LUNINV, old ? FMT_OLD_MEAN : FMT_MEAN, AVGV, SD);
    rec::list("AVG=", AVGV, "SD=", SD);
    rec::read(LUNINV, FMT_SKIP4);

    // The two labels of the block are the time and unit labels of the
    // control file.
    rec::write(LUNOUTV, FMT_ZABFOR, IDNUM, IDNAME, ALAT, ALON, ELEV);
    rec::write(LUNOUTV, FMT_OUT_FIDUCIAL, TREFV, NFREQV);
    rec::write(LUNOUTV, FMT_LABEL, VTIME);
    rec::write(LUNOUTV, FMT_OUT_MEAN, AVGV, SD, VUNITS, NFIRST, NLAST);
    rec::write(LUNOUTV, FMT_LABELS, VTIME, VUNITS);

    if (NFREQV <= 0) {
        rec::list(" ***** ERROR *****  (ZAB): NO MODELS SPECIFIED");
        rec::stop_code(0);
    }
    if (NFREQV > MAXFRQ) {
        rec::list(" ***** ERROR *****  (ZAB): TOO MANY MODELS", NFREQV, MAXFRQ);
        rec::stop_code(0);
    }

    // A file with fewer band rows than it announces: the bands after its end
    // keep what they held and get no console line.
    // Once the end is met every later band would meet it too, so the loop
    // stops there.
    for (std::int32_t J = 1; J <= NFREQV; ++J) {
        float f = 0.0f, r = 0.0f, a = 0.0f, p = 0.0f;
        if (rec::read_end(LUNINV, FMT_BAND, f, r, a, p) == rec::Outcome::end) break;
        FREQV[J - 1] = f;
        RSQV[J - 1] = r;
        AMPV[J - 1] = a;
        PHAV[J - 1] = p;
        rec::list(J, f, r, a, p);
    }
}

}  // namespace zab2
