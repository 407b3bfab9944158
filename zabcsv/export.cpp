// The export: each input's table as tidy CSV (RFC 4180) or as one JSON
// document, numbers written with the decimals of the field they were read
// from, so that they equal the digits the file shows.
#include "zabcsv/export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <limits>
#include <sstream>

#include "common/band_table.h"
#include "common/observed.h"
#include "common/pipeline.h"
#include "common/records/io.h"
#include "common/safe_file.h"
#include "zabcsv/model.h"
#include "zabcsv/results.h"
#include "zabcsv/station_ids.h"

namespace zabcsv {

namespace {

namespace fs = std::filesystem;

// The items of a job on the run's threads keep what they make in their own
// place (the inputs' table), not in the pipeline's rooms.
struct Slot {};

const std::vector<std::string> kBandColumns = {
    "station", "name",   "lat",       "lon",    "elev",  "variable", "month",   "first_year", "last_year",
    "n_present", "n_missing", "fiducial", "mean", "sd", "band", "frequency", "period", "rsq", "amplitude",
    "phase", "fratio", "df1", "df2", "p_value", "q_value", "significant", "mesor", "amplitude_se", "amplitude_lo",
    "amplitude_hi", "phase_se", "phase_lo", "phase_hi", "fap", "note", "id"};
// The columns computed from the observed values, empty without them.
const char* const kModelColumns = "mesor, amplitude_se, amplitude_lo, amplitude_hi, phase_se, phase_lo, phase_hi and fap";
const std::vector<std::string> kRowColumns = {"station", "time", "value", "integral", "derivative", "extrapolated",
                                              "id"};

// A cell: its text, whether it is a number (JSON writes it unquoted) and
// whether it is empty (JSON null). A list is text in the CSV, its items
// joined by ';', and an array of strings in JSON.
struct Cell {
    std::string text;
    enum Kind { number, string, boolean, list, empty } kind = empty;
};
// The text of v as printf's %.*f (fixed) or %.*g (general) gives it, made
// without printf's cost: std::to_chars with a precision writes exactly those
// digits.
std::string chars(double v, std::chars_format f, int precision) {
    char b[64];
    const auto r = std::to_chars(b, b + sizeof b, v, f, precision);
    return std::string(b, r.ptr);
}
Cell num(double v, int decimals) {
    std::string t = chars(v, std::chars_format::fixed, decimals);
    // No minus zero: a value that rounds to zero is written without sign.
    if (t[0] == '-' && t.find_first_not_of("-0.") == std::string::npos) t.erase(0, 1);
    return {std::move(t), Cell::number};
}
// Eight significant digits, as the mean and SD are written.
Cell sig8(double v) { return {chars(v, std::chars_format::general, 8), Cell::number}; }
Cell integer(long long v) { return {std::to_string(v), Cell::number}; }
Cell str(std::string s) { return {std::move(s), Cell::string}; }
// JSON's true and false; the CSV writes TRUE and FALSE, which R and pandas
// read as logical values.
Cell boolean(bool b) { return {b ? "true" : "false", Cell::boolean}; }
// Six significant digits: probabilities and the statistics of a band's fit.
Cell sig6(std::optional<double> v) {
    if (!v) return {};
    return {chars(*v, std::chars_format::general, 6), Cell::number};
}

// A text cell that a spreadsheet would take as a formula (or whose first
// character it would drop) starts with an apostrophe, so that it is shown as
// the text it is. Number cells are never changed.
std::string guarded(const Cell& c) {
    if ((c.kind == Cell::string || c.kind == Cell::list) && !c.text.empty() && std::strchr("=+-@\t\r", c.text.front())) return "'" + c.text;
    return c.text;
}

std::string csv_field(const Cell& c) {
    if (c.kind == Cell::boolean) return c.text == "true" ? "TRUE" : "FALSE";
    const std::string s = guarded(c);
    if (s.find_first_of(",\"\r\n") == std::string::npos && (s.empty() || (s.front() != ' ' && s.back() != ' ')))
        return s;
    std::string q = "\"";
    for (char ch : s) {
        if (ch == '"') q += '"';
        q += ch;
    }
    q += '"';
    return q;
}

// The length of the UTF-8 sequence at the start of `s`, or 0 when it is not
// a valid one (a stray continuation byte, a cut, overlong or surrogate
// sequence, a code point above U+10FFFF).
std::size_t utf8_length(std::string_view s) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(k) < 0x80 || b(k) > 0xBF) return 0;
    return n;
}

