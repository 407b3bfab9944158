#include "common/observed.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "common/control_layout.h"
#include "common/input_layout.h"
#include "common/mathfn.h"
#include "common/records/paths.h"
#include "common/records/io.h"

namespace zab {

namespace {

// Whether the first NSTA names of zab4's station list (as many as it keeps)
// hold SOURCE.
bool names_source(const control::Values& c, const rec::Text<12>& SOURCE) {
    for (std::int32_t k = 0; k < std::min(c.NSTA, MAXSTA); ++k)
        if (c.FILDAT[k] == SOURCE) return true;
    return false;
}

std::string counts(long present, long years) {
    return std::to_string(present) + " present of " + std::to_string(years) + " years";
}

// Free units of the record facility for the two files.
constexpr int LUNCTL = 44, LUNDAT = 45;

}  // namespace

double Observed::on_zab_scale(double y) const {
    if (!EXPON || !power_transform_on(*EXPON)) return y;
    // A negative value has no real power: NaN, without the console's
    // diagnostic, which belongs to the programs' own tables.
    MathNotes quiet;
    return static_cast<float>(zpow(y, inverse_exponent(*EXPON), quiet));
}

Observed read_observed(const Dft& S, const std::string& dir) {
    const DriveRoot root(dir);
    Observed O;
    O.source = std::string(S.FILDAT.trimmed());
    while (!O.source.empty() && O.source.front() == ' ') O.source.erase(0, 1);
    if (O.source.empty()) return O;  // the header names no data file

    const std::string data = O.source, ctl = "VOLP/ZAB4.NL";
    // The control file is read even when the data file is gone, for its
    // EXPON, which the picture needs to bring a sum of bands to the scale of
    // the ZAB column.
    const bool have_data = resolve_existing(map_dos_name(data)).has_value();
    const std::string no_data = "the data file " + O.source + " is not there";
    if (!resolve_existing(map_dos_name(ctl))) {
        if (!have_data) {
            O.why = no_data;
            return O;
        }
        O.why = "zab4's control file VOLP/ZAB4.NL, which tells how " + O.source + " was read, is not there";
        return O;
    }
    if (!S.NGOOD.ok() || !S.NMISS.ok()) {
        O.why = "the header's counts of present and missing values are not readable";
        return O;
    }
    const long expect_present = std::lround(S.NGOOD.v), expect_years = expect_present + std::lround(S.NMISS.v);

    rec::Routine routine("RDOBS");
    try {
        // Read as zab4 reads it, without the echo; zab4 refuses a file
        // with more stations than it holds.
        rec::open_old(LUNCTL, ctl);
        control::Values c;
        control::read(LUNCTL, control::File::zab4, c, false);
        rec::close(LUNCTL);
        const std::int32_t MLAST = std::max(c.MFIRST, c.MLAST);
        if (c.NSTA > MAXSTA || !names_source(c, S.FILDAT) || c.NFREQ != S.NFREQ || c.IVAR < 1 || c.IVAR > 7 ||
            c.MFIRST < 1 || MLAST > 12) {
            O.why = "VOLP/ZAB4.NL is not the control file of this run (it does not name " + O.source +
                    " with " + std::to_string(S.NFREQ) + " bands)";
            return O;
        }
        O.month = MLAST;
        O.EXPON = c.EXPON;
        if (!have_data) {
            O.why = no_data;
            return O;
        }

        const bool power = power_transform_on(c.EXPON);
        rec::open_old(LUNDAT, data);
        long years = 0, present = 0;
        std::int32_t IYEAR = 0;
        float DATIN[12] = {};
        std::int32_t IDATN[12] = {};
        // Every record is read up to the last year of the header's window, as
        // zab4 reads them; the count of kept years bounds the reading.
        while (years <= expect_years) {
            if (c.IVAR == IVAR_EVENTS) {
                rec::read(LUNDAT, FMT_DATA_INT, IYEAR, std::span<std::int32_t>(IDATN));
                for (int m = 0; m < 12; ++m) DATIN[m] = static_cast<float>(IDATN[m]);
            } else {
                rec::read(LUNDAT, FMT_DATA_REAL, IYEAR, std::span<float>(DATIN));
            }
            if (IYEAR < S.NFIRST) continue;
            ++years;
            const float v = DATIN[MLAST - 1];
            if (!is_missing_value(c.IVAR, v)) {
                // The value as zab4 analysed it: present when it is at most
                // XMISS (a negative value has no real power and is not).
                double value = static_cast<float>(static_cast<double>(c.FACTOR) * static_cast<double>(v));
                MathNotes notes;
                if (power) value = value < 0.0 ? NAN : static_cast<float>(zpow(value, c.EXPON, notes));
                if (value <= XMISS) {
                    ++present;
                    O.points.push_back({static_cast<double>(IYEAR), value});
                }
                write_notes(rec::units(), notes);
            }
            if (IYEAR >= S.NLAST) break;
        }
        rec::close(LUNDAT);
        if (years != expect_years || present != expect_present) {
            O.points.clear();
            O.why = O.source + " gives " + (years > expect_years ? "more than " + std::to_string(expect_years) +
                                                                       " years"
                                                                 : counts(present, years)) +
                    " where the header counts " + counts(expect_present, expect_years) +
                    ": it is not the series analysed";
            return O;
        }
    } catch (const rec::Stop& s) {
        rec::close(LUNCTL);
        rec::close(LUNDAT);
        O.points.clear();
        std::string line = s.line;
        while (!line.empty() && line.front() == ' ') line.erase(0, 1);
        O.why = line;
        return O;
    }
    O.shown = true;
    return O;
}

}  // namespace zab
