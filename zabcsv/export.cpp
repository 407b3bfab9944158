// The export: each input's table as tidy CSV (RFC 4180) or as one JSON
// document, numbers written with the decimals of the field they were read
// from, so that they equal the digits the file shows.
#include "zabcsv/export.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "common/dft_layout.h"
#include "common/fstat.h"
#include "common/records/io.h"
#include "zabcsv/model.h"
#include "zabcsv/results.h"

namespace zabcsv {

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kBandColumns = {
    "station", "name",   "lat",       "lon",    "elev",  "variable", "month",   "first_year", "last_year",
    "n_present", "n_missing", "fiducial", "mean", "sd", "band", "frequency", "period", "rsq", "amplitude",
    "phase", "fratio", "df1", "df2", "p_value", "q_value", "significant"};
const std::vector<std::string> kRowColumns = {"station", "time", "value", "integral", "derivative"};

// A cell: its text, whether it is a number (JSON writes it unquoted) and
// whether it is empty (JSON null).
struct Cell {
    std::string text;
    enum Kind { number, string, boolean, empty } kind = empty;
};
Cell num(double v, int decimals) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    if (std::string(b) == "-0" || (b[0] == '-' && std::strtod(b, nullptr) == 0.0)) return {std::string(b + 1), Cell::number};
    return {b, Cell::number};
}
// Eight significant digits, as the mean and SD are written.
Cell sig8(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.8g", v);
    return {b, Cell::number};
}
Cell integer(long long v) { return {std::to_string(v), Cell::number}; }
Cell str(std::string s) { return {std::move(s), Cell::string}; }
Cell boolean(bool b) { return {b ? "true" : "false", Cell::boolean}; }
Cell prob(std::optional<double> p) {
    if (!p) return {};
    char b[64];
    std::snprintf(b, sizeof b, "%.6g", *p);
    return {b, Cell::number};
}

