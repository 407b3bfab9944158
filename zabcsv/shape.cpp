#include "zabcsv/shape.h"

#include <algorithm>
#include <bit>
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

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold for bytes above 127.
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
    static const char* known[] = {"station", "date",     "year",      "month",     "value",  "name", "lat",
                                  "lon",     "elev",     "latitude",  "longitude", "elevation", "height", "file"};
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

// Month number (1-12) named by a header field, 0 when none: the month's
// number, alone or as value.N (R's reshape), or its English name or the
// first three letters of it or more (jan, sept, January), in any case.
int month_of_header(std::string_view h) {
    static const char* full[12] = {"january", "february", "march",     "april",   "may",      "june",
                                   "july",    "august",   "september", "october", "november", "december"};
    const std::string s = lower(trim(h));
    for (int m = 0; m < 12; ++m)
        if (s == std::to_string(m + 1) || s == "value." + std::to_string(m + 1)) return m + 1;
    if (s.size() >= 3)
        for (int m = 0; m < 12; ++m)
            if (std::string_view(full[m]).starts_with(s)) return m + 1;
    return 0;
}

// A station identifier in a message: as it is, or quoted in part when long.
std::string shown(const std::string& key) { return key.size() > 40 ? quoted_value(key) : key; }

// col is an index from 0, as in the fields, while a Where counts columns from 1.
Where at(const std::string& file, const CsvRow& r, int col, std::string name) {
    return Where{file, r.line, col + 1, std::move(name)};
}

// The field at `col` of a row; a row shorter than the header reads as empty.
std::string_view field(const CsvRow& r, int col) {
    // A column of -1 means that the header did not name it. It reads as empty too, which lets
    // read_meta ask for the optional file column without a test.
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

// An empty or absent field is an error here, unlike in value_of, because station, year and month
// have no missing value.
long long integer_field(const std::string& file, const CsvRow& r, int col, const char* name) {
    long long v = 0;
    const std::string_view s = field(r, col);
    if (!parse_integer(s, v)) bad(at(file, r, col, name), s, std::string("is not a whole number (") + name + ")");
    return v;
}

// A station identifier as a field gives it: any text but an empty one or one
// holding a control byte.
std::string station_key(const std::string& file, const CsvRow& r, int col) {
    const std::string_view s = field(r, col);
    if (s.empty()) throw InputError(at(file, r, col, "station"), "the station identifier is empty");
    if (const std::string b = control_byte(s); !b.empty())
        throw InputError(at(file, r, col, "station"), "the station identifier holds the control byte " + b);
    return std::string(s);
}

// The number an identifier stands for when it is one the programs take as
// it is: 1 to 9999999 written without a sign or leading zeros; else 0.
std::int64_t plain_number(std::string_view key) {
    if (key.empty() || key.size() > 7 || key.front() == '0') return 0;
    std::int64_t v = 0;
    for (char c : key) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
        v = v * 10 + (c - '0');
    }
    return v;
}

bool leap_year(long long y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int days_in_month(long long y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap_year(y) ? 29 : days[m - 1];
}

// Whether `t` is the time of an ISO date-time: HH:MM, then optionally :SS
// with a fraction, then optionally Z or an offset +HH, +HH:MM or +HHMM.
bool iso_time(std::string_view t) {
    auto two = [&](std::size_t k, int most) {
        return k + 2 <= t.size() && std::isdigit(static_cast<unsigned char>(t[k])) &&
               std::isdigit(static_cast<unsigned char>(t[k + 1])) && (t[k] - '0') * 10 + (t[k + 1] - '0') <= most;
    };
    if (!two(0, 24) || t.size() < 5 || t[2] != ':' || !two(3, 59)) return false;
    std::size_t k = 5;
    if (k < t.size() && t[k] == ':') {
        if (!two(k + 1, 60)) return false;
        k += 3;
        if (k < t.size() && (t[k] == '.' || t[k] == ',')) {
            const std::size_t digits = ++k;
            while (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k]))) ++k;
            if (k == digits) return false;
        }
    }
    if (k == t.size()) return true;
    if (t[k] == 'Z') return k + 1 == t.size();
    if (t[k] != '+' && t[k] != '-') return false;
    if (!two(++k, 23)) return false;
    k += 2;
    if (k == t.size()) return true;
    if (t[k] == ':') ++k;
    return two(k, 59) && k + 2 == t.size();
}