// A JSON string. Bytes that are not valid UTF-8 (a name written by hand in
// Latin-1) become U+FFFD, the replacement character, one for each byte, so
// that every document loads with a strict parser.
std::string json_string(const std::string& s) {
    std::string q = "\"";
    for (std::size_t k = 0; k < s.size();) {
        const unsigned char ch = static_cast<unsigned char>(s[k]);
        const std::size_t n = utf8_length(std::string_view(s).substr(k));
        if (n == 0) {
            q += "\\ufffd";
            ++k;
            continue;
        }
        if (ch == '"' || ch == '\\') q += '\\', q += static_cast<char>(ch);
        else if (ch < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", ch);
            q += b;
        } else q.append(s, k, n);
        k += n;
    }
    return q + "\"";
}
std::string json_value(const Cell& c) {
    switch (c.kind) {
        case Cell::number: case Cell::boolean: return c.text;
        case Cell::string: return json_string(c.text);
        case Cell::list: {
            std::string a = "[";
            for (std::size_t k = 0; k < c.text.size();) {
                std::size_t e = c.text.find(';', k);
                if (e == std::string::npos) e = c.text.size();
                if (a.size() > 1) a += ',';
                a += json_string(c.text.substr(k, e - k));
                k = e + 1;
            }
            a += ']';
            return a;
        }
        default: return "null";
    }
}

// A table: the cells that start every row (the station's, the same on each)
// kept once, then each row's own.
struct Sheet {
    const std::vector<std::string>* columns = nullptr;
    std::vector<Cell> head;
    std::vector<std::vector<Cell>> rows;
};

// Warns about a field the writer filled and gives its empty cell. The
// warnings of an input are kept in `warnings`, to be said in the order of
// the inputs whatever thread made its table.
struct Filler {
    std::string file;
    std::string* warnings;
    void say(const std::string& text) const { *warnings += "zabcsv export: " + text + "\n"; }
    void warn(const std::string& text) const { say("warning: " + file + ", " + text); }
    Cell operator()(const XNum& n, int record, const char* what, int decimals) const {
        if (n.ok()) return num(n.v, decimals);
        warn("record " + std::to_string(record) + ": " + what + " is a field of '" + n.fill + "' (" +
             (n.fill == '*' ? "too large for its field" : n.fill == '?' ? "not a number" : "infinite") +
             "); its cell is left empty");
        return {};
    }
};

std::vector<Cell> station_cells(const XFile& f, const Filler& fill) {
    const XStation& s = f.st;
    const int r = f.station_record;
    std::vector<Cell> c;
    if (s.id_fill) {
        fill.warn("record " + std::to_string(r) + ": station is a field of asterisks; its cell is left empty");
        c.push_back({});
    } else {
        c.push_back(integer(s.id));
    }
    c.push_back(str(s.name));
    c.push_back(fill(s.lat, r, "lat", 1));
    c.push_back(fill(s.lon, r, "lon", 1));
    c.push_back(fill(s.elev, r, "elev", 0));
    return c;
}

// The band numbers of a note, as a short list: "bands 3, 5 and 9", the
// first ten and a count of the rest.
std::string band_list(const std::vector<std::int32_t>& bands) {
    std::string s = bands.size() == 1 ? "band " : "bands ";
    const std::size_t shown = std::min<std::size_t>(bands.size(), 10);
    for (std::size_t k = 0; k < shown; ++k) {
        if (k) s += k + 1 == bands.size() ? " and " : ", ";
        s += std::to_string(bands[k]);
    }
    if (shown < bands.size()) s += " and " + std::to_string(bands.size() - shown) + " more";
    return s;
}

// Says on the error output which bands carry which note: such a band is
// never significant, whatever its q-value.
void summarise_notes(const Filler& fill, const XFile& f, const zab::BandTable& t) {
    const char* const names[] = {"aliased", "longer_than_record", "unresolved"};
    const char* const meaning[] = {"above 0.5 cycles per time step, an alias of a slower band",
                                   "a period longer than the record, a trend rather than a cycle",
                                   "set to zero by zab4"};
    for (int n = 0; n < 3; ++n) {
        std::vector<std::int32_t> bands;
        for (std::size_t k = 0; k < t.bands.size(); ++k) {
            const zab::fstat::Notes& no = t.bands[k].notes;
            if (n == 0 ? no.aliased : n == 1 ? no.longer_than_record : no.unresolved) bands.push_back(f.bands[k].band);
        }
        if (!bands.empty())
            fill.say("note: " + fill.file + ": " + band_list(bands) + " " + names[n] + " (" + meaning[n] +
                     "); never significant");
    }
}

