#include "zabcsv/shape.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "common/input_layout.h"

namespace zabcsv {

namespace {

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

bool is_number_text(std::string_view s) {
    double v;
    return parse_number(trim(s), v);
}

int month_of_header(std::string_view h);

// A first row is a header when one of its fields is a known column name, or
// when none of its fields is a number.
bool is_header(const CsvRow& r) {
    static const char* known[] = {"station", "date", "year", "month", "value", "name", "lat", "lon", "elev", "file"};
    bool number = false;
    for (const std::string& f : r.fields) {
        const std::string s = lower(trim(f));
        for (const char* k : known)
            if (s == k) return true;
        if (!s.empty() && !std::isdigit(static_cast<unsigned char>(s[0])) && month_of_header(s) > 0) return true;
        number = number || is_number_text(s);
    }
    return !number;
}

// Month number (1-12) named by a header field, 0 when none.
int month_of_header(std::string_view h) {
    static const char* names[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};
    static const char* full[12] = {"january", "february", "march",     "april",   "may",      "june",
                                   "july",    "august",   "september", "october", "november", "december"};
    const std::string s = lower(trim(h));
    for (int m = 0; m < 12; ++m)
        if (s == names[m] || s == full[m] || s == std::to_string(m + 1)) return m + 1;
    return 0;
}

Where at(const std::string& file, const CsvRow& r, int col, std::string name) {
    return Where{file, r.line, col + 1, std::move(name)};
}

// The field at `col` of a row; a row shorter than the header reads as empty.
std::string_view field(const CsvRow& r, int col) {
    if (col < 0 || col >= static_cast<int>(r.fields.size())) return {};
    return trim(r.fields[static_cast<std::size_t>(col)]);
}

[[noreturn]] void bad(Where w, std::string_view value, const std::string& what) {
    throw InputError(std::move(w), quoted_value(value) + " " + what);
}

constexpr std::size_t kMaxStations = zab::MAXSTA;
constexpr std::size_t kMaxYears = zab::NMAX;

// The columns of a header row: each field named in `names` sets its slot
// to its column (from 0); `other` (when given) is asked for the slot of any
// other field, nullptr for none. A column named twice is refused at its
// second place.
void header_columns(const std::string& file, const CsvRow& h,
                    std::initializer_list<std::pair<const char*, int*>> names,
                    const std::function<int*(const std::string&)>& other = nullptr) {
    for (int c = 0; c < static_cast<int>(h.fields.size()); ++c) {
        const std::string n = lower(trim(h.fields[static_cast<std::size_t>(c)]));
        int* slot = nullptr;
        for (const auto& [name, where] : names)
            if (n == name) slot = where;
        if (!slot && other) slot = other(n);
        if (!slot) continue;
        if (*slot >= 0)
            throw InputError(Where{file, h.line, c + 1},
                             "the header names the column '" + n + "' twice (columns " + std::to_string(*slot + 1) +
                                 " and " + std::to_string(c + 1) + ")");
        *slot = c;
    }
}

long long integer_field(const std::string& file, const CsvRow& r, int col, const char* name) {
    long long v = 0;
    const std::string_view s = field(r, col);
    if (!parse_integer(s, v)) bad(at(file, r, col, name), s, std::string("is not a whole number (") + name + ")");
    return v;
}

// The station `id` of `stations`, added when new: the one past the capacity
// of a run is refused at the row that names it.
Station& station_for(std::vector<Station>& stations, std::unordered_map<std::int64_t, std::size_t>& index,
                     long long id, const Where& w) {
    if (const auto it = index.find(id); it != index.end()) return stations[it->second];
    if (stations.size() >= kMaxStations)
        throw InputError(w, "station " + std::to_string(id) + " is one more than the " +
                                std::to_string(kMaxStations) + " stations a run holds");
    Station s;
    s.id = id;
    s.at = w;
    index.emplace(id, stations.size());
    stations.push_back(std::move(s));
    return stations.back();
}

// A new year of a station; the one past the years a series holds is refused.
void add_year(Station& st, YearRecord rec) {
    if (st.years.size() >= kMaxYears)
        throw InputError(rec.at, "station " + std::to_string(st.id) + " has more than the " +
                                     std::to_string(kMaxYears) + " years a series holds");
    st.years.push_back(std::move(rec));
}

// Stores one monthly value of a long file, keeping the station's dates in
// ascending order.
void put_value(Station& st, long long year, int month, Value v, const Where& date_at, std::string_view date_text) {
    if (year < -99999999LL || year > 99999999LL) bad(date_at, date_text, "is not a year that fits the data file");
    if (month < 1 || month > 12) bad(date_at, date_text, "has no month 1-12");
    const auto y = static_cast<std::int32_t>(year);
    if (!st.years.empty()) {
        YearRecord& last = st.years.back();
        int last_month = 0;
        for (int m = 12; m >= 1 && last_month == 0; --m)
            if (last.month[m - 1].given) last_month = m;
        if (y < last.year || (y == last.year && month < last_month))
            bad(date_at, date_text,
                "is out of order: station " + std::to_string(st.id) + " already has " + std::to_string(last.year) + "-" +
                    std::to_string(last_month));
        if (y == last.year && month == last_month)
            bad(date_at, date_text, "is repeated for station " + std::to_string(st.id));
    }
    if (st.years.empty() || st.years.back().year != y) {
        YearRecord rec;
        rec.year = y;
        rec.at = date_at;
        add_year(st, std::move(rec));
    }
    st.years.back().month[static_cast<std::size_t>(month - 1)] = std::move(v);
}

// A date YYYY-MM, or YYYY-MM-DD (the day is not used); the year may be
// negative.
bool parse_date(std::string_view d, long long& y, long long& m) {
    const std::size_t dash = d.find('-', 1);
    if (dash == std::string_view::npos || !parse_integer(d.substr(0, dash), y)) return false;
    std::string_view ms = d.substr(dash + 1);
    if (const std::size_t d2 = ms.find('-'); d2 != std::string_view::npos) {
        long long day = 0;
        const std::string_view ds = ms.substr(d2 + 1);
        if (ds.empty() || ds.front() == '+' || !parse_integer(ds, day) || day < 1 || day > 31) return false;
        ms = ms.substr(0, d2);
    }
    return !ms.empty() && ms.front() != '+' && parse_integer(ms, m);
}

// The station number of a wide file: from the --stations row whose file
// column is the file's path as given, else from the one whose file column
// has the same file name (two such rows are refused), else the file's stem.
long long wide_station(const std::string& file, const std::vector<StationMeta>& meta) {
    const std::filesystem::path p(file);
    std::vector<const StationMeta*> exact, by_name;
    for (const StationMeta& m : meta) {
        if (m.file.empty()) continue;
        if (m.file == file) exact.push_back(&m);
        else if (std::filesystem::path(m.file).filename() == p.filename()) by_name.push_back(&m);
    }
    for (const auto* rows : {&exact, &by_name}) {
        if (rows->empty()) continue;
        if (rows->size() > 1) {
            const StationMeta &a = *(*rows)[0], &b = *(*rows)[1];
            throw InputError(Where{file}, std::string("is named ") + (rows == &exact ? "as given" : "by its file name") +
                                              " by two rows of " + a.at.file + ": line " + std::to_string(a.at.line) +
                                              " (station " + std::to_string(a.id) + ") and line " +
                                              std::to_string(b.at.line) + " (station " + std::to_string(b.id) + ")");
        }
        return rows->front()->id;
    }
    long long v;
    if (!parse_integer(p.stem().string(), v))
        throw InputError(Where{file},
                         "is a wide file whose station number is neither in a --stations row (file column) "
                         "nor its file name");
    return v;
}

// Drops a leading plus, which the number reader does not take; false when
// nothing is left or a second sign follows ("+-1").
bool drop_plus(std::string_view& s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) return false;
    }
    return !s.empty();
}

}  // namespace

