#include "common/observed.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <sys/stat.h>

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

// Where the file at `path` stands on disk, when it is there.
std::optional<rec::FileStamp> stamp_of(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return rec::FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                          static_cast<std::int64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                          st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// The series of the data file on `in` as zab4 read it for the header's
// window, into O (or O.why); its console lines are not the tool's and only
// the last is kept, for the reason of a refusal.
void read_series(rec::Source in, const ObservedRead& r, Observed& O) {
    LastLine trace;
    try {
        std::vector<float> DATA(NMAX), TIME(NMAX);
        std::int32_t NFIRST = r.NFIRST, NLAST = r.NLAST, MLAST_read = r.MLAST, NDATA = 0;
        read_monthly_data(in, trace, NMAX, r.IVAR, XMISS, r.FACTOR, r.EXPON, r.NFIRST, r.NLAST, NFIRST, NLAST,
                          r.MFIRST, MLAST_read, DATA.data(), TIME.data(), NDATA);
        // Present as the analysis masks them: at most XMISS.
        const long years = NDATA;
        long present = 0;
        for (std::int32_t k = 0; k < NDATA; ++k)
            if (DATA[k] <= XMISS) {
                ++present;
                O.points.push_back({static_cast<double>(TIME[k]), static_cast<double>(DATA[k])});
            }
        if (in.input() == nullptr) rec::close(in.unit());
        if (years != r.expect_years || present != r.expect_present) {
            O.points.clear();
            O.why = O.source + " gives " +
                    (years > r.expect_years ? "more than " + std::to_string(r.expect_years) + " years"
                                            : counts(present, years)) +
                    " where the header counts " + counts(r.expect_present, r.expect_years) +
                    ": it is not the series analysed";
            return;
        }
    } catch (const rec::Stop& s) {
        if (in.input() == nullptr) rec::close(in.unit());
        O.points.clear();
        // The reader's error stop says only that it stopped; its reason is
        // the line it wrote before, about the data file. A run-time error
        // report names the file, record and field itself.
        O.why = s.line == "Execution terminated : 0" && !trace.last.empty() ? O.source + ": " + trimmed(trace.last)
                                                                            : trimmed(s.line);
        return;
    }
    O.shown = true;
}

}  // namespace

double Observed::on_zab_scale(double y) const {
    if (!EXPON || !power_transform_on(*EXPON)) return y;
    // A negative value has no real power: NaN, without the console's
    // diagnostic, which belongs to the programs' own tables.
    MathNotes quiet;
    return static_cast<float>(zpow(y, inverse_exponent(*EXPON), quiet));
}

ObservedReader::Control ObservedReader::control(const std::string& name, const std::string& path) {
    const std::optional<rec::FileStamp> before = stamp_of(path);
    if (const auto kept = controls_.find(path); before && kept != controls_.end() && kept->second.stamp == *before)
        return kept->second.read;
    Control read;
    try {
        rec::open_old(LUNCTL, name);
        auto c = std::make_shared<control::Values>();
        control::read(LUNCTL, control::File::zab4, *c, false);
        rec::close(LUNCTL);
        read = std::shared_ptr<const control::Values>(std::move(c));
    } catch (const rec::Stop& s) {
        rec::close(LUNCTL);
        read = trimmed(s.line);
    }
    // Kept only when the file stood still while it was read.
    if (before && stamp_of(path) == before) controls_[path] = {*before, read};
    else controls_.erase(path);
    return read;
}

ObservedRead ObservedReader::locate(const Dft& S, const std::string& dir) {
    const DriveRoot root(dir);
    ObservedRead r;
    Observed& O = r.observed;
    O.source = trimmed(std::string(S.FILDAT.trimmed()));
    if (O.source.empty()) return r;  // the header names no data file

    const std::string data = O.source, ctl = "VOLP/ZAB4.NL";
    // The control file is read even when the data file is gone, for its
    // EXPON, which the picture needs to bring a sum of bands to the scale of
    // the ZAB column.
    const bool have_data = resolve_existing(map_dos_name(data)).has_value();
    const std::string no_data = "the data file " + O.source + " is not there";
    const std::optional<std::string> ctl_path = resolve_existing(map_dos_name(ctl));
    if (!ctl_path) {
        if (!have_data) {
            O.why = no_data;
            return r;
        }
        O.why = "zab4's control file VOLP/ZAB4.NL, which tells how " + O.source + " was read, is not there";
        return r;
    }
    if (!S.NGOOD.ok() || !S.NMISS.ok()) {
        O.why = "the header's counts of present and missing values are not readable";
        return r;
    }
    r.expect_present = std::lround(S.NGOOD.v);
    r.expect_years = r.expect_present + std::lround(S.NMISS.v);

    rec::Routine routine("RDOBS");
    // Read as zab4 reads it, without the echo; zab4 refuses a file with
    // more stations than it holds. The same file read for an earlier
    // station is not read again.
    const Control read = control(ctl, *ctl_path);
    if (const std::string* why = std::get_if<std::string>(&read)) {
        O.why = *why;
        return r;
    }
    const control::Values& c = *std::get<std::shared_ptr<const control::Values>>(read);
    // zab4 refuses a variable or month span that its reader does not know.
    const std::int32_t MLAST = span_last(c.MFIRST, c.MLAST);
    if (c.NSTA > MAXSTA || !names_source(c, S.FILDAT) || c.NFREQ != S.NFREQ || !known_variable(c.IVAR) ||
        !span_in_year(c.MFIRST, MLAST)) {
        O.why = "VOLP/ZAB4.NL is not the control file of this run (it does not name " + O.source + " with " +
                std::to_string(S.NFREQ) + " bands)";
        return r;
    }
    O.month = MLAST;
    O.EXPON = c.EXPON;
    if (!have_data) {
        O.why = no_data;
        return r;
    }
    r.IVAR = c.IVAR, r.FACTOR = c.FACTOR, r.EXPON = c.EXPON, r.MFIRST = c.MFIRST, r.MLAST = c.MLAST;
    r.NFIRST = S.NFIRST, r.NLAST = S.NLAST;
    // The data file is held here, where its name is looked up, and read
    // later on any thread; one that cannot be held is read on its unit now.
    rec::FileBytes held;
    if (rec::hold_file(data, held)) {
        r.data = std::move(held);
        return r;
    }
    try {
        rec::open_old(LUNDAT, data);
    } catch (const rec::Stop& s) {
        O.why = trimmed(s.line);
        return r;
    }
    read_series(LUNDAT, r, O);
    return r;
}

Observed read_located(ObservedRead&& r) {
    Observed O = std::move(r.observed);
    if (!r.data) return O;
    rec::Routine routine("RDOBS");
    rec::Input in(*r.data);
    read_series(in, r, O);
    return O;
}

Observed read_observed(const Dft& S, const std::string& dir) {
    ObservedReader reader;
    return read_located(reader.locate(S, dir));
}

}  // namespace zab