Sheet band_sheet(const XFile& f, const Filler& fill, const zab::BandTable& t, const Cell& id) {
    Sheet sh{&kBandColumns, station_cells(f, fill), {}};
    sh.rows.reserve(f.bands.size());
    const XStation& s = f.st;
    sh.head.push_back(str(s.variable));
    sh.head.push_back(str(s.month));
    sh.head.push_back(integer(s.first_year));
    sh.head.push_back(integer(s.last_year));
    // A filled count is warned about on every row; otherwise the counts and
    // the station's statistics are the same on each row as well.
    const bool counts_shared = s.n_present.ok() && s.n_missing.ok();
    const auto counts_and_statistics = [&](std::vector<Cell>& cells) {
        cells.push_back(fill(s.n_present, f.counts_record, "n_present", 0));
        cells.push_back(fill(s.n_missing, f.counts_record, "n_missing", 0));
        cells.push_back(num(s.fiducial, 1));
        cells.push_back(sig8(s.mean));
        cells.push_back(sig8(s.sd));
    };
    if (counts_shared) counts_and_statistics(sh.head);
    for (std::size_t k = 0; k < f.bands.size(); ++k) {
        const XBand& b = f.bands[k];
        const zab::BandStats& st = t.bands[k];
        if (st.p_is_bound) {
            char shown[32];
            std::snprintf(shown, sizeof shown, "%.5f", zab::largest_fratio());
            fill.warn("record " + std::to_string(b.record) + ": p_value is that of an F-ratio of " + shown +
                      ", the largest its field shows; the true p-value is smaller");
        }
        std::vector<Cell> row;
        row.reserve(kBandColumns.size() - sh.head.size());
        if (!counts_shared) counts_and_statistics(row);
        row.push_back(integer(b.band));
        row.push_back(fill(b.freq, b.record, "frequency", 7));
        row.push_back(fill(b.period, b.record, "period", 7));
        row.push_back(fill(b.rsq, b.record, "rsq", 5));
        row.push_back(fill(b.amp, b.record, "amplitude", 5));
        row.push_back(fill(b.pha, b.record, "phase", 5));
        row.push_back(fill(b.fratio, b.record, "fratio", 5));
        row.push_back(integer(2));
        row.push_back(t.m ? integer(static_cast<long long>(*t.m)) : Cell{});
        row.push_back(sig6(st.p));
        row.push_back(sig6(st.q));
        row.push_back(st.q ? boolean(st.significant) : Cell{});
        const auto& fit = st.fit;
        row.push_back(fit ? sig8(fit->mesor) : Cell{});
        row.push_back(sig6(fit ? fit->amplitude_se : std::nullopt));
        row.push_back(sig6(st.amplitude_ci ? std::optional(st.amplitude_ci->lo) : std::nullopt));
        row.push_back(sig6(st.amplitude_ci ? std::optional(st.amplitude_ci->hi) : std::nullopt));
        row.push_back(sig6(fit ? fit->phase_se : std::nullopt));
        row.push_back(sig6(st.phase_ci ? std::optional(st.phase_ci->lo) : std::nullopt));
        row.push_back(sig6(st.phase_ci ? std::optional(st.phase_ci->hi) : std::nullopt));
        row.push_back(sig6(st.fap));
        row.push_back({st.notes.text(), Cell::list});
        row.push_back(id);
        sh.rows.push_back(std::move(row));
    }
    return sh;
}

Sheet row_sheet(const XFile& f, const Filler& fill, const Cell& id) {
    Sheet sh{&kRowColumns, {f.st.id_fill ? Cell{} : integer(f.st.id)}, {}};
    for (const XRow& r : f.rows) {
        // A time outside the station's analysed years is an extrapolation
        // of the bands, not a fit to data.
        const Cell outside = r.time.ok() ? boolean(r.time.v < f.st.first_year || r.time.v > f.st.last_year) : Cell{};
        sh.rows.push_back({fill(r.time, r.record, "time", 5), fill(r.value, r.record, "value", 5),
                           fill(r.integral, r.record, "integral", 5), fill(r.derivative, r.record, "derivative", 5),
                           outside, id});
    }
    return sh;
}

