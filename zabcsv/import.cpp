// The import: stations from the CSV files, checked against every field they
// must fit, written through the record facility under the programs' own
// templates, and read back under the same templates. Nothing is written
// until every check has passed; a file that exists is never replaced.
#include "zabcsv/import.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <span>
#include <tuple>

#include "common/control_layout.h"
#include "common/dft_layout.h"
#include "common/input_layout.h"
#include "common/names.h"
#include "common/paths.h"
#include "common/records/io.h"
#include "zabcsv/csv.h"
#include "zabcsv/io_util.h"
#include "zabcsv/shape.h"

namespace zabcsv {

namespace {

// The programs' capacities, as sizes.
constexpr std::size_t kMaxStations = zab::MAXSTA;
constexpr std::size_t kMaxYears = zab::NMAX;
constexpr std::size_t kMaxFreq = zab::MAXFRQ;
constexpr std::size_t kNameLength = 18;
constexpr int kUnit = 20;
const char* const kHeaderFile = "STATIONS.HDR";
const char* const kZab4Control = "VOLP/ZAB4.NL";
const char* const kZab2Control = "VOLP/ZAB.NL";

// The code each variable's missing months are written as: in the real
// layout a value at its limit, in the integer layout -1.
float missing_code(int ivar) {
    switch (ivar) {
        case 1: return 99.9f;
        case 2: case 3: case 4: return -1.0f;
        case 5: return 9999.9f;
        default: return 999999.9f;
    }
}

std::string fixed(double v, int d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", d, v);
    return buf;
}

// Whether v written with d decimals fits a field of w columns (a leading zero
// before the point may be dropped, as the writer does).
bool fits(double v, int w, int d) {
    std::string s = fixed(v, d);
    if (s.size() > static_cast<std::size_t>(w) && s.compare(0, 2, "0.") == 0) s.erase(0, 1);
    if (s.size() > static_cast<std::size_t>(w) && s.compare(0, 3, "-0.") == 0) s.erase(1, 1);
    return s.size() <= static_cast<std::size_t>(w);
}

double round_to(double v, int d) {
    const double s = std::pow(10.0, d);
    return std::round(v * s) / s;
}

// A real control value: the most decimals (at most 4) that fit the six
// columns of its field.
struct CtlReal {
    float value;  // as the program reads it back
    int decimals;
};
std::optional<CtlReal> control_real(double v) {
    for (int d = 4; d >= 1; --d)
        if (fits(v, 6, d)) return CtlReal{static_cast<float>(round_to(v, d)), d};
    return std::nullopt;
}

// One monthly value as it goes into its field.
struct Cell {
    float f = 0.0f;        // real layout
    std::int32_t i = 0;    // integer layout
    bool missing = true;
};

struct PreparedStation {
    const Station* st;
    std::int32_t id;
    rec::Text<18> name;
    float lat, lon, elev;
    std::int32_t first, last;
    std::string data_file;   // <id>.DAT
    std::string dft_name;    // the .DFT zab4 will write
    std::vector<std::vector<Cell>> cells;  // per year, 12
};

[[noreturn]] void refuse(const Value& v, const std::string& what) {
    throw InputError(v.at, "'" + v.text + "' " + what);
}

// Each calendar month's values of a station replaced by their residuals from
// that month's least-squares line over the years, plus the month's mean.
void detrend(Station& st) {
    for (int m = 0; m < 12; ++m) {
        double n = 0, sy = 0, sv = 0;
        for (const YearRecord& y : st.years)
            if (y.month[m].present) n += 1, sy += y.year, sv += y.month[m].v;
        if (n < 2) continue;
        const double ybar = sy / n;
        double sxx = 0, sxv = 0;
        for (const YearRecord& y : st.years)
            if (y.month[m].present) {
                const double dx = y.year - ybar;
                sxx += dx * dx;
                sxv += dx * y.month[m].v;
            }
        if (sxx <= 0) continue;
        const double b = sxv / sxx;
        for (YearRecord& y : st.years)
            if (y.month[m].present) y.month[m].v -= b * (y.year - ybar);
    }
}

// The file that stands in the way of `name`, in whatever letter case it
// has; nullopt when there is none.
std::optional<std::string> existing_ci(const std::string& name) {
    return zab::resolve_existing(zab::map_dos_name(name));
}

// The values of the two control files as the import writes them, and the
// decimals of each real: as chosen for the frequencies, EXPON and TREF, one
// for the fixed EXPTRD and FACTOR.
struct ControlValues {
    zab::control::Values zab4, zab2;  // zab4's station list: the data files; zab2's: the .DFT files
    std::vector<CtlReal> freqs;
    CtlReal expon, tref;