bool parse_number(std::string_view s, double& v) {
    if (!drop_plus(s)) return false;
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+'))
            return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

bool parse_integer(std::string_view s, long long& v) {
    if (!drop_plus(s)) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool MissingWords::is_missing(std::string_view f) const {
    f = trim(f);
    if (f.empty()) return true;
    const std::string l = lower(f);
    if (l == "na" || l == "nan") return true;
    for (const std::string& e : extra)
        if (f == trim(e)) return true;
    return false;
}

void add_data_file(const std::string& file, CsvReader& rows, const MissingWords& na,
                   const std::vector<StationMeta>& meta, std::vector<Station>& stations, Shape* shape_out) {
    CsvRow first_row;
    if (!rows.next(first_row)) throw InputError(Where{file}, "holds no data rows");
    const bool header = is_header(first_row);
    int c_station = -1, c_date = -1, c_year = -1, c_month = -1, c_value = -1;
    int c_months[12];
    std::fill(std::begin(c_months), std::end(c_months), -1);
    Shape shape;
    if (header) {
        const CsvRow& h = first_row;
        header_columns(file, h,
                       {{"station", &c_station}, {"date", &c_date}, {"year", &c_year}, {"month", &c_month},
                        {"value", &c_value}},
                       [&](const std::string& n) {
                           const int m = month_of_header(n);
                           return m > 0 ? &c_months[m - 1] : nullptr;
                       });
        const bool all_months = std::none_of(std::begin(c_months), std::end(c_months), [](int c) { return c < 0; });
        if (c_station >= 0 && c_value >= 0 && c_date >= 0) shape = Shape::long_date;
        else if (c_station >= 0 && c_value >= 0 && c_year >= 0 && c_month >= 0) shape = Shape::long_year_month;
        else if (c_year >= 0 && all_months && c_station < 0) shape = Shape::wide;
        else
            throw InputError(Where{file, h.line},
                             "has a header row without the columns of a known shape: station,date,value or "
                             "station,year,month,value (long), or year and twelve months jan..dec or 1..12 (wide)");
    } else {
        const std::size_t n = first_row.fields.size();
        if (n == 13) {
            shape = Shape::wide;
            c_year = 0;
            for (int m = 0; m < 12; ++m) c_months[m] = m + 1;
        } else if (n == 3) {
            shape = Shape::long_date;
            c_station = 0, c_date = 1, c_value = 2;
        } else if (n == 4) {
            shape = Shape::long_year_month;
            c_station = 0, c_year = 1, c_month = 2, c_value = 3;
        } else {
            throw InputError(Where{file, first_row.line},
                             "has no header row and " + std::to_string(n) +
                                 " columns: expected 13 (year and twelve months), 3 (station,date,value) or 4 "
                                 "(station,year,month,value)");
        }
    }
    if (shape_out) *shape_out = shape;

    const char delimiter = rows.delimiter();
    auto value_of = [&](const CsvRow& r, int col, const char* name) {
        Value v;
        v.file = &file;
        v.column_name = name;
        v.line = r.line;
        v.column = col + 1;
        v.given = true;
        const std::string_view text = field(r, col);
        if (na.is_missing(text)) return v;
        std::string number(text);
        // With a semicolon or a tab between fields, a decimal comma is a
        // decimal point (as spreadsheets write them in many countries).
        if (delimiter != ',' && number.find('.') == std::string::npos &&
            std::count(number.begin(), number.end(), ',') == 1)
            number[number.find(',')] = '.';
        if (!parse_number(number, v.v)) bad(v.at(), text, "is not a number nor a missing-value code");
        v.read = v.v;
        v.present = true;
        return v;
    };

    // A row wider than the first one is most often a decimal comma in a
    // comma-separated file: refuse it rather than shift its values. A
    // narrower one is a cut line: refuse it rather than read its lost fields
    // as missing values.
    const std::size_t width = first_row.fields.size();
    auto check_width = [&](const CsvRow& r) {
        const std::size_t n = r.fields.size();
        const std::string counts = "has " + std::to_string(n) + " fields where the " +
                                   (header ? "header row has " : "first row has ") + std::to_string(width);
        if (n > width) throw InputError(Where{file, r.line}, counts + " (a decimal comma in a comma-separated file?)");
        if (n < width)
            throw InputError(Where{file, r.line, static_cast<int>(n) + 1},
                             counts + " (a cut line? write a missing value as an empty field or NA)");
    };
    // The data rows in order: the first row itself when it is not a header.
    CsvRow r;
    bool pending = !header, any = false;
    auto next_row = [&] {
        if (pending) {
            pending = false;
            r = std::move(first_row);
        } else if (!rows.next(r)) {
            if (!any) throw InputError(Where{file}, "holds no data rows");
            return false;
        }
        any = true;
        check_width(r);
        return true;
    };

    std::unordered_map<std::int64_t, std::size_t> index;
    for (std::size_t k = 0; k < stations.size(); ++k) index.emplace(stations[k].id, k);
    if (shape == Shape::wide) {
        static const char* mnames[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
        const long long id = wide_station(file, meta);
        if (index.count(id)) throw InputError(Where{file}, "names station " + std::to_string(id) + " again");
        // The station is made with its first row, so that a file without
        // data rows is refused as such.
        Station* st = nullptr;
        while (next_row()) {
            const long long y = integer_field(file, r, c_year, "year");
            const Where yat = at(file, r, c_year, "year");
            if (y < -9999999LL || y > 99999999LL) bad(yat, field(r, c_year), "is not a year that fits the data file");
            if (!st) st = &station_for(stations, index, id, Where{file});
            if (!st->years.empty() && y <= st->years.back().year)
                bad(yat, field(r, c_year),
                    y == st->years.back().year ? "is repeated" : "is out of order (after " +
                                                                     std::to_string(st->years.back().year) + ")");
            YearRecord rec;
            rec.year = static_cast<std::int32_t>(y);
            rec.at = yat;
            for (int m = 0; m < 12; ++m) rec.month[static_cast<std::size_t>(m)] = value_of(r, c_months[m], mnames[m]);
            add_year(*st, std::move(rec));
        }
        return;
    }
    while (next_row()) {
        const long long id = integer_field(file, r, c_station, "station");
        Station& st = station_for(stations, index, id, at(file, r, c_station, "station"));
        Value v = value_of(r, c_value, "value");
        if (shape == Shape::long_date) {
            const std::string_view d = field(r, c_date);
            const Where dat = at(file, r, c_date, "date");
            long long y = 0, m = 0;
            if (!parse_date(d, y, m)) bad(dat, d, "is not a date YYYY-MM (or YYYY-MM-DD)");
            put_value(st, y, static_cast<int>(m), std::move(v), dat, d);
        } else {
            const long long y = integer_field(file, r, c_year, "year");
            const long long m = integer_field(file, r, c_month, "month");
            put_value(st, y, m < 1 || m > 12 ? 0 : static_cast<int>(m), std::move(v), at(file, r, c_month, "month"),
                      field(r, c_month));
        }
    }
}

std::vector<StationMeta> read_meta(const std::string& file, CsvReader& rows) {
    std::vector<StationMeta> out;
    CsvRow r;
    if (!rows.next(r)) return out;
    int c_station = 0, c_name = 1, c_lat = 2, c_lon = 3, c_elev = 4, c_file = 5;
    bool pending = true;
    if (is_header(r)) {
        pending = false;
        c_station = c_name = c_lat = c_lon = c_elev = c_file = -1;
        header_columns(file, r,
                       {{"station", &c_station}, {"name", &c_name}, {"lat", &c_lat}, {"lon", &c_lon},
                        {"elev", &c_elev}, {"file", &c_file}});
        if (c_station < 0 || c_name < 0 || c_lat < 0 || c_lon < 0 || c_elev < 0)
            throw InputError(Where{file, r.line}, "lacks one of the columns station,name,lat,lon,elev");
    }
    std::unordered_set<std::int64_t> seen;
    while (pending || rows.next(r)) {
        pending = false;
        StationMeta m;
        m.at = Where{file, r.line, c_station + 1, "station"};
        m.id = integer_field(file, r, c_station, "station");
        if (!seen.insert(m.id).second) bad(m.at, field(r, c_station), "is repeated");
        m.name = std::string(field(r, c_name));
        if (const std::string b = control_byte(m.name); !b.empty())
            throw InputError(at(file, r, c_name, "name"),
                             "the station name holds the control byte " + b + ", which no fixed-column file may hold");
        auto num = [&](int col, const char* name) {
            double v = 0.0;
            const std::string_view s = field(r, col);
            if (!s.empty() && !parse_number(s, v)) bad(at(file, r, col, name), s, "is not a number");
            return v;
        };
        m.lat_col = c_lat + 1, m.lon_col = c_lon + 1, m.elev_col = c_elev + 1;
        m.lat = num(c_lat, "lat");
        m.lon = num(c_lon, "lon");
        m.elev = num(c_elev, "elev");
        m.file = std::string(field(r, c_file));
        out.push_back(std::move(m));
    }
    return out;
}

std::string quoted_value(std::string_view s) {
    constexpr std::size_t kShown = 40;
    std::size_t n = 0, chars = 0;
    while (n < s.size() && chars < kShown) {
        ++n;
        while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
        ++chars;
    }
    std::string out(1, '\'');
    out.append(s.substr(0, n));
    if (n < s.size()) out += "\u2026";
    out += '\'';
    return out;
}

std::string control_byte(std::string_view s) {
    for (char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", b);
            return buf;
        }
    }
    return {};
}

}  // namespace zabcsv