std::string as_csv(const Sheet& sh, bool with_header) {
    std::string out;
    if (with_header) {
        for (std::size_t i = 0; i < sh.columns->size(); ++i) {
            if (i) out += ',';
            out += (*sh.columns)[i];
        }
        out += "\r\n";
    }
    // A number or an empty cell is written as it stands.
    const auto append = [](std::string& to, const Cell& c) {
        if (c.kind == Cell::number || c.kind == Cell::empty) to += c.text;
        else to += csv_field(c);
    };
    std::string lead;  // the head's cells, the start of every row
    for (const Cell& c : sh.head) append(lead, c), lead += ',';
    for (const auto& row : sh.rows) {
        out += lead;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) out += ',';
            append(out, row[i]);
        }
        out += "\r\n";
        // The first row tells how long the others will be, near enough.
        if (&row == &sh.rows.front()) out.reserve(out.size() * (sh.rows.size() + 1) * 9 / 8);
    }
    return out;
}

// The station block as named cells. The rows table holds only the station
// number, so its JSON document carries the rest of the block beside it.
using Block = std::vector<std::pair<std::string, Cell>>;
Block station_block(const XFile& f, const Filler& fill) {
    const XStation& s = f.st;
    const std::vector<Cell> head = station_cells(f, fill);
    Block b;
    for (std::size_t i = 0; i < head.size(); ++i) b.emplace_back(kBandColumns[i], head[i]);
    // Without counts the keys variable, month, n_present and n_missing are left out altogether,
    // not written as null; a reader of the JSON must allow for that.
    if (s.has_counts) {
        b.emplace_back("variable", str(s.variable));
        b.emplace_back("month", str(s.month));
    }
    b.emplace_back("first_year", integer(s.first_year));
    b.emplace_back("last_year", integer(s.last_year));
    if (s.has_counts) {
        b.emplace_back("n_present", fill(s.n_present, f.counts_record, "n_present", 0));
        b.emplace_back("n_missing", fill(s.n_missing, f.counts_record, "n_missing", 0));
    }
    b.emplace_back("fiducial", num(s.fiducial, 1));
    b.emplace_back("mean", sig8(s.mean));
    b.emplace_back("sd", sig8(s.sd));
    return b;
}

std::string as_json(const Sheet& sh, const std::string& file, const char* table, const Block* block = nullptr) {
    std::string out = "{\"file\":" + json_string(file) + ",\"table\":" + json_string(table);
    if (block) {
        out += ",\"station\":{";
        for (std::size_t i = 0; i < block->size(); ++i) {
            if (i) out += ',';
            out += json_string((*block)[i].first) + ':' + json_value((*block)[i].second);
        }
        out += '}';
    }
    // The notes of a band are a list in JSON, named in the plural.
    std::vector<std::string> names = *sh.columns;
    for (std::string& n : names)
        if (n == "note") n = "notes";
    out += ",\"columns\":[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ',';
        out += json_string(names[i]);
    }
    out += "],\"rows\":[";
    // Each row names every column: the names are written as JSON once.
    std::vector<std::string> keys;
    for (const std::string& n : names) keys.push_back(json_string(n) + ':');
    std::string lead;  // the head's cells, named, the start of every row
    for (std::size_t i = 0; i < sh.head.size(); ++i) lead += keys[i] + json_value(sh.head[i]) + ',';
    for (std::size_t r = 0; r < sh.rows.size(); ++r) {
        out += r ? ",\n{" : "\n{";
        out += lead;
        for (std::size_t i = 0; i < sh.rows[r].size(); ++i) {
            if (i) out += ',';
            out += keys[sh.head.size() + i];
            const Cell& c = sh.rows[r][i];
            if (c.kind == Cell::number || c.kind == Cell::boolean) out += c.text;
            else out += json_value(c);
        }
        out += "}";
        if (r == 0) out.reserve(out.size() * (sh.rows.size() + 1) * 9 / 8);
    }
    return out + "]}\n";
}

bool has_ext(const std::string& name, const char* ext) {
    std::string e = fs::path(name).extension().string();
    for (char& c : e) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return e == ext;
}

// Says why `what` was not written (or standard output failed) on the error
// output and gives the status.
int refused(const std::string& what, const zab::Written& w) {
    std::cerr << "zabcsv export: " << what << " " << w.why << "\n";
    return w.status;
}