    ControlValues(const ImportOptions& o, const std::vector<PreparedStation>& ps, std::int32_t nfirst,
                  std::int32_t nlast, const std::vector<CtlReal>& f, CtlReal e, CtlReal t, std::int32_t ifirst,
                  std::int32_t ilast, std::int32_t istep)
        : freqs(f), expon(e), tref(t) {
        zab::control::Values& v = zab4;
        v.IVAR = o.ivar;
        v.VUNITS.assign(o.units);
        v.VTIME.assign("YEARS");
        v.NS = v.NQ = 1;
        v.MFIRST = v.MLAST = v.MONTH = o.month;
        v.NFIRST = nfirst;
        v.NLAST = nlast;
        v.ITIME = 0;
        v.NSTA = static_cast<std::int32_t>(ps.size());
        v.IFIRST = ifirst;
        v.ILAST = ilast;
        v.ISTEP = istep;
        for (std::size_t k = 0; k < ps.size(); ++k) v.FILDAT[k].assign(ps[k].data_file);
        v.NFREQ = static_cast<std::int32_t>(freqs.size());
        for (std::size_t k = 0; k < freqs.size(); ++k) v.FREQ[k] = freqs[k].value;
        v.IPHASE = o.iphase;
        v.NYEARS = nlast - nfirst + 1;
        v.EXPON = expon.value;
        v.EXPTRD = 0.0f;
        v.FACTOR = 1.0f;
        v.TREF = tref.value;
        v.FILHDR.assign(kHeaderFile);
        zab2 = zab4;
        for (std::size_t k = 0; k < ps.size(); ++k) zab2.FILDAT[k].assign(ps[k].dft_name);
    }
    ControlValues(const ControlValues&) = delete;

    // The decimals of `x`, a real of zab4 or zab2.
    int decimals(const float& x) const {
        const std::less<const float*> before;
        for (const zab::control::Values* v : {&zab4, &zab2}) {
            if (&x == &v->EXPON) return expon.decimals;
            if (&x == &v->TREF) return tref.decimals;
            if (!before(&x, v->FREQ) && before(&x, v->FREQ + freqs.size()))
                return freqs[static_cast<std::size_t>(&x - v->FREQ)].decimals;
        }
        return 1;
    }
};

// Reads a control file back on kUnit line by line, each value under its
// reading template, and throws InputError (naming the file and record) at
// the first that does not come back as written.
struct ReadBack {
    std::string file;
    int record = 0;

