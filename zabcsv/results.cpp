// The adapter from the programs' shared reader of result files to the
// export's view.
#include "zabcsv/results.h"

#include <iostream>
#include <optional>

#include "common/dft_read.h"
#include "common/records/io.h"

namespace zabcsv {

namespace {
// Both units are opened on the same file, and the shared reader is given the pair, LUNNUM first.
constexpr int LUNTXT = 30, LUNNUM = 31;

XNum x(const zab::Num& n) {
    XNum r;
    r.v = n.v;
    r.fill = n.fill;
    return r;
}
// Strips NULs and blanks at the end but only blanks at the front, so an all-blank field comes out
// empty.
std::string text(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return std::string(s);
}

// Records are numbered consecutively from first_record, one for each row, whether or not its
// values are filled.
void rows_of(const std::vector<zab::TableRow>& rows, int first_record, XFile& f) {
    int record = first_record;
    for (const zab::TableRow& r : rows) {
        XRow xr;
        xr.record = record++;
        xr.time = x(r.T), xr.value = x(r.ZAB), xr.integral = x(r.INTEG), xr.derivative = x(r.DERIV);
        f.rows.push_back(xr);
    }
}

// The export's view of a spectral result file read by the shared reader.
XFile from_dft(zab::Dft dft) {
    XFile f;
    f.dft = std::move(dft);
    // S refers to the copy inside f, because the parameter dft has been moved from by now.
    const zab::Dft& S = f.dft;
    XStation& st = f.st;
    const int first_band = S.old_layout ? 18 : 13;
    st.id = S.IDNUM, st.id_fill = S.IDNUM_fill, st.name = text(S.IDNAME.view());
    st.lat = x(S.ALAT), st.lon = x(S.ALON), st.elev = x(S.ELEV);
    st.variable = text(S.VARNAM.view()), st.month = text(S.MONLAB.view());
    st.first_year = S.NFIRST, st.last_year = S.NLAST;
    st.n_present = x(S.NGOOD), st.n_missing = x(S.NMISS), st.has_counts = true;
    st.fiducial = S.TREF, st.mean = S.AVG, st.sd = S.SD;
    f.bands.reserve(S.bands.size());
    for (const zab::DftBand& b : S.bands) {
        XBand xb;
        xb.band = b.J;
        // The record follows from the band's own number, not its place in the vector: band 4 is
        // record 16, or 21 in the old layout.
        xb.record = first_band + b.J - 1;
        xb.freq = x(b.FREQ), xb.period = x(b.PER), xb.rsq = x(b.RSQ), xb.amp = x(b.AMP), xb.pha = x(b.PHA);
        xb.fratio = x(b.FRATIO);
        f.bands.push_back(xb);
    }
    // Three records separate the last band from the first row: with NFREQ 10 in the newer layout
    // the bands take records 13 to 22 and the rows start at 26.
    rows_of(S.rows, first_band + S.NFREQ + 3, f);
    return f;
}
}  // namespace

std::optional<XFile> read_held_results(const rec::FileBytes& held) {
    zab::Dft S;
    // Whatever was read into S before a failure is dropped with it.
    if (!zab::read_held_dft(held, S)) return std::nullopt;
    return from_dft(std::move(S));
}

XFile read_results(const std::string& path, bool zab) {
    // The routine zab2 reads a spectral result file under, so that a damaged
    // file gets the same report; a message the reader writes on the console
    // goes to the error output with it.
    rec::Routine routine("RDDFT");
    std::string console;
    rec::capture_console(&console);
    // Runs on a normal return and when an exception unwinds, detaching the buffer before printing
    // it. It holds a reference to console, which must therefore be declared first.
    struct Restore {
        std::string& text;
        ~Restore() {
            rec::capture_console(nullptr);
            if (!text.empty()) std::cerr << text;
        }
    } restore{console};
    XFile f;
    f.zab = zab;
    rec::open_old_host(LUNTXT, path);
    rec::open_old_host(LUNNUM, path);
    XStation& st = f.st;
    if (zab) {
        zab::Zab Z;
        zab::read_zab(LUNNUM, LUNTXT, Z);
        f.station_record = 3;
        st.id = Z.IDNUM, st.id_fill = Z.IDNUM_fill, st.name = text(Z.IDNAME.view());
        st.lat = x(Z.ALAT), st.lon = x(Z.ALON), st.elev = x(Z.ELEV);
        st.first_year = Z.NFIRST, st.last_year = Z.NLAST;
        st.fiducial = Z.TREF, st.mean = Z.AVG, st.sd = Z.SD;
        // The rows of a .ZAB start at the fixed record 14; bands and dft stay empty and has_counts
        // stays false.
        rows_of(Z.rows, 14, f);
    } else {
        zab::Dft S;
        // The throw comes before the conversion, so the record and message are taken from S while
        // it is still whole.
        if (const zab::BandCount c = zab::read_dft(LUNNUM, LUNTXT, S); c != zab::BandCount::ok)
            throw BadBandCount{zab::band_count_record(S), zab::band_count_problem(c, S.NFREQ)};
        // Replaces all of f, including the zab flag set above; from_dft leaves that false, which
        // is right in this branch.
        f = from_dft(std::move(S));
    }
    rec::close(LUNTXT);
    rec::close(LUNNUM);
    return f;
}

}  // namespace zabcsv