std::string csv_field(const Cell& c) {
    const std::string& s = c.text;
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

std::string json_string(const std::string& s) {
    std::string q = "\"";
    for (unsigned char ch : s) {
        if (ch == '"' || ch == '\\') q += '\\', q += static_cast<char>(ch);
        else if (ch < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", ch);
            q += b;
        } else q += static_cast<char>(ch);
    }
    return q + "\"";
}
std::string json_value(const Cell& c) {
    switch (c.kind) {
        case Cell::number: case Cell::boolean: return c.text;
        case Cell::string: return json_string(c.text);
        default: return "null";
    }
}

struct Sheet {
    const std::vector<std::string>* columns;
    std::vector<std::vector<Cell>> rows;
};

// Warns about a field the writer filled and gives its empty cell.
struct Filler {
    std::string file;
    Cell operator()(const XNum& n, int record, const char* what, int decimals) const {
        if (n.ok()) return num(n.v, decimals);
        std::cerr << "zabcsv export: warning: " << file << ", record " << record << ": " << what << " is a field of '"
                  << n.fill << "' (" << (n.fill == '*' ? "too large for its field" : n.fill == '?' ? "not a number"
                                                                                                     : "infinite")
                  << "); its cell is left empty\n";
        return {};
    }
};

std::vector<Cell> station_cells(const XFile& f, const Filler& fill) {
    const XStation& s = f.st;
    const int r = f.station_record;
    std::vector<Cell> c;
    if (s.id_fill) {
        std::cerr << "zabcsv export: warning: " << fill.file << ", record " << r
                  << ": station is a field of asterisks; its cell is left empty\n";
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

// The largest value that the F-ratio field of a band row can show.
double largest_fratio() {
    const zab::layout::Field f = zab::layout::fields(zab::layout::DFT_BAND).back();
    return std::pow(10.0, f.w - f.d - 1) - std::pow(10.0, -f.d);
}

Sheet band_sheet(const XFile& f, const Filler& fill) {
    Sheet sh{&kBandColumns, {}};
    const XStation& s = f.st;
    const std::vector<Cell> head = station_cells(f, fill);
    // Residual degrees of freedom of each band's fit: present values less
    // the mean, the cosine and the sine.
    std::optional<double> m;
    if (s.n_present.ok()) m = s.n_present.v - 3.0;
    std::vector<std::optional<double>> p;
    for (const XBand& b : f.bands) {
        std::optional<double> pv;
        if (m && *m > 0) {
            if (b.fratio.ok()) pv = zab::fstat::p_value_f2(b.fratio.v, *m);
            else if (b.fratio.fill == '+') pv = 0.0;
            else if (b.fratio.fill == '*' && b.rsq.ok()) {
                // Asterisks: the ratio is larger than its field can show. Its
                // R-square gives it, but never below the field's largest
                // value; an R-square that reads 1.00000 gives no ratio of its
                // own, and that bound alone then makes the p-value one that
                // the true one does not exceed.
                const double floor = largest_fratio();
                const std::optional<double> F = zab::fstat::f_from_rsq(b.rsq.v, *m);
                if (!F || *F < floor) {
                    char shown[32];
                    std::snprintf(shown, sizeof shown, "%.5f", floor);
                    std::cerr << "zabcsv export: warning: " << fill.file << ", record " << b.record
                              << ": p_value is that of an F-ratio of " << shown
                              << ", the largest its field shows; the true p-value is smaller\n";
                }
                pv = zab::fstat::p_value_f2(F ? std::max(*F, floor) : floor, *m);
            } else if (b.rsq.ok())
                if (auto F = zab::fstat::f_from_rsq(b.rsq.v, *m)) pv = zab::fstat::p_value_f2(*F, *m);
        }
        p.push_back(pv);
    }
    const std::vector<std::optional<double>> q = zab::fstat::bh_q_values(p);
    for (std::size_t k = 0; k < f.bands.size(); ++k) {
        const XBand& b = f.bands[k];
        std::vector<Cell> row = head;
        row.push_back(str(s.variable));
        row.push_back(str(s.month));
        row.push_back(integer(s.first_year));
        row.push_back(integer(s.last_year));
        row.push_back(fill(s.n_present, f.counts_record, "n_present", 0));
        row.push_back(fill(s.n_missing, f.counts_record, "n_missing", 0));
        row.push_back(num(s.fiducial, 1));
        row.push_back(sig8(s.mean));
        row.push_back(sig8(s.sd));
        row.push_back(integer(b.band));
        row.push_back(fill(b.freq, b.record, "frequency", 7));
        row.push_back(fill(b.period, b.record, "period", 7));
        row.push_back(fill(b.rsq, b.record, "rsq", 5));
        row.push_back(fill(b.amp, b.record, "amplitude", 5));
        row.push_back(fill(b.pha, b.record, "phase", 5));
        row.push_back(fill(b.fratio, b.record, "fratio", 5));
        row.push_back(integer(2));
        row.push_back(m ? integer(static_cast<long long>(*m)) : Cell{});
        row.push_back(prob(p[k]));
        row.push_back(prob(q[k]));
        row.push_back(q[k] ? boolean(*q[k] < zab::fstat::kAlpha) : Cell{});
        sh.rows.push_back(std::move(row));
    }
    return sh;
}

Sheet row_sheet(const XFile& f, const Filler& fill) {
    Sheet sh{&kRowColumns, {}};
    const Cell id = f.st.id_fill ? Cell{} : integer(f.st.id);
    for (const XRow& r : f.rows)
        sh.rows.push_back({id, fill(r.time, r.record, "time", 5), fill(r.value, r.record, "value", 5),
                           fill(r.integral, r.record, "integral", 5), fill(r.derivative, r.record, "derivative", 5)});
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
    for (const auto& row : sh.rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) out += ',';
            out += csv_field(row[i]);
        }
        out += "\r\n";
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
    out += ",\"columns\":[";
    for (std::size_t i = 0; i < sh.columns->size(); ++i) {
        if (i) out += ',';
        out += json_string((*sh.columns)[i]);
    }
    out += "],\"rows\":[";
    for (std::size_t r = 0; r < sh.rows.size(); ++r) {
        out += r ? ",\n{" : "\n{";
        for (std::size_t i = 0; i < sh.rows[r].size(); ++i) {
            if (i) out += ',';
            out += json_string((*sh.columns)[i]);
            out += ':';
            out += json_value(sh.rows[r][i]);
        }
        out += "}";
    }
    return out + "]}\n";
}

bool has_ext(const fs::path& p, const char* ext) {
    std::string e = p.extension().string();
    for (char& c : e) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return e == ext;
}

// Creates `path` only when no file of that name exists. Says why on the
// error output and gives the exit status when it cannot: 1 when the file
// exists, 2 when it cannot be created or written (a missing directory, no
// permission, a full disk); a file left half written is removed.
int write_new(const fs::path& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wx");
    if (!f) {
        const int err = errno;
        if (err == EEXIST) {
            std::cerr << "zabcsv export: " << path.string() << " exists; it is not replaced\n";
            return 1;
        }
        std::cerr << "zabcsv export: " << path.string() << " cannot be created: " << std::strerror(err) << "\n";
        return 2;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int err = errno;
    if (std::fclose(f) != 0 || !ok) {
        std::cerr << "zabcsv export: " << path.string() << " cannot be written: " << std::strerror(ok ? errno : err)
                  << "; it is removed\n";
        std::error_code ec;
        fs::remove(path, ec);
        return 2;
    }
    return 0;
}

}  // namespace

int run_export(const ExportOptions& o) {
    int status = 0;
    const fs::path start = fs::current_path();
    std::optional<fs::path> out_path;
    if (o.out && *o.out != "-") out_path = fs::absolute(*o.out);
    std::string combined;  // everything for -o
    bool header_done = false;
    std::optional<Table> combined_table;
    for (const std::string& in : o.inputs) {
        const fs::path abs = fs::absolute(in);
        const bool zab = has_ext(abs, ".ZAB");
        if (!zab && !has_ext(abs, ".DFT")) {
            std::cerr << "zabcsv export: " << in << ": not a .DFT or .ZAB file\n";
            status = 2;
            continue;
        }
        const Table table = o.table.value_or(zab ? Table::rows : Table::bands);
        if (zab && table == Table::bands) {
            std::cerr << "zabcsv export: " << in << ": a .ZAB holds no band table (use --table rows)\n";
            status = 2;
            continue;
        }
        XFile f;
        try {
            if (::chdir(abs.parent_path().c_str()) != 0) throw InputError(Where{in}, "its directory cannot be entered");
            f = read_results(abs.filename().string(), zab);
            rec::reset();
        } catch (const rec::Stop& s) {
            rec::reset();
            std::cerr << "zabcsv export: " << in << ":" << s.line << "\n";
            status = 2;
            continue;
        }
        if (::chdir(start.c_str()) != 0) throw InputError(Where{start.string()}, "cannot be entered again");
        const Filler fill{in};
        const Sheet sh = table == Table::bands ? band_sheet(f, fill) : row_sheet(f, fill);
        const char* tname = table == Table::bands ? "bands" : "rows";
        std::optional<Block> block;
        if (o.json && table == Table::rows) block = station_block(f, fill);
        const Block* bp = block ? &*block : nullptr;
        if (o.out) {
            if (combined_table && *combined_table != table && !o.json) {
                std::cerr << "zabcsv export: " << in << ": its table differs from the earlier inputs' in one CSV\n";
                status = 2;
                continue;
            }
            combined_table = table;
            combined += o.json ? as_json(sh, in, tname, bp) : as_csv(sh, !header_done);
            header_done = true;
            continue;
        }
        fs::path target = abs;
        target.replace_extension(std::string(".") + tname + (o.json ? ".json" : ".csv"));
        if (const int w = write_new(target, o.json ? as_json(sh, in, tname, bp) : as_csv(sh, true))) {
            status = std::max(status, w);
            continue;
        }
        std::cout << "zabcsv export: " << target.string() << " (" << sh.rows.size() << " rows)\n";
    }
    if (o.out && header_done) {
        if (!out_path) {
            std::cout << combined;
            std::cout.flush();
        } else {
            status = std::max(status, write_new(*out_path, combined));
        }
    }
    return status;
}

}  // namespace zabcsv