// The file `path` of an output, from its pieces: new, or replacing one of
// that name when `replace` says so.
zab::Written written(const std::string& path, const std::vector<std::string_view>& pieces, bool replace) {
    return replace ? zab::replace_file(path, pieces) : zab::write_new_file(path, pieces);
}

// The identifiers of the stations whose results lie in a directory, from the
// table of them that the import wrote there; read once per directory.
class StationIds {
public:
    // The identifier of the station of F, whose file is IN: the table's, else
    // its number ("" when the number did not fit its field). A table that is
    // there but cannot be read throws InputError.
    std::string of(const std::string& in, const XFile& f) {
        const std::string dir = fs::path(in).parent_path().string();
        auto it = tables_.find(dir);
        if (it == tables_.end())
            it = tables_.emplace(dir, read_station_ids((fs::path(dir) / kStationIdsFile).string())).first;
        if (f.st.id_fill) return {};
        if (it->second)
            if (const auto id = it->second->find(f.st.id); id != it->second->end()) return id->second;
        return std::to_string(f.st.id);
    }

private:
    std::map<std::string, std::optional<std::map<std::int32_t, std::string>>> tables_;
};

// One input of an export, from its name to its texts (one for each output).
struct Job {
    std::size_t input = 0;  // its place among the inputs
    std::string in;
    bool zab = false;
    std::optional<XFile> file;
    Cell id;
    std::optional<zab::ObservedRead> located;  // the values of a .DFT's station, for its band table,
    std::optional<zab::Observed> obs;          // as found in turn, and as read on the threads
    std::vector<Table> table;          // each output's table of this input
    std::vector<char> in_output;       // whether each output takes this input
    std::vector<std::string> text, warnings;
    std::vector<std::size_t> rows;
};

// The table of output k of a job's file as the text of that output, with its
// warnings. The tables of a combined CSV share one header, written apart.
void compose(Job& j, std::size_t k, const ExportOutput& out, const std::optional<zab::BandTable>& bt) {
    const Filler fill{j.in, &j.warnings[k]};
    const Table table = j.table[k];
    Sheet sh;
    if (table == Table::bands) {
        if (!bt->modelled)
            fill.say("warning: " + j.in + ": " + kModelColumns + " are left empty: " + bt->why_not_modelled);
        sh = band_sheet(*j.file, fill, *bt, j.id);
        summarise_notes(fill, *j.file, *bt);
    } else {
        sh = row_sheet(*j.file, fill, j.id);
    }
    const char* tname = table == Table::bands ? "bands" : "rows";
    std::optional<Block> block;
    if (out.json && table == Table::rows) block = station_block(*j.file, fill);
    j.text[k] = out.json ? as_json(sh, j.in, tname, block ? &*block : nullptr) : as_csv(sh, !out.out);
    j.rows[k] = sh.rows.size();
}

// The tables of every output of a job (the band statistics made once).
void compose_all(Job& j, const std::vector<ExportOutput>& outs, double alpha) {
    if (j.located) {
        j.obs = zab::read_located(std::move(*j.located));
        j.located.reset();
    }
    std::optional<zab::BandTable> bt;
    for (std::size_t k = 0; k < outs.size(); ++k) {
        if (!j.in_output[k]) continue;
        if (j.table[k] == Table::bands && !bt) bt = zab::band_table(j.file->dft, *j.obs, alpha);
        compose(j, k, outs[k], bt);
    }
}

}  // namespace

int run_export(const ExportOptions& o) {
    return export_all(o.inputs, {ExportOutput{o.table, o.json, o.out, o.force}}, o.alpha);
}