    [[noreturn]] void mismatch(const std::string& what) const {
        throw InputError(Where{file, record}, "reads back wrong: " + what);
    }
    template <class T>
    T next(const zab::control::Line& line) {
        T v{};
        ++record;
        rec::read(kUnit, zab::control::read_format(line.kind), v);
        return v;
    }
    void operator()(const zab::control::Line& line, std::int32_t want) {
        const std::int32_t v = next<std::int32_t>(line);
        if (v != want) mismatch(std::to_string(v) + " instead of " + std::to_string(want));
    }
    void operator()(const zab::control::Line& line, float want) {
        const float v = next<float>(line);
        if (v != want) mismatch(fixed(v, 6) + " instead of " + fixed(want, 6));
    }
    template <std::size_t N>
    void operator()(const zab::control::Line& line, const rec::Text<N>& want) {
        const rec::Text<N> v = next<rec::Text<N>>(line);
        if (!(v == want)) mismatch(std::string(v.trimmed()));
    }
    template <class T, std::size_t N>
    void operator()(const zab::control::Line& line, std::int32_t count, const T (&list)[N]) {
        for (std::int32_t k = 0; k < count && k < static_cast<std::int32_t>(N); ++k) (*this)(line, list[k]);
    }
};

// Writes everything; each file closed before the next.
void write_files(const ImportOptions& o, const std::vector<PreparedStation>& ps, std::int32_t nfirst,
                 std::int32_t nlast, const std::vector<CtlReal>& freqs, CtlReal expon, CtlReal tref,
                 std::int32_t ifirst, std::int32_t ilast, std::int32_t istep) {
    rec::Routine routine("ZABCSV");
    auto create = [](const std::string& name) {
        if (!rec::open_new(kUnit, name)) rec::runtime_error(rec::ErrNo::open_exists, "file '" + name + "' exists");
    };
    for (const PreparedStation& p : ps) {
        create(p.data_file);
        for (std::size_t k = 0; k < p.st->years.size(); ++k) {
            const std::int32_t year = p.st->years[k].year;
            if (o.ivar == zab::IVAR_EVENTS) {
                std::int32_t v[12];
                for (int m = 0; m < 12; ++m) v[m] = p.cells[k][m].i;
                rec::write(kUnit, zab::FMT_DATA_INT, year, std::span<const std::int32_t>(v));
            } else {
                float v[12];
                for (int m = 0; m < 12; ++m) v[m] = p.cells[k][m].f;
                rec::write(kUnit, zab::FMT_DATA_REAL, year, std::span<const float>(v));
            }
        }
        rec::close(kUnit);
    }
    create(kHeaderFile);
    for (const PreparedStation& p : ps)
        rec::write(kUnit, zab::layout::STATION_HEADER, p.id, p.first, p.last, p.lat, p.lon, p.elev, p.name);
    rec::close(kUnit);

    const ControlValues c(o, ps, nfirst, nlast, freqs, expon, tref, ifirst, ilast, istep);
    const zab::control::Decimals decimals = [&](const float& x) { return c.decimals(x); };
    create(kZab4Control);
    zab::control::write(rec::units(), kUnit, zab::control::File::zab4, c.zab4, decimals);
    rec::close(kUnit);
    create(kZab2Control);
    zab::control::write(rec::units(), kUnit, zab::control::File::zab2, c.zab2, decimals);
    rec::close(kUnit);
}

// Reads every written file back under the programs' reading templates and
// throws InputError (naming the written file and record) at the first value
// that does not come back as meant.
void read_back(const ImportOptions& o, const std::vector<PreparedStation>& ps, std::int32_t nfirst,
               std::int32_t nlast, const std::vector<CtlReal>& freqs, CtlReal expon, CtlReal tref,
               std::int32_t ifirst, std::int32_t ilast, std::int32_t istep) {
    rec::Routine routine("ZABCSV");
    auto mismatch = [](const std::string& file, int record, const std::string& what) {
        throw InputError(Where{file, record}, "reads back wrong: " + what);
    };
    for (const PreparedStation& p : ps) {
        rec::open_old(kUnit, p.data_file);
        for (std::size_t k = 0; k < p.st->years.size(); ++k) {
            const int record = static_cast<int>(k) + 1;
            std::int32_t year = 0;
            float v[12] = {};
            if (o.ivar == zab::IVAR_EVENTS) {
                std::int32_t iv[12] = {};
                rec::read(kUnit, zab::FMT_DATA_INT, year, std::span<std::int32_t>(iv));
                for (int m = 0; m < 12; ++m) v[m] = static_cast<float>(iv[m]);
            } else {
                rec::read(kUnit, zab::FMT_DATA_REAL, year, std::span<float>(v));
            }
            if (year != p.st->years[k].year) mismatch(p.data_file, record, "year " + std::to_string(year));
            for (int m = 0; m < 12; ++m) {
                const Cell& c = p.cells[k][m];
                const float want = o.ivar == zab::IVAR_EVENTS ? static_cast<float>(c.i) : c.f;
                const bool miss = zab::is_missing_value(o.ivar, v[m]);
                if (miss != c.missing || (!c.missing && v[m] != want))
                    mismatch(p.data_file, record, "month " + std::to_string(m + 1) + " reads " + fixed(v[m], 4));
            }
        }
        rec::close(kUnit);
    }
    rec::open_old(kUnit, kHeaderFile);
    for (std::size_t k = 0; k < ps.size(); ++k) {
        const PreparedStation& p = ps[k];
        std::int32_t id = 0, a = 0, b = 0;
        float lat = 0, lon = 0, elev = 0;
        rec::Text<18> name;
        rec::read(kUnit, zab::layout::STATION_HEADER, id, a, b, lat, lon, elev, name);
        if (id != p.id || a != p.first || b != p.last || lat != p.lat || lon != p.lon || elev != p.elev ||
            !(name == p.name))
            mismatch(kHeaderFile, static_cast<int>(k) + 1, "station " + std::to_string(id));
    }
    rec::close(kUnit);

    const ControlValues c(o, ps, nfirst, nlast, freqs, expon, tref, ifirst, ilast, istep);
    for (const auto& [file, f, want] : {std::tuple{kZab4Control, zab::control::File::zab4, &c.zab4},
                                        std::tuple{kZab2Control, zab::control::File::zab2, &c.zab2}}) {
        rec::open_old(kUnit, file);
        zab::control::lines(f, *want, ReadBack{file});
        rec::close(kUnit);
    }
}

}  // namespace

int run_import(const ImportOptions& o) {
    const Where opt{"command line"};
    auto opt_error = [&](const std::string& what) { throw InputError(opt, what); };
    if (o.ivar < 1 || o.ivar > 7) opt_error("--ivar must be 1 to 7");
    if (o.month < 1 || o.month > 12) opt_error("--month must be 1 to 12");
    if (o.inputs.empty()) opt_error("no data file named");
    if (o.freq.empty()) opt_error("give the frequencies with --freq F1,F2,... or the periods with --periods P1,P2,...");
    if (o.freq.size() > kMaxFreq) opt_error("more than " + std::to_string(kMaxFreq) + " frequencies");
    if (o.units.size() > 8) opt_error("--units holds more than 8 characters");
    if (o.iphase < -9999 || o.iphase > 99999) opt_error("--iphase does not fit its field (5 columns)");

    // Read everything first.
    std::vector<StationMeta> meta;
    if (o.stations) meta = read_meta(*o.stations, parse_or_throw(*o.stations));
    MissingWords na{o.na};
    std::vector<Station> stations;
    for (const std::string& f : o.inputs) add_data_file(f, parse_or_throw(f), na, meta, stations);
    if (stations.size() > kMaxStations)
        throw InputError(stations[kMaxStations].at, "station " + std::to_string(stations[kMaxStations].id) +
                                                        " is one more than the " + std::to_string(kMaxStations) +
                                                        " stations a run holds");
    if (o.detrend)
        for (Station& s : stations) detrend(s);

    std::vector<PreparedStation> ps;
    std::int32_t nfirst = 0, nlast = 0;
    std::size_t rounded = 0;
    for (Station& st : stations) {
        if (st.id < 1 || st.id > 9999999)
            throw InputError(st.at, "station number " + std::to_string(st.id) +
                                        " does not fit: the programs take 1 to 9999999 (seven digits)");
        if (st.years.size() > kMaxYears)
            throw InputError(st.years[kMaxYears].at, "station " + std::to_string(st.id) +
                                                         " has more than the " + std::to_string(kMaxYears) +
                                                         " years a series holds");
        PreparedStation p;
        p.st = &st;
        p.id = static_cast<std::int32_t>(st.id);
        const StationMeta* m = nullptr;
        for (const StationMeta& x : meta)
            if (x.id == st.id) m = &x;
        std::string name = m ? m->name : std::string();
        if (name.size() > kNameLength) {
            std::cerr << "zabcsv: warning: " << m->at.file << ", line " << m->at.line << ": station name '" << name
                      << "' is longer than 18 characters; cut to '" << name.substr(0, kNameLength) << "'\n";
            name.resize(kNameLength);
        }
        p.name = rec::Text<18>(name);
        const double lat = m ? m->lat : 0.0, lon = m ? m->lon : 0.0, elev = m ? m->elev : 0.0;
        const Where mat = m ? m->at : st.at;
        auto fit_meta = [&](double v, int w, int d, const char* what, int col) {
            if (!fits(v, w, d)) {
                Where w2 = mat;
                w2.column_name = what;
                w2.column = m ? col : 0;
                throw InputError(w2, std::string(what) + " " + fixed(v, d) + " of station " + std::to_string(st.id) +
                                         " does not fit its field of the station header (" + std::to_string(w) +
                                         " columns)");
            }
            return static_cast<float>(round_to(v, d));
        };
        p.lat = fit_meta(lat, 8, 1, "lat", m ? m->lat_col : 0);
        p.lon = fit_meta(lon, 8, 1, "lon", m ? m->lon_col : 0);
        p.elev = fit_meta(elev, 6, 0, "elev", m ? m->elev_col : 0);  // the point takes the seventh column
        p.first = st.years.front().year;
        p.last = st.years.back().year;
        for (std::int32_t y : {p.first, p.last})
            if (y < -999 || y > 9999)
                throw InputError(y == p.first ? st.years.front().at : st.years.back().at,
                                 "year " + std::to_string(y) + " does not fit the station header (4 columns)");
        rec::Text<12> fn;
        zab::MKFNAM(o.ivar, 1, o.month, p.id, 3, fn);
        p.dft_name = std::string(fn.trimmed());
        p.data_file = std::to_string(p.id) + ".DAT";
        for (const YearRecord& y : st.years) {
            std::vector<Cell> row(12);
            for (int mo = 0; mo < 12; ++mo) {
                const Value& v = y.month[mo];
                Cell& c = row[mo];
                if (!v.present) {
                    c.missing = true;
                    c.f = missing_code(o.ivar);
                    c.i = -1;
                    continue;
                }
                c.missing = false;
                if (o.ivar == zab::IVAR_EVENTS) {
                    const double r = std::round(v.v);
                    if (!o.detrend && r != v.v) refuse(v, "is not a whole count (event counts are integers)");
                    if (r < -999999 || r > 9999999) refuse(v, "does not fit the count field (7 columns)");
                    c.i = static_cast<std::int32_t>(r);
                    c.f = static_cast<float>(r);
                } else {
                    const double r = round_to(v.v, 1);
                    if (!fits(r, 9, 1)) refuse(v, "does not fit the data field (9 columns, one decimal)");
                    c.f = static_cast<float>(r);
                    if (fixed(c.f, 1) != fixed(r, 1)) refuse(v, "cannot be held to one decimal in single precision");
                    if (std::fabs(r - v.v) > 1e-9 * std::max(1.0, std::fabs(v.v))) ++rounded;
                }
                if (zab::is_missing_value(o.ivar, c.f))
                    refuse(v, o.detrend ? "is present, but after the detrending (" + fixed(c.f, 1) +
                                              ") the variable would read it as missing"
                                        : "is present, but the variable reads it as missing");
            }
            p.cells.push_back(std::move(row));
        }
        // zab4 needs four present values of the analysed month; say so now
        // rather than leave the user to its message at the station.
        std::size_t in_month = 0;
        for (const YearRecord& y : st.years) in_month += y.month[static_cast<std::size_t>(o.month - 1)].present;
        if (in_month < 4)
            std::cerr << "zabcsv: warning: station " << st.id << " has " << in_month << " present value(s) of month "
                      << o.month << "; zab4 refuses a station with fewer than 4 (and stops at one with fewer than 2)\n";
        nfirst = ps.empty() ? p.first : std::min(nfirst, p.first);
        nlast = ps.empty() ? p.last : std::max(nlast, p.last);
        ps.push_back(std::move(p));
    }
    for (std::size_t a = 0; a < ps.size(); ++a)
        for (std::size_t b = a + 1; b < ps.size(); ++b)
            if (ps[a].id == ps[b].id) opt_error("station " + std::to_string(ps[a].id) + " appears twice");

    std::vector<CtlReal> freqs;
    for (double f : o.freq) {
        auto r = control_real(f);
        if (!(f > 0.0) || !r || r->value <= 0.0f)
            opt_error("frequency " + fixed(f, 6) + " does not fit its field (6 columns, above 0)");
        freqs.push_back(*r);
    }
    const auto expon = control_real(o.expon), tref = control_real(o.tref);
    if (!expon) opt_error("--expon does not fit its field (6 columns)");
    if (!tref) opt_error("--tref does not fit its field (6 columns)");
    const std::int32_t ifirst = o.grid_first.value_or(nfirst), ilast = o.grid_last.value_or(nlast),
                       istep = o.grid_step.value_or(1);
    if (istep == 0) opt_error("the grid step must not be 0");
    for (std::int32_t g : {ifirst, ilast, istep})
        if (g < -9999 || g > 99999) opt_error("a grid value does not fit its field (5 columns)");

    // Where to write; nothing may exist yet.
    std::error_code ec;
    std::filesystem::create_directories(o.dir, ec);
    if (::chdir(o.dir.c_str()) != 0) opt_error("cannot enter the directory " + o.dir);
    std::vector<std::string> targets;
    for (const PreparedStation& p : ps) targets.push_back(p.data_file);
    targets.insert(targets.end(), {kHeaderFile, kZab4Control, kZab2Control});
    for (const std::string& t : targets)
        if (const auto found = existing_ci(t)) {
            std::cerr << "zabcsv: " << (std::filesystem::path(o.dir) / *found).string()
                      << (*found == t ? "" : " (as " + t + ")")
                      << " exists; it is not replaced and nothing was written\n";
            return 1;
        }
    bool made_volp = false;
    if (!existing_ci("VOLP")) {
        std::filesystem::create_directory("VOLP", ec);
        made_volp = !ec;
    }

    auto remove_written = [&] {
        rec::reset();
        for (const std::string& t : targets) std::filesystem::remove(t, ec);
        if (made_volp) std::filesystem::remove("VOLP", ec);
    };
    try {
        write_files(o, ps, nfirst, nlast, freqs, *expon, *tref, ifirst, ilast, istep);
        read_back(o, ps, nfirst, nlast, freqs, *expon, *tref, ifirst, ilast, istep);
    } catch (...) {
        remove_written();
        throw;
    }

    std::size_t values = 0, present = 0;
    for (const Station& s : stations)
        for (const YearRecord& y : s.years) {
            values += 12;
            for (const Value& v : y.month) present += v.present;
        }
    std::cout << "zabcsv import: " << ps.size() << " station(s), " << present << " values present, "
              << values - present << " missing (written as " << fixed(missing_code(o.ivar), 1) << "), years " << nfirst
              << "-" << nlast << ", in " << o.dir << "\n";
    if (rounded) std::cout << "  " << rounded << " value(s) rounded to the one decimal of the data field\n";
    if (o.detrend)
        std::cout << "  detrended: each calendar month of each station keeps its mean and loses its straight-line "
                     "trend over the years\n";
    for (const PreparedStation& p : ps)
        std::cout << "  " << p.data_file << "  station " << p.id << " '" << p.name.trimmed() << "' " << p.first << "-"
                  << p.last << " -> zab4 writes " << p.dft_name << "\n";
    std::cout << "  " << kHeaderFile << ", " << kZab4Control << ", " << kZab2Control
              << " written and read back; run zab4, then zab2, in " << o.dir << "\n";
    return 0;
}

}  // namespace zabcsv
