// The import: stations from the CSV files, checked against every field they
// must fit, written through the record facility under the programs' own
// templates, and read back under the same templates. Nothing is written
// until every check has passed; a file that exists is replaced only when
// asked, and then only once every new file is written and read back.
#include "zabcsv/import.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <exception>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <tuple>

#include "common/control_layout.h"
#include "common/data_read.h"
#include "common/dft_layout.h"
#include "common/fstat.h"
#include "common/input_layout.h"
#include "common/names.h"
#include "common/pipeline.h"
#include "common/threads.h"
#include "common/records/paths.h"
#include "common/records/io.h"
#include "zabcsv/created.h"
#include "zabcsv/csv.h"
#include "zabcsv/io_util.h"
#include "zabcsv/shape.h"
#include "zabcsv/station_ids.h"

namespace zabcsv {

namespace {

// The programs' capacities, as sizes.
constexpr std::size_t kMaxFreq = zab::MAXFRQ;
constexpr std::size_t kNameLength = 18;
// One unit serves the files written and read here, so a file must be closed before the next is
// opened.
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
    // A very large value is cut to the 63 characters the buffer holds. That is still wider than
    // the fields tested in this file, so fits refuses it.
    std::snprintf(buf, sizeof buf, "%.*f", d, v);
    return buf;
}

// Whether v written with d decimals fits a field of w columns (a leading zero
// before the point may be dropped, as the writer does).
bool fits(double v, int w, int d) {
    std::string s = fixed(v, d);
    // In six columns 0.1234 fits as it is; -0.1234 takes seven, becomes -.1234 and fits; 12.5000
    // has no zero to drop and does not.
    if (s.size() > static_cast<std::size_t>(w) && s.compare(0, 2, "0.") == 0) s.erase(0, 1);
    if (s.size() > static_cast<std::size_t>(w) && s.compare(0, 3, "-0.") == 0) s.erase(1, 1);
    return s.size() <= static_cast<std::size_t>(w);
}

// Whether a value r rounded to one decimal, and f, r in single precision,
// surely pass both checks of a data field (r fits 9 columns with one
// decimal, and f is written with the same digits), without writing them out:
// below 100000 in magnitude r takes at most 8 columns, and f lies within
// 2^-8 of r, far less than the 0.05 from r to the nearest point where its
// digit changes. False means: check by writing them out.
bool value_fits_data_field(double r, float f) {
    return std::fabs(r) < 100000.0 && std::fabs(static_cast<double>(f) - r) < 0.01;
}

double round_to(double v, int d) {
    const double s = std::pow(10.0, d);
    // std::round takes halves away from zero: 2.25 to one decimal is 2.3, where printing 2.25
    // directly commonly gives 2.2. Rounding first settles the digit that goes into the field.
    return std::round(v * s) / s;
}

// A real control value: the most decimals (at most 4) that fit the six
// columns of its field.
struct CtlReal {
    // read_back tests for equality with this, so it must be rounded to the same decimals as the
    // text that is written.
    float value;  // as the program reads it back
    int decimals;
};
// Starts at four decimals and goes down: 12.5 as 12.5000 takes seven columns, as 12.500 six, so
// three decimals are kept. Further digits are rounded away. 12345.6 does not fit even with one
// decimal and gives nullopt.
std::optional<CtlReal> control_real(double v) {
    for (int d = 4; d >= 1; --d)
        if (fits(v, 6, d)) return CtlReal{static_cast<float>(round_to(v, d)), d};
    return std::nullopt;
}

// The records of write statements as the bytes of a file: each record
// followed by CR LF.
struct TextSink final : rec::Sink {
    std::string bytes;
    void open(int) override {}
    void record(int, const char* text, int length) override {
        bytes.append(text, static_cast<std::size_t>(length));
        bytes += "\r\n";
    }
    // The templates are fixed and every item has been checked to fit: a
    // fault is a fault of this program.
    void fault(int, rec::Fault f) override { throw std::logic_error("a record cannot be composed: " + f.text); }
};

// One monthly value as it goes into its field.
struct Cell {
    float f = 0.0f;        // real layout
    std::int32_t i = 0;    // integer layout
    // A missing cell carries a code in both layouts, so write_files need not look at this flag.
    // read_back does, to check that the code is taken as missing.
    bool missing = true;
};

struct PreparedStation {
    const Station* st;
    const StationMeta* meta;  // its station table row, if any
    std::int32_t id;
    rec::Text<18> name;
    // Already rounded to the decimals of the header fields, so that read_back can test for
    // equality.
    float lat, lon, elev;
    std::int32_t first, last;
    std::string data_file;   // <id>.DAT
    std::string dft_name;    // the .DFT zab4 will write
    std::vector<std::vector<Cell>> cells;  // per year, 12
};

// A station as the messages after the reading name it: its number, and the
// identifier the CSV gave it when that is another text.
std::string label_of(const Station& st) {
    const std::string n = std::to_string(st.id);
    return st.key == n ? n : n + " (" + st.key + ")";
}

// The identifiers of the stations, with their names and positions as the
// station table gave them.
std::string station_ids(const std::vector<PreparedStation>& ps) {
    std::vector<StationIdRow> rows;
    for (const PreparedStation& p : ps) {
        StationIdRow r;
        r.id = p.id;
        r.station = p.st->key;
        if (p.meta) r.name = p.meta->name, r.lat = p.meta->lat, r.lon = p.meta->lon, r.elev = p.meta->elev;
        rows.push_back(std::move(r));
    }
    return station_ids_csv(rows);
}

[[noreturn]] void refuse(const Value& v, const std::string& what) {
    throw InputError(v.at(), quoted_value(v.text()) + " " + what);
}

// Each calendar month's values of a station replaced by their residuals from
// that month's least-squares line over the years, plus the month's mean.
void detrend(Station& st) {
    for (int m = 0; m < 12; ++m) {
        double n = 0, sy = 0, sv = 0;
        for (const YearRecord& y : st.years)
            if (y.month[m].present) n += 1, sy += y.year, sv += y.month[m].v;
        // A single value has no slope, so the month is left as it is.
        if (n < 2) continue;
        const double ybar = sy / n;
        double sxx = 0, sxv = 0;
        for (const YearRecord& y : st.years)
            if (y.month[m].present) {
                const double dx = y.year - ybar;
                sxx += dx * dx;
                sxv += dx * y.month[m].v;
            }
        // Zero when the present values share one year; the slope would then be a division by zero.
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

// The items of a job on the threads keep what they make in their own place,
// not in the pipeline's rooms.
struct Slot {};

// The work of a station's data file, as the threads count it: its values.
double data_work(const std::vector<PreparedStation>& ps) {
    double values = 0.0;
    for (const PreparedStation& p : ps) values += 12.0 * static_cast<double>(p.st->years.size());
    return values;
}

// A station's data file: a record a year under the data template of the
// variable. Touches nothing shared (any thread).
std::string data_file_text(const ImportOptions& o, const PreparedStation& p) {
    TextSink out;
    for (std::size_t k = 0; k < p.st->years.size(); ++k) {
        const std::int32_t year = p.st->years[k].year;
        if (o.ivar == zab::IVAR_EVENTS) {
            std::int32_t v[12];
            for (int m = 0; m < 12; ++m) v[m] = p.cells[k][m].i;
            rec::write(out, kUnit, zab::FMT_DATA_INT, year, std::span<const std::int32_t>(v));
        } else {
            float v[12];
            for (int m = 0; m < 12; ++m) v[m] = p.cells[k][m].f;
            rec::write(out, kUnit, zab::FMT_DATA_REAL, year, std::span<const float>(v));
        }
    }
    return std::move(out.bytes);
}

// Composes every file and hands each, whole, to `put` (its name and its
// bytes), one after another on the caller: the data files are composed on
// the threads first.
void write_files(const ImportOptions& o, const std::vector<PreparedStation>& ps, std::int32_t nfirst,
                 std::int32_t nlast, const std::vector<CtlReal>& freqs, CtlReal expon, CtlReal tref,
                 std::int32_t ifirst, std::int32_t ilast, std::int32_t istep, zab::Threads* threads,
                 const std::function<void(const std::string&, const std::string&)>& put) {
    std::vector<std::string> texts(ps.size());
    zab::ordered<Slot>(
        threads, static_cast<int>(ps.size()), data_work(ps),
        [&](int k, Slot&) {
            texts[static_cast<std::size_t>(k)] = data_file_text(o, ps[static_cast<std::size_t>(k)]);
        },
        [](int, Slot&) {});
    for (std::size_t k = 0; k < ps.size(); ++k) {
        put(ps[k].data_file, texts[k]);
        std::string().swap(texts[k]);
    }
    TextSink out;
    std::string name;
    auto create = [&](const std::string& n) {
        name = n;
        out.bytes.clear();
    };
    auto close = [&] { put(name, out.bytes); };
    create(kHeaderFile);
    for (const PreparedStation& p : ps)
        rec::write(out, kUnit, zab::layout::STATION_HEADER, p.id, p.first, p.last, p.lat, p.lon, p.elev, p.name);
    close();

    const ControlValues c(o, ps, nfirst, nlast, freqs, expon, tref, ifirst, ilast, istep);
    const zab::control::Decimals decimals = [&](const float& x) { return c.decimals(x); };
    create(kZab4Control);
    zab::control::write(out, kUnit, zab::control::File::zab4, c.zab4, decimals);
    close();
    create(kZab2Control);
    zab::control::write(out, kUnit, zab::control::File::zab2, c.zab2, decimals);
    close();
}

// Reads a station's data file back from `in` under the programs' reading
// template and throws InputError (naming the file and record) at the first
// value that does not come back as meant.
void read_back_data(const ImportOptions& o, const PreparedStation& p, rec::Source in) {
    auto mismatch = [&](int record, const std::string& what) {
        throw InputError(Where{p.data_file, record}, "reads back wrong: " + what);
    };
    for (std::size_t k = 0; k < p.st->years.size(); ++k) {
        const int record = static_cast<int>(k) + 1;
        std::int32_t year = 0;
        float v[12] = {};
        zab::read_data_record(in, o.ivar, year, v);
        if (year != p.st->years[k].year) mismatch(record, "year " + std::to_string(year));
        for (int m = 0; m < 12; ++m) {
            const Cell& c = p.cells[k][m];
            const float want = o.ivar == zab::IVAR_EVENTS ? static_cast<float>(c.i) : c.f;
            const bool miss = zab::is_missing_value(o.ivar, v[m]);
            if (miss != c.missing || (!c.missing && v[m] != want))
                mismatch(record, "month " + std::to_string(m + 1) + " reads " + fixed(v[m], 4));
        }
    }
}

// Reads every written file back under the programs' reading templates and
// throws InputError (naming the written file and record) at the first value
// that does not come back as meant. The data files are read whole and read
// back on the threads; `hold` reads the file written for a name into memory
// (false when it cannot), and `open` connects kUnit to it: a file not held
// is read back on the unit, and every fault is raised in the order of the
// files.
void read_back(const ImportOptions& o, const std::vector<PreparedStation>& ps, std::int32_t nfirst,
               std::int32_t nlast, const std::vector<CtlReal>& freqs, CtlReal expon, CtlReal tref,
               std::int32_t ifirst, std::int32_t ilast, std::int32_t istep, zab::Threads* threads,
               const std::function<bool(const std::string&, rec::FileBytes&)>& hold,
               const std::function<void(const std::string&)>& open) {
    rec::Routine routine("ZABCSV");
    struct Outcome {
        bool held = false;
        std::exception_ptr fault;
    };
    std::vector<Outcome> outcome(ps.size());
    zab::ordered<Slot>(
        threads, static_cast<int>(ps.size()), data_work(ps),
        [&](int k, Slot&) {
            const PreparedStation& p = ps[static_cast<std::size_t>(k)];
            Outcome& got = outcome[static_cast<std::size_t>(k)];
            rec::FileBytes file;
            if (!hold(p.data_file, file)) return;
            got.held = true;
            try {
                const rec::Routine here("ZABCSV");
                rec::Input in(file);
                read_back_data(o, p, in);
            } catch (...) {
                got.fault = std::current_exception();
            }
        },
        [](int, Slot&) {});
    for (std::size_t k = 0; k < ps.size(); ++k) {
        if (outcome[k].fault) std::rethrow_exception(outcome[k].fault);
        if (outcome[k].held) continue;
        open(ps[k].data_file);
        read_back_data(o, ps[k], kUnit);
        rec::close(kUnit);
    }
    open(kHeaderFile);
    for (std::size_t k = 0; k < ps.size(); ++k) {
        const PreparedStation& p = ps[k];
        std::int32_t id = 0, a = 0, b = 0;
        float lat = 0, lon = 0, elev = 0;
        rec::Text<18> name;
        rec::read(kUnit, zab::layout::STATION_HEADER, id, a, b, lat, lon, elev, name);
        if (id != p.id || a != p.first || b != p.last || lat != p.lat || lon != p.lon || elev != p.elev ||
            !(name == p.name))
            throw InputError(Where{kHeaderFile, static_cast<int>(k) + 1}, "reads back wrong: station " + std::to_string(id));
    }
    rec::close(kUnit);

    const ControlValues c(o, ps, nfirst, nlast, freqs, expon, tref, ifirst, ilast, istep);
    for (const auto& [file, f, want] : {std::tuple{kZab4Control, zab::control::File::zab4, &c.zab4},
                                        std::tuple{kZab2Control, zab::control::File::zab2, &c.zab2}}) {
        open(file);
        zab::control::lines(f, *want, ReadBack{file});
        rec::close(kUnit);
    }
}

// The station table, written at the host path `path`, read back as the
// export reads it: every number gives the identifier it was written for.
void read_back_ids(const std::vector<PreparedStation>& ps, const std::string& path) {
    const auto ids = read_station_ids(path);
    std::map<std::int32_t, std::string> want;
    for (const PreparedStation& p : ps) want.emplace(p.id, p.st->key);
    if (!ids || *ids != want) throw InputError(Where{kStationIdsFile}, "reads back wrong: not the stations written");
}

// The checks of the options that need no file: all made before any file
// is opened. The frequencies, EXPON and TREF as their fields will hold them.
struct CheckedOptions {
    std::vector<CtlReal> freqs;
    CtlReal expon, tref;
};

CheckedOptions check_options(const ImportOptions& o) {
    const Where opt{"command line"};
    auto opt_error = [&](const std::string& what) { throw InputError(opt, what); };
    if (o.dir.empty()) opt_error("-o needs a directory name, not an empty text");
    if (o.stations && o.stations->empty()) opt_error("--stations needs a file name, not an empty text");
    if (o.inputs.empty()) opt_error("no data file named");
    for (const std::string& f : o.inputs)
        if (f.empty()) opt_error("a data file name is an empty text");
    if (o.ivar < 1 || o.ivar > 7) opt_error("--ivar must be 1 to 7");
    if (o.month < 1 || o.month > 12) opt_error("--month must be 1 to 12");
    if (o.freq.empty()) opt_error("give the frequencies with --freq F1,F2,... or the periods with --periods P1,P2,...");
    if (o.min_days != 0 && o.aggregate == Aggregate::none) opt_error("--min-days needs --aggregate mean or sum");
    if (o.min_days < 0 || o.min_days > 31) opt_error("--min-days must be 1 to 31");
    if (o.freq.size() > kMaxFreq) opt_error("more than " + std::to_string(kMaxFreq) + " frequencies");
    if (o.units.size() > 8) opt_error("--units holds more than 8 characters");
    if (const std::string b = control_byte(o.units); !b.empty())
        opt_error("--units holds the control byte " + b + ", which no fixed-column file may hold");
    if (o.iphase < -9999 || o.iphase > 99999) opt_error("--iphase does not fit its field (5 columns)");
    CheckedOptions c;
    for (double f : o.freq) {
        auto r = control_real(f);
        if (!(f > 0.0) || !r || r->value <= 0.0f)
            opt_error("frequency " + fixed(f, 6) + " does not fit its field (6 columns, above 0)");
        c.freqs.push_back(*r);
    }
    const auto expon = control_real(o.expon), tref = control_real(o.tref);
    if (!expon) opt_error("--expon does not fit its field (6 columns)");
    if (!tref) opt_error("--tref does not fit its field (6 columns)");
    c.expon = *expon, c.tref = *tref;
    if (o.grid_step && *o.grid_step == 0) opt_error("the grid step must not be 0");
    for (const auto& g : {o.grid_first, o.grid_last, o.grid_step})
        if (g && (*g < -9999 || *g > 99999)) opt_error("a grid value does not fit its field (5 columns)");
    return c;
}

// A name cut to the 18 columns of its field, never inside a UTF-8 sequence.
std::string cut_name(const std::string& name) {
    std::size_t n = std::min(name.size(), kNameLength);
    if (n < name.size())
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return name.substr(0, n);
}

// Whether zab4 will refuse the station's analysed values as a constant: their
// spread (formed here in double) within the rounding of its single-precision
// sums, or not above its least variance.
bool spread_within_rounding(const std::vector<double>& x, double& sd) {
    if (x.size() < 2) return false;
    double mean = 0.0, ss = 0.0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(x.size());
    for (double v : x) ss += (v - mean) * (v - mean);
    sd = std::sqrt(ss / static_cast<double>(x.size()));
    return zab::variance_too_small(static_cast<float>(sd), static_cast<float>(mean),
                                   static_cast<std::int32_t>(x.size()));
}

// Warns of the bands that cannot be read as cycles of a station's series:
// those above 0.5 cycles per year (aliases of slower bands) and those whose
// period is longer than the station's years (trends). The export notes them
// and never calls them significant.
void warn_of_band_notes(const PreparedStation& p, const std::vector<CtlReal>& freqs) {
    std::string aliased, longer;
    for (std::size_t k = 0; k < freqs.size(); ++k) {
        const zab::fstat::Notes n = zab::fstat::band_notes(freqs[k].value, p.first, p.last, 1.0, 1.0);
        const std::string band = std::to_string(k + 1);
        if (n.aliased) aliased += (aliased.empty() ? "" : ", ") + band;
        if (n.longer_than_record) longer += (longer.empty() ? "" : ", ") + band;
    }
    if (!aliased.empty())
        std::cerr << "zabcsv: warning: station " << label_of(*p.st) << ": band(s) " << aliased
                  << " above 0.5 cycles per year (period below 2 years) are aliases of slower bands in yearly "
                     "values; the export notes them as aliased\n";
    if (!longer.empty())
        std::cerr << "zabcsv: warning: station " << label_of(*p.st) << ": band(s) " << longer << " have a period longer than its "
                  << p.last - p.first + 1 << " years (" << p.first << "-" << p.last
                  << ") and act as a trend; the export notes them as longer_than_record\n";
}

// The file already there that stands in the way (status 1).
int exists_refusal(const ImportOptions& o, const std::string& found, const std::string& target,
                   const std::string& hint = {}) {
    std::cerr << "zabcsv: " << (std::filesystem::path(o.dir) / found).string()
              << (found == target ? "" : " (as " + target + ")")
              << " exists; it is not replaced and nothing was written" << hint << "\n";
    return 1;
}

int import_checked(const ImportOptions& o, const CheckedOptions& c) {
    const Where opt{"command line"};
    auto opt_error = [&](const std::string& what) { throw InputError(opt, what); };

    // Read everything first, a record at a time.
    std::vector<StationMeta> meta;
    if (o.stations) read_csv(*o.stations, [&](CsvReader& r) { meta = read_meta(*o.stations, r); });
    StationReader reader(MissingWords{o.na}, meta, Aggregation{o.aggregate, o.min_days});
    for (const std::string& f : o.inputs) read_csv(f, [&](CsvReader& r) { reader.add_file(f, r); });
    std::vector<Station> stations = reader.finish();
    const std::size_t reader_days = reader.days_read(), reader_short = reader.months_short();
    if (o.detrend)
        for (Station& s : stations) detrend(s);

    std::unordered_map<std::string, const StationMeta*> meta_of;
    for (const StationMeta& m : meta) meta_of.emplace(m.key, &m);
    std::vector<PreparedStation> ps;
    std::int32_t nfirst = 0, nlast = 0;
    std::size_t rounded = 0, present = 0;
    for (Station& st : stations) {
        PreparedStation p;
        p.st = &st;
        p.id = static_cast<std::int32_t>(st.id);
        const auto found = meta_of.find(st.key);
        const StationMeta* m = found == meta_of.end() ? nullptr : found->second;
        p.meta = m;
        std::string name = m ? m->name : std::string();
        if (name.size() > kNameLength) {
            const std::string cut = cut_name(name);
            std::cerr << "zabcsv: warning: " << m->at.file << ", line " << m->at.line << ": station name '" << name
                      << "' is longer than 18 characters; cut to '" << cut << "'\n";
            name = cut;
        }
        p.name = rec::Text<18>(name);
        const double lat = m ? m->lat : 0.0, lon = m ? m->lon : 0.0, elev = m ? m->elev : 0.0;
        const Where mat = m ? m->at : st.at;
        auto fit_meta = [&](double v, int w, int d, const char* what, int col) {
            if (!fits(v, w, d)) {
                Where w2 = mat;
                w2.column_name = what;
                w2.column = m ? col : 0;
                throw InputError(w2, std::string(what) + " " + fixed(v, d) + " of station " + label_of(st) +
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
        std::vector<double> analysed;  // the values of the analysed month, as written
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
                ++present;
                if (o.ivar == zab::IVAR_EVENTS) {
                    const double r = std::round(v.v);
                    if (!o.detrend && r != v.v) refuse(v, "is not a whole count (event counts are integers)");
                    if (r < -999999 || r > 9999999) refuse(v, "does not fit the count field (7 columns)");
                    c.i = static_cast<std::int32_t>(r);
                    c.f = static_cast<float>(r);
                } else {
                    const double r = round_to(v.v, 1);
                    c.f = static_cast<float>(r);
                    if (!value_fits_data_field(r, c.f)) {
                        if (!fits(r, 9, 1)) refuse(v, "does not fit the data field (9 columns, one decimal)");
                        if (fixed(c.f, 1) != fixed(r, 1))
                            refuse(v, "cannot be held to one decimal in single precision");
                    }
                    if (std::fabs(r - v.v) > 1e-9 * std::max(1.0, std::fabs(v.v))) ++rounded;
                }
                if (zab::is_missing_value(o.ivar, c.f))
                    refuse(v, o.detrend ? "is present, but after the detrending (" + fixed(c.f, 1) +
                                              ") the variable would read it as missing"
                                        : "is present, but the variable reads it as missing");
                if (mo == o.month - 1) analysed.push_back(c.f);
            }
            p.cells.push_back(std::move(row));
        }
        // zab4 needs four present values of the analysed month; say so now
        // rather than leave the user to its message at the station.
        if (analysed.size() < 4)
            std::cerr << "zabcsv: warning: station " << label_of(st) << " has " << analysed.size()
                      << " present value(s) of month " << o.month
                      << "; zab4 refuses a station with fewer than 4 (and stops at one with fewer than 2)\n";
        warn_of_band_notes(p, c.freqs);
        double sd = 0.0;
        if (spread_within_rounding(analysed, sd))
            std::cerr << "zabcsv: warning: station " << label_of(st) << ": the " << analysed.size() << " values of month "
                      << o.month << " vary less than zab4's single-precision sums can tell (SD " << sd
                      << "): the station will be refused: subtract a constant first\n";
        nfirst = ps.empty() ? p.first : std::min(nfirst, p.first);
        nlast = ps.empty() ? p.last : std::max(nlast, p.last);
        ps.push_back(std::move(p));
    }
    std::unordered_set<std::string> used;
    for (const Station& s : stations) used.insert(s.key);
    for (const StationMeta& m : meta)
        if (!used.count(m.key))
            std::cerr << "zabcsv: warning: " << m.at.file << ", line " << m.at.line << ": station " << m.key
                      << " is in no data file; the row is not used\n";
    if (rounded * 100 > present)
        std::cerr << "zabcsv: warning: " << rounded << " of the " << present
                  << " present values are rounded to the one decimal of the data field (more than 1 %)\n";
    if (o.iphase >= 2) {
        // The result file holds the fiducial point with one decimal, in the
        // F11.1 of its record.
        TextSink t;
        rec::write(t, kUnit, rec::Format("(F11.1)"), c.tref.value);
        const std::string kept(trim(std::string_view(t.bytes).substr(0, t.bytes.size() - 2)));
        if (std::stod(kept) != o.tref)
            std::cerr << "zabcsv: warning: --tref " << o.tref << " has more than one decimal: the result file keeps "
                         "one decimal; zab2 will reconstruct from " << kept << "\n";
    }

    const std::int32_t ifirst = o.grid_first.value_or(nfirst), ilast = o.grid_last.value_or(nlast),
                       istep = o.grid_step.value_or(1);

    // Where to write; nothing may exist yet. Each file is also created
    // exclusively, so that one that appears meanwhile is not replaced.
    std::error_code ec;
    const std::filesystem::path table = o.stations ? std::filesystem::absolute(*o.stations, ec) : "";
    std::vector<std::filesystem::path> inputs;
    for (const std::string& f : o.inputs) inputs.push_back(std::filesystem::absolute(f, ec));
    std::string why;
    if (!created::make_dirs(o.dir, why)) opt_error("cannot make the directory " + why);
    if (::chdir(o.dir.c_str()) != 0) opt_error("cannot enter the directory " + o.dir);
    std::vector<std::string> targets;
    for (const PreparedStation& p : ps) targets.push_back(p.data_file);
    targets.insert(targets.end(), {kHeaderFile, kZab4Control, kZab2Control, kStationIdsFile});
    for (const std::string& t : targets)
        if (const auto found = existing_ci(t)) {
            // The import's own station table would stand where the user's is.
            const bool theirs = t == kStationIdsFile && o.stations && std::filesystem::equivalent(table, *found, ec);
            if (theirs)
                return exists_refusal(o, *found, t, " (it is the --stations table: import into another folder "
                                                    "with -o DIR, or rename the table)");
            // --force replaces a file of the import's names, but never one
            // it reads, nor a folder.
            if (!o.force) return exists_refusal(o, *found, t);
            if (std::filesystem::is_directory(std::filesystem::symlink_status(*found, ec)))
                return exists_refusal(o, *found, t, " (it is a folder; --force replaces files only)");
            for (const std::filesystem::path& in : inputs)
                if (std::filesystem::equivalent(in, *found, ec))
                    return exists_refusal(o, *found, t, " (it is a data file of this import)");
        }
    int status = 0;
    std::vector<created::Move> moves;       // with --force: every file, to take its name at the end
    std::map<std::string, std::string> temp_of;  // and the temporary name of each
    std::size_t replaced = 0;
    auto put = [&](const std::string& name, const std::string& bytes) {
        if (status) return;
        if (o.before_create) o.before_create(name);
        if (name.rfind("VOLP/", 0) == 0 && !existing_ci("VOLP") && !created::make_dirs("VOLP", why))
            throw InputError(Where{(std::filesystem::path(o.dir) / "VOLP").string()},
                             "cannot be made: " + why);
        if (o.force) {
            // Beside the file it replaces (in that file's letter case), or
            // under its own name.
            const auto path = existing_ci(name).value_or(zab::resolve_new(zab::map_dos_name(name)).value_or(name));
            std::string temp;
            if (created::write_temp(path, bytes, temp, why) != created::Made::done)
                throw InputError(Where{(std::filesystem::path(o.dir) / temp).string()}, "cannot be written: " + why);
            replaced += std::filesystem::exists(std::filesystem::symlink_status(path, ec)) ? 1 : 0;
            moves.push_back({temp, path});
            temp_of[name] = temp;
            return;
        }
        const auto path = zab::resolve_new(zab::map_dos_name(name));
        if (!path) {
            status = exists_refusal(o, existing_ci(name).value_or(name), name);
            return;
        }
        switch (created::write_new(*path, bytes, why)) {
            case created::Made::done: zab::note_created(*path); break;
            case created::Made::exists: status = exists_refusal(o, *path, name); break;
            case created::Made::failed:
                throw InputError(Where{(std::filesystem::path(o.dir) / *path).string()},
                                 "cannot be written: " + why);
        }
    };
    // The threads, started only for as much work as they share, take no
    // stop signal: it comes to the caller, which holds it back while it
    // makes and notes a file.
    std::optional<zab::Threads> threads;
    if (data_work(ps) >= zab::kThreadedWork) {
        const created::StopsHeld held;
        threads.emplace(zab::threads_wanted());
    }
    zab::Threads* const on = threads ? &*threads : nullptr;
    write_files(o, ps, nfirst, nlast, c.freqs, c.expon, c.tref, ifirst, ilast, istep, on, put);
    put(kStationIdsFile, station_ids(ps));
    if (status) return status;
    const auto open = [&](const std::string& name) {
        if (o.force) rec::open_old_host(kUnit, temp_of.at(name));
        else rec::open_old(kUnit, name);
    };
    const auto hold = [&](const std::string& name, rec::FileBytes& file) {
        constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();
        return o.force ? rec::hold_host_file(temp_of.at(name), file, kAny) : rec::hold_file(name, file, kAny);
    };
    read_back(o, ps, nfirst, nlast, c.freqs, c.expon, c.tref, ifirst, ilast, istep, on, hold, open);
    read_back_ids(ps, o.force ? temp_of.at(kStationIdsFile) : kStationIdsFile);
    if (o.force) {
        std::string failed;
        if (!created::put_in_place(moves, failed, why))
            throw InputError(Where{(std::filesystem::path(o.dir) / failed).string()}, "cannot be replaced: " + why);
        for (const created::Move& m : moves) zab::note_created(m.path);
    }

    std::size_t values = 0;
    for (const Station& s : stations) values += 12 * s.years.size();
    std::cout << "zabcsv import: " << ps.size() << " station(s), " << present << " values present, "
              << values - present << " missing (written as " << fixed(missing_code(o.ivar), 1) << "), years " << nfirst
              << "-" << nlast << ", in " << o.dir << "\n";
    if (rounded) std::cout << "  " << rounded << " value(s) rounded to the one decimal of the data field\n";
    if (o.aggregate != Aggregate::none)
        std::cout << "  " << reader_days << " daily row(s) made into months ("
                  << (o.aggregate == Aggregate::sum ? "sums" : "means") << "); " << reader_short
                  << " month(s) with too few present days written as missing\n";
    if (o.detrend)
        std::cout << "  detrended: each calendar month of each station keeps its mean and loses its straight-line "
                     "trend over the years\n";
    for (const PreparedStation& p : ps)
        std::cout << "  " << p.data_file << "  station " << label_of(*p.st) << " '" << p.name.trimmed() << "' "
                  << p.first << "-" << p.last << " -> zab4 writes " << p.dft_name << "\n";
    std::cout << "  " << kHeaderFile << ", " << kZab4Control << ", " << kZab2Control << ", " << kStationIdsFile
              << " written and read back; run zab4, then zab2, in " << o.dir << "\n";
    if (replaced) std::cout << "  " << replaced << " file(s) of an earlier import replaced (--force)\n";
    return 0;
}

}  // namespace

int run_import(const ImportOptions& o) {
    const CheckedOptions c = check_options(o);
    created::remove_on_stop_signal("zabcsv import: interrupted; nothing written");
    int status;
    try {
        status = import_checked(o, c);
    } catch (...) {
        rec::reset();
        created::remove_all();
        throw;
    }
    if (status != 0) created::remove_all();
    else created::keep_all();
    return status;
}

}  // namespace zabcsv