int export_all(const std::vector<std::string>& inputs, const std::vector<ExportOutput>& outs, double alpha,
               const EachResult& each_result) {
    // A stop signal is noted and ends the export between two steps; a file
    // under way is then removed before it takes its name.
    const zab::StopSignals noted;
    // Messages and tables go to standard output: a closed one is refused
    // before anything is read (a file opened next would take its number).
    if (::fcntl(1, F_GETFD) < 0) {
        std::cerr << "zabcsv export: standard output is closed; nothing is written\n";
        return 2;
    }
    for (const ExportOutput& out : outs)
        if (out.out && *out.out != "-" && !out.replace)
            if (const zab::Written w = zab::refuse_existing(*out.out); w.status) return refused(*out.out, w);
    int status = 0;
    // Each input is named and checked here. The files are then read whole
    // and their records read on the threads, several at once; one at a time,
    // in the order of the inputs, a file that could not be read that way is
    // read on the units (which report what is wrong with it), its identifier
    // is read and the files of its station's values are found and held. The
    // values are then read and the tables composed on the threads again, and
    // said and written in that order.
    std::vector<Job> jobs;
    std::vector<std::optional<Table>> combined_table(outs.size());
    for (std::size_t input = 0; input < inputs.size(); ++input) {
        const std::string& in = inputs[input];
        Job j;
        j.input = input;
        j.in = in;
        j.zab = has_ext(in, ".ZAB");
        if (!j.zab && !has_ext(in, ".DFT")) {
            std::cerr << "zabcsv export: " << in << ": not a .DFT or .ZAB file\n";
            status = 2;
            continue;
        }
        bool wanted = false;
        for (std::size_t k = 0; k < outs.size(); ++k) {
            const Table table = outs[k].table.value_or(j.zab ? Table::rows : Table::bands);
            j.table.push_back(table);
            j.in_output.push_back(0);
            if (j.zab && table == Table::bands) {
                std::cerr << "zabcsv export: " << in << ": a .ZAB holds no band table (use --table rows)\n";
                status = 2;
                continue;
            }
            if (outs[k].out && !outs[k].json) {
                if (combined_table[k] && *combined_table[k] != table) {
                    std::cerr << "zabcsv export: " << in << ": its table differs from the earlier inputs' in one CSV\n";
                    status = 2;
                    continue;
                }
                combined_table[k] = table;
            }
            j.in_output.back() = 1;
            wanted = true;
        }
        if (!wanted) continue;
        j.text.resize(outs.size());
        j.warnings.resize(outs.size());
        j.rows.resize(outs.size());
        jobs.push_back(std::move(j));
    }
    struct Stopped {};
    const int n = static_cast<int>(jobs.size());
    std::vector<char> read(jobs.size(), 0);
    StationIds ids;
    zab::ObservedReader observed;
    zab::Threads threads(zab::threads_wanted());
    // One pass over the inputs: make on the threads, take in order; a stop
    // signal ends it before the next take.
    auto pass = [&](const std::function<void(int, Slot&)>& make, const std::function<void(int, Slot&)>& take) {
        try {
            zab::ordered<Slot>(&threads, n, 1e6 * n, make, take);
        } catch (const Stopped&) {
        }
    };
    pass(
        [&](int k, Slot&) {
            Job& j = jobs[static_cast<std::size_t>(k)];
            if (j.zab || zab::stop_signal()) return;
            rec::FileBytes h;
            if (!rec::hold_host_file(j.in, h, std::numeric_limits<std::size_t>::max())) return;
            j.file = read_held_results(h);
        },
        [&](int k, Slot&) {
            Job& j = jobs[static_cast<std::size_t>(k)];
            if (zab::stop_signal()) throw Stopped{};
            if (!j.file) {
                try {
                    j.file = read_results(j.in, j.zab);
                    rec::reset();
                } catch (const rec::Stop& s) {
                    rec::reset();
                    std::cerr << "zabcsv export: " << j.in << ":" << s.line << "\n";
                    status = 2;
                    return;
                } catch (const BadBandCount& b) {
                    rec::reset();
                    std::cerr << "zabcsv export: " << j.in << ", record " << b.record << ": " << b.what
                              << "\n";
                    status = 2;
                    return;
                }
            }
            try {
                if (std::string text = ids.of(j.in, *j.file); !text.empty()) j.id = str(std::move(text));
            } catch (const InputError& e) {
                std::cerr << "zabcsv export: " << j.in << ": its station identifiers cannot be read: "
                          << e.message() << "\n";
                status = 2;
                j.file.reset();
                return;
            }
            // The band's own model needs the values the station was
            // analysed from, found as zab4 found them beside the
            // result file.
            if (!j.zab) j.located = observed.locate(j.file->dft, fs::path(j.in).parent_path().string());
            read[static_cast<std::size_t>(k)] = 1;
        });
    // Everything for each output with -o, in the order of the inputs.
    // A file is written as its pieces come, while the threads compose the
    // next inputs; standard output is kept until every input is read. What
    // fails is said at the end, in the order of the outputs.
    std::vector<std::vector<std::string>> combined(outs.size());
    std::vector<std::size_t> combined_count(outs.size(), 0);
    std::vector<zab::NewFile> files(outs.size());
    std::vector<zab::Written> file_state(outs.size());
    std::vector<char> opened(outs.size(), 0);
    const auto add = [&](std::size_t o, std::string piece) {
        if (*outs[o].out == "-") return combined[o].push_back(std::move(piece));
        // An output that will not be written (an input refused) is not begun.
        if (status != 0 || file_state[o].status) return;
        if (!opened[o]) {
            opened[o] = 1;
            if ((file_state[o] = files[o].open(*outs[o].out, outs[o].replace)).status) return;
        }
        if (!outs[o].keep) return void(file_state[o] = files[o].append(piece));
        outs[o].keep->push_back(std::move(piece));
        file_state[o] = files[o].append(outs[o].keep->back());
    };
    zab::Written said;  // the lines about the files written, on standard output
    pass(
        [&](int k, Slot&) {
            Job& j = jobs[static_cast<std::size_t>(k)];
            if (!read[static_cast<std::size_t>(k)] || zab::stop_signal()) return;
            compose_all(j, outs, alpha);
            if (each_result && !j.zab) each_result(j.input, j.file->dft, *j.obs);
        },
        [&](int k, Slot&) {
            Job& j = jobs[static_cast<std::size_t>(k)];
            if (zab::stop_signal()) throw Stopped{};
            if (!read[static_cast<std::size_t>(k)]) return;
            for (std::size_t o = 0; o < outs.size(); ++o) {
                if (!j.in_output[o]) continue;
                // A table written to several outputs is warned about once.
                bool warned = false;
                for (std::size_t e = 0; e < o; ++e)
                    warned = warned || (j.in_output[e] && j.table[e] == j.table[o]);
                if (!warned) std::cerr << j.warnings[o];
                const ExportOutput& out = outs[o];
                if (out.out) {
                    // Several JSON documents for one output form one array.
                    if (out.json && inputs.size() > 1) add(o, combined_count[o] ? "," : "[");
                    if (!out.json && combined_count[o] == 0)
                        add(o, as_csv(Sheet{j.table[o] == Table::bands ? &kBandColumns : &kRowColumns, {}, {}}, true));
                    add(o, std::move(j.text[o]));
                    ++combined_count[o];
                    continue;
                }
                fs::path target = j.in;
                target.replace_extension(std::string(".") + (j.table[o] == Table::bands ? "bands" : "rows") +
                                         (out.json ? ".json" : ".csv"));
                if (const zab::Written w = written(target.string(), {j.text[o]}, out.replace); w.status) {
                    status = std::max(status, refused(target.string(), w));
                    continue;
                }
                if (said.status == 0)
                    said = zab::write_all(1, "zabcsv export: " + target.string() + " (" +
                                                 std::to_string(j.rows[o]) + " rows)\n");
            }
            j = Job();
        });
    if (const int sig = zab::stop_signal()) {
        std::cerr << "zabcsv export: interrupted by " << zab::signal_name(sig) << "; no file is left half written\n";
        return 128 + sig;
    }
    // One output holds every input: with one of them refused it would not be
    // the export asked for, and nothing is written.
    std::vector<char> writing(outs.size(), 0);
    for (std::size_t k = 0; k < outs.size(); ++k) {
        if (!outs[k].out || !combined_count[k]) continue;
        if (outs[k].json && inputs.size() > 1) add(k, "]\n");
        if (status != 0) {
            std::cerr << "zabcsv export: " << (*outs[k].out == "-" ? "standard output" : *outs[k].out)
                      << " not written, as an input was refused\n";
            continue;
        }
        writing[k] = 1;
    }
    if (status != 0) return status;
    for (std::size_t k = 0; k < outs.size(); ++k) {
        if (!writing[k]) continue;
        zab::Written w;
        if (*outs[k].out == "-") {
            for (const std::string& piece : combined[k])
                if (w.status == 0) w = zab::write_all(1, piece);
            if (w.status) return refused("standard output", w);
        } else {
            w = file_state[k].status ? file_state[k] : files[k].finish();
            if (w.status) status = std::max(status, refused(*outs[k].out, w));
        }
    }
    // A line that standard output could not take: the files are whole, but
    // the run did not say so.
    if (said.status == 2) status = std::max(status, refused("standard output", said));
    return status;
}

}  // namespace zabcsv