// A date of a long file: YYYY-MM, YYYY-MM-DD, or YYYY-MM-DD and a time after
// a T or a blank (the time is checked, not used); the year may be negative.
struct Date {
    long long year = 0, month = 0;
    int day = 0;  // 0 for YYYY-MM
    bool timed = false;
};
bool parse_date(std::string_view d, Date& out) {
    const std::size_t dash = d.find('-', 1);
    if (dash == std::string_view::npos || !parse_integer(d.substr(0, dash), out.year)) return false;
    std::string_view ms = d.substr(dash + 1);
    if (const std::size_t d2 = ms.find('-'); d2 != std::string_view::npos) {
        std::string_view ds = ms.substr(d2 + 1);
        ms = ms.substr(0, d2);
        if (const std::size_t t = ds.find_first_of("T "); t != std::string_view::npos) {
            if (!iso_time(ds.substr(t + 1))) return false;
            ds = ds.substr(0, t);
            out.timed = true;
        }
        long long day = 0;
        if (ds.empty() || ds.front() == '+' || !parse_integer(ds, day) || day < 1 || day > 31) return false;
        out.day = static_cast<int>(day);
    }
    return !ms.empty() && ms.front() != '+' && parse_integer(ms, out.month);
}

// Where a value already given was read, as a message names it beside a
// place in `file`.
std::string place(const Value& v, const std::string& file) {
    const std::string line = "line " + std::to_string(v.line);
    return v.file && *v.file != file ? *v.file + ", " + line : line;
}

