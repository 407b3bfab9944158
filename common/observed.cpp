#include "common/observed.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/control_layout.h"
#include "common/data_read.h"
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

// The data reader's console lines, of which only the last is kept: the
// reason it gives before its error stop.
class LastLine final : public rec::Sink {
public:
    void open(int) override {}
    void record(int, const char* text, int length) override { last.assign(text, static_cast<std::size_t>(length)); }
    void fault(int, rec::Fault) override {}
    std::string last;
};

// A name or report line without its leading blanks.
std::string trimmed(std::string line) {
    line.erase(0, std::min(line.size(), line.find_first_not_of(' ')));
    return line;
}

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
    O.source = trimmed(std::string(S.FILDAT.trimmed()));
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
    LastLine trace;
    try {
        // Read as zab4 reads it, without the echo; zab4 refuses a file
        // with more stations than it holds.
        rec::open_old(LUNCTL, ctl);
        control::Values c;
        control::read(LUNCTL, control::File::zab4, c, false);
        rec::close(LUNCTL);
        // zab4 refuses a variable or month span that its reader does not know.
        const std::int32_t MLAST = span_last(c.MFIRST, c.MLAST);
        if (c.NSTA > MAXSTA || !names_source(c, S.FILDAT) || c.NFREQ != S.NFREQ || !known_variable(c.IVAR) ||
            !span_in_year(c.MFIRST, MLAST)) {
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

        // The series exactly as zab4 read it for the header's window; its
        // console lines are not the tool's and only the last is kept, for
        // the reason of a refusal.
        rec::open_old(LUNDAT, data);
        std::vector<float> DATA(NMAX), TIME(NMAX);
        std::int32_t NFIRST = S.NFIRST, NLAST = S.NLAST, MLAST_read = c.MLAST, NDATA = 0;
        read_monthly_data(LUNDAT, trace, NMAX, c.IVAR, XMISS, c.FACTOR, c.EXPON, S.NFIRST, S.NLAST, NFIRST, NLAST,
                          c.MFIRST, MLAST_read, DATA.data(), TIME.data(), NDATA);
        // Present as the analysis masks them: at most XMISS.
        const long years = NDATA;
        long present = 0;
        for (std::int32_t k = 0; k < NDATA; ++k)
            if (DATA[k] <= XMISS) {
                ++present;
                O.points.push_back({static_cast<double>(TIME[k]), static_cast<double>(DATA[k])});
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
        // The reader's error stop says only that it stopped; its reason is
        // the line it wrote before, about the data file. A run-time error
        // report names the file, record and field itself.
        O.why = s.line == "Execution terminated : 0" && !trace.last.empty() ? O.source + ": " + trimmed(trace.last)
                                                                            : trimmed(s.line);
        return O;
    }
    O.shown = true;
    return O;
}

}  // namespace zab
