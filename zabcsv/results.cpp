// The adapter from the shared reader of result files to the export's view.
#include "zabcsv/results.h"

#include "common/records/io.h"
#include "zabplot/spectral.h"

namespace zabcsv {

namespace {
constexpr int LUNTXT = 30, LUNNUM = 31;

template <class N>
XNum x(const N& n) {
    XNum r;
    r.v = n.v;
    r.fill = n.fill;
    return r;
}
std::string text(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return std::string(s);
}
}  // namespace

XFile read_results(const std::string& name, bool zab) {
    rec::Routine routine("RDDFT");
    XFile f;
    f.zab = zab;
    if (zab) rec::runtime_error(rec::ErrNo::open_failed, "reading a .ZAB file is not available yet");
    rec::open_old(LUNTXT, name);
    rec::open_old(LUNNUM, name);
    zabplot::Spectral S;
    zabplot::RDPLOT(LUNTXT, LUNNUM, S);
    rec::close(LUNTXT);
    rec::close(LUNNUM);
    const int first_band = S.old_layout ? 18 : 13;
    XStation& st = f.st;
    st.id = S.IDNUM, st.id_fill = S.IDNUM_fill, st.name = text(S.IDNAME.view());
    st.lat = x(S.ALAT), st.lon = x(S.ALON), st.elev = x(S.ELEV);
    st.variable = text(S.VARNAM.view()), st.month = text(S.MONLAB.view());
    st.first_year = S.NFIRST, st.last_year = S.NLAST;
    st.n_present = x(S.NGOOD), st.n_missing = x(S.NMISS), st.has_counts = true;
    st.fiducial = S.TREF, st.mean = S.AVG, st.sd = S.SD;
    for (const zabplot::Band& b : S.bands) {
        XBand xb;
        xb.band = b.J;
        xb.record = first_band + b.J - 1;
        xb.freq = x(b.FREQ), xb.period = x(b.PER), xb.rsq = x(b.RSQ), xb.amp = x(b.AMP), xb.pha = x(b.PHA);
        xb.fratio = x(b.FRATIO);
        f.bands.push_back(xb);
    }
    int record = first_band + S.NFREQ + 3;
    for (const zabplot::Row& r : S.rows) {
        XRow xr;
        xr.record = ++record;
        xr.time = x(r.T), xr.value = x(r.ZAB), xr.integral = x(r.INTEG), xr.derivative = x(r.DERIV);
        f.rows.push_back(xr);
    }
    return f;
}

}  // namespace zabcsv