// The identifier of a wide file without a station column: from the
// --stations row whose file column is the file's path as given, else from
// the one whose file column has the same file name (two such rows are
// refused), else the file's stem when it is a number.
std::string wide_station(const std::string& file, const std::vector<StationMeta>& meta) {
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
                                              " (station " + a.key + ") and line " + std::to_string(b.at.line) +
                                              " (station " + b.key + ")");
        }
        return rows->front()->key;
    }
    const std::string stem = p.stem().string();
    if (stem.empty() || !std::all_of(stem.begin(), stem.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        throw InputError(Where{file},
                         "is a wide file without a station column whose station is neither in a --stations row "
                         "(file column) nor its file name (a number)");
    return stem;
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
    auto is = [&](std::string_view word) {  // f is `word` in any case
        return f.size() == word.size() &&
               std::equal(f.begin(), f.end(), word.begin(), [](char c, char w) {
                   return std::tolower(static_cast<unsigned char>(c)) == w;
               });
    };
    if (is("na") || is("nan")) return true;
    for (const std::string& e : extra)
        if (f == trim(e)) return true;
    return false;
}

StationReader::StationReader(MissingWords na, const std::vector<StationMeta>& meta, Aggregation aggregate)
    : na_(std::move(na)), meta_(meta), aggregate_(aggregate) {}

StationReader::Entry& StationReader::station(const std::string& key, const Where& w) {
    if (const auto it = index_.find(key); it != index_.end()) return entries_[it->second];
    if (entries_.size() >= kMaxStations)
        throw InputError(w, "station " + shown(key) + " is one more than the " + std::to_string(kMaxStations) +
                                " stations a run holds");
    Entry e;
    e.st.key = key;
    e.st.at = w;
    index_.emplace(key, entries_.size());
    entries_.push_back(std::move(e));
    return entries_.back();
}

// The year of a station, added when new: the one past the years a series
// holds is refused at the row that brings it.
YearRecord& StationReader::year_of(Entry& e, std::int32_t year, const Spot& at) {
    // A station's rows mostly come a year at a time: the year of the row
    // before is taken again without a look-up.
    if (!e.st.years.empty() && e.st.years.back().year == year) return e.st.years.back();
    if (const auto it = e.year_index.find(year); it != e.year_index.end()) return e.st.years[it->second];
    if (e.st.years.size() >= kMaxYears)
        throw InputError(at.where(), "station " + shown(e.st.key) + " has more than the " + std::to_string(kMaxYears) +
                                " years a series holds");
    e.year_index.emplace(year, static_cast<std::uint32_t>(e.st.years.size()));
    if (e.st.years.empty()) e.st.years.reserve(years_seen_);
    YearRecord rec;
    rec.year = year;
    rec.at = at.where();
    e.st.years.push_back(std::move(rec));
    years_seen_ = std::max(years_seen_, e.st.years.size());
    if (aggregate_.kind != Aggregate::none) e.tallies.emplace_back();
    return e.st.years.back();
}

namespace {
template <class Place>
std::int32_t checked_year(long long year, const Place& at, std::string_view text) {
    if (year < -9999999LL || year > 99999999LL) bad(at.where(), text, "is not a year that fits the data file");
    return static_cast<std::int32_t>(year);
}
}  // namespace

void StationReader::put(Entry& e, std::int32_t year, int month, Value v, const Spot& at, std::string_view text,
                        bool daily) {
    if (month < 1 || month > 12) bad(at.where(), text, "has no month 1-12");
    Value& slot = year_of(e, year, at).month[static_cast<std::size_t>(month - 1)];
    if (slot.given)
        bad(at.where(), text,
            "is repeated for station " + shown(e.st.key) + " (" + place(slot, *at.file) + ")" +
                (daily ? "; daily values? --aggregate mean or --aggregate sum makes months of them" : ""));
    slot = std::move(v);
}

void StationReader::put_day(Entry& e, std::int32_t year, int month, int day, bool timed, Value v, const Spot& at,
                            std::string_view text) {
    YearRecord& rec = year_of(e, year, at);
    Tally& t = e.tallies[static_cast<std::size_t>(&rec - e.st.years.data())][static_cast<std::size_t>(month - 1)];
    const std::uint32_t bit = std::uint32_t{1} << (day - 1);
    if (!timed) {
        if (t.dated_days & bit)
            bad(at.where(), text,
                "is repeated for station " + shown(e.st.key) + " (several values a day need a time: YYYY-MM-DDTHH:MM)");
        t.dated_days |= bit;
    }
    if (!t.file) t.file = v.file, t.line = v.line, t.column = v.column;
    rec.month[static_cast<std::size_t>(month - 1)].given = true;
    if (v.present) {
        t.sum += v.v;
        ++t.values;
        t.present_days |= bit;
    }
    ++days_read_;
}

void StationReader::add_file(const std::string& file, CsvReader& rows, Shape* shape_out) {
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
        else if (c_year >= 0 && all_months) shape = Shape::wide;
        else
            throw InputError(Where{file, h.line},
                             "has a header row without the columns of a known shape: station,date,value or "
                             "station,year,month,value (long), or year and twelve months jan..dec or 1..12, and "
                             "optionally station (wide)");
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
    const bool daily = aggregate_.kind != Aggregate::none;
    if (daily && shape != Shape::long_date)
        throw InputError(Where{file, first_row.line},
                         "has no date column: --aggregate makes months of the days of station,date,value rows");

    const char delimiter = rows.delimiter();
    auto value_of = [&](const CsvRow& r, int col, const char* name) {
        Value v;
        v.file = &file;
        v.column_name = name;
        v.line = r.line;
        v.column = col + 1;
        v.given = true;
        const std::string_view text = field(r, col);
        if (na_.is_missing(text)) return v;
        // With a semicolon or a tab between fields, a decimal comma is a
        // decimal point (as spreadsheets write them in many countries).
        bool number = false;
        if (delimiter != ',' && text.find('.') == std::string_view::npos &&
            std::count(text.begin(), text.end(), ',') == 1) {
            std::string pointed(text);
            pointed[pointed.find(',')] = '.';
            number = parse_number(pointed, v.v);
        } else {
            number = parse_number(text, v.v);
        }
        if (!number) bad(v.at(), text, "is not a number nor a missing-value code");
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
        if (n == width) return;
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

    if (shape == Shape::wide) {
        static const char* mnames[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
        const std::string file_key = c_station < 0 ? wide_station(file, meta_) : std::string();
        while (next_row()) {
            const Spot yat{&file, r.line, c_year + 1, "year"};
            const std::int32_t y = checked_year(integer_field(file, r, c_year, "year"), yat, field(r, c_year));
            // The station is made with its first row, so that a file without
            // data rows is refused as such.
            Entry& e = c_station < 0 ? station(file_key, Where{file})
                                     : station(station_key(file, r, c_station), at(file, r, c_station, "station"));
            YearRecord& rec = year_of(e, y, yat);
            for (const Value& m : rec.month)
                if (m.given) bad(yat.where(), field(r, c_year), "is repeated for station " + shown(e.st.key) + " (" + place(m, file) + ")");
            for (int m = 0; m < 12; ++m) rec.month[static_cast<std::size_t>(m)] = value_of(r, c_months[m], mnames[m]);
        }
        return;
    }
    // Rows of one station mostly follow each other: the station of the row
    // before is taken again without a look-up (its identifier was checked
    // when it was first read).
    std::size_t last = entries_.size();
    while (next_row()) {
        const bool same = last < entries_.size() && field(r, c_station) == entries_[last].st.key;
        Entry& e = same ? entries_[last] : station(station_key(file, r, c_station), at(file, r, c_station, "station"));
        last = static_cast<std::size_t>(&e - entries_.data());
        Value v = value_of(r, c_value, "value");
        if (shape == Shape::long_date) {
            const std::string_view d = field(r, c_date);
            const Spot dat{&file, r.line, c_date + 1, "date"};
            Date date;
            if (!parse_date(d, date)) bad(dat.where(), d, "is not a date YYYY-MM, YYYY-MM-DD or YYYY-MM-DDTHH:MM");
            const std::int32_t y = checked_year(date.year, dat, d);
            if (date.month < 1 || date.month > 12) bad(dat.where(), d, "has no month 1-12");
            const int m = static_cast<int>(date.month);
            if (date.day > days_in_month(y, m))
                bad(dat.where(), d, "is not a date: that month has " + std::to_string(days_in_month(y, m)) + " days");
            if (!daily) put(e, y, m, std::move(v), dat, d, date.day > 0);
            else if (date.day == 0)
                bad(dat.where(), d, "has no day: --aggregate makes months of daily dates (YYYY-MM-DD)");
            else put_day(e, y, m, date.day, date.timed, std::move(v), dat, d);
        } else {
            const Spot mat{&file, r.line, c_month + 1, "month"};
            const std::int32_t y = checked_year(integer_field(file, r, c_year, "year"),
                                                Spot{&file, r.line, c_year + 1, "year"}, field(r, c_year));
            const long long m = integer_field(file, r, c_month, "month");
            put(e, y, m < 1 || m > 12 ? 0 : static_cast<int>(m), std::move(v), mat, field(r, c_month), false);
        }
    }
}

std::vector<Station> StationReader::finish() {
    const char* what = aggregate_.kind == Aggregate::sum ? "sum of the month" : "mean of the month";
    std::unordered_set<std::int64_t> used;
    for (const Entry& e : entries_)
        if (const std::int64_t n = plain_number(e.st.key)) used.insert(n);
    std::int64_t next = 1;
    std::vector<Station> out;
    out.reserve(entries_.size());
    for (Entry& e : entries_) {
        Station& st = e.st;
        // The months of daily values: missing with too few present days.
        for (std::size_t k = 0; k < e.tallies.size(); ++k)
            for (int m = 0; m < 12; ++m) {
                const Tally& t = e.tallies[k][static_cast<std::size_t>(m)];
                if (!t.file) continue;
                Value& v = st.years[k].month[static_cast<std::size_t>(m)];
                v.file = t.file, v.line = t.line, v.column = t.column, v.column_name = what;
                const int days = days_in_month(st.years[k].year, m + 1);
                const int wanted = std::min(aggregate_.min_days > 0 ? aggregate_.min_days
                                            : aggregate_.kind == Aggregate::mean ? 20
                                                                                 : days,
                                            days);
                if (std::popcount(t.present_days) < wanted) {
                    ++months_short_;
                    continue;
                }
                v.v = v.read = aggregate_.kind == Aggregate::sum ? t.sum : t.sum / t.values;
                v.present = true;
            }
        e.tallies.clear();
        e.year_index.clear();
        std::sort(st.years.begin(), st.years.end(),
                  [](const YearRecord& a, const YearRecord& b) { return a.year < b.year; });
        st.id = plain_number(st.key);
        if (st.id == 0) {
            while (used.count(next)) ++next;
            st.id = next;
            used.insert(next);
        }
        out.push_back(std::move(st));
    }
    entries_.clear();
    index_.clear();
    return out;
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
                       {{"station", &c_station}, {"name", &c_name}, {"lat", &c_lat}, {"latitude", &c_lat},
                        {"lon", &c_lon}, {"longitude", &c_lon}, {"elev", &c_elev}, {"elevation", &c_elev},
                        {"height", &c_elev}, {"file", &c_file}});
        std::string lacking;
        for (const auto& [name, col] : {std::pair{"station", c_station}, {"name", c_name}, {"lat", c_lat},
                                        {"lon", c_lon}, {"elev", c_elev}})
            if (col < 0) lacking += lacking.empty() ? name : std::string(", ") + name;
        if (!lacking.empty())
            throw InputError(Where{file, r.line},
                             "the station table lacks the column(s) " + lacking +
                                 " (it has station, name, lat or latitude, lon or longitude, elev, elevation or "
                                 "height, and optionally file)");
    }
    std::unordered_set<std::string> seen;
    while (pending || rows.next(r)) {
        pending = false;
        StationMeta m;
        m.at = Where{file, r.line, c_station + 1, "station"};
        m.key = station_key(file, r, c_station);
        if (!seen.insert(m.key).second) bad(m.at, m.key, "is repeated");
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
