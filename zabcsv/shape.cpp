/*
 * Turns parsed CSV tables into stations with monthly values, and a metadata table into a list of
 * station rows. For a data table, the shape is settled first, from the header names or else from
 * the column count; then the row widths are checked, and only then are rows read into the caller's
 * station list. That list is shared between calls, so a long file can extend a station begun by an
 * earlier file. Nothing is sorted: dates must already ascend within a station. Bad input ends the
 * reading with an InputError, and stations filled before it stay in the list.
 */
#include "zabcsv/shape.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>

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
    static const char* known[] = {"station", "date", "year", "month", "value", "name", "lat", "lon", "elev", "file"};
    bool number = false;
    for (const std::string& f : r.fields) {
        const std::string s = lower(trim(f));
        for (const char* k : known)
            if (s == k) return true;
        // A field starting with a digit is not taken as a month name here, because "1" to "12" may
        // just as well be data. A header "year,1,2,...,12" is still recognised, by its "year".
        if (!s.empty() && !std::isdigit(static_cast<unsigned char>(s[0])) && month_of_header(s) > 0) return true;
        number = number || is_number_text(s);
    }
    // Reached when no field is a known name: "1950,NA,3.2" holds numbers and is data, while a row
    // of unknown words is taken as a header, which the caller then refuses if the columns do not
    // fit.
    return !number;
}

// Month number (1-12) named by a header field, 0 when none.
int month_of_header(std::string_view h) {
    static const char* names[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};
    static const char* full[12] = {"january", "february", "march",     "april",   "may",      "june",
                                   "july",    "august",   "september", "october", "november", "december"};
    // Case and outer blanks do not matter. Numbers must be written without a leading zero: "3" and
    // "Mar" give 3, "03" gives 0.
    const std::string s = lower(trim(h));
    for (int m = 0; m < 12; ++m)
        if (s == names[m] || s == full[m] || s == std::to_string(m + 1)) return m + 1;
    return 0;
}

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
    throw InputError(std::move(w), "'" + std::string(value) + "' " + what);
}

// An empty or absent field is an error here, unlike in value_of, because station, year and month
// have no missing value.
long long integer_field(const std::string& file, const CsvRow& r, int col, const char* name) {
    long long v = 0;
    const std::string_view s = field(r, col);
    if (!parse_integer(s, v)) bad(at(file, r, col, name), s, std::string("is not a whole number (") + name + ")");
    return v;
}

// New stations are appended, so they keep the order in which they first appear. The returned
// reference is good only until the next station is added, since the vector may then move its
// elements.
Station& station_for(std::vector<Station>& stations, long long id, const Where& w) {
    for (Station& s : stations)
        if (s.id == id) return s;
    Station s;
    s.id = id;
    s.at = w;
    stations.push_back(std::move(s));
    return stations.back();
}

// Stores one monthly value of a long file, keeping the station's dates in
// ascending order.
void put_value(Station& st, long long year, int month, Value v, const Where& date_at, std::string_view date_text) {
    if (year < -99999999LL || year > 99999999LL) bad(date_at, date_text, "is not a year that fits the data file");
    if (month < 1 || month > 12) bad(date_at, date_text, "has no month 1-12");
    const auto y = static_cast<std::int32_t>(year);
    if (!st.years.empty()) {
        YearRecord& last = st.years.back();
        // The last month stored is found by its file name and not by present, so a month given as
        // missing counts as seen. With 1950-03 stored as NA, another 1950-03 is a repeat, 1950-02
        // is out of order, and 1950-05 is accepted and leaves April not present.
        int last_month = 0;
        for (int m = 12; m >= 1 && last_month == 0; --m)
            if (!last.month[m - 1].at.file.empty()) last_month = m;
        if (y < last.year || (y == last.year && month < last_month))
            bad(date_at, date_text,
                "is out of order: station " + std::to_string(st.id) + " already has " + std::to_string(last.year) + "-" +
                    std::to_string(last_month));
        if (y == last.year && month == last_month)
            bad(date_at, date_text, "is repeated for station " + std::to_string(st.id));
    }
    // The checks above have ruled out earlier years, so a year that differs from the last one is a
    // later one and can be appended without breaking the ascending order.
    if (st.years.empty() || st.years.back().year != y) {
        YearRecord rec;
        rec.year = y;
        rec.at = date_at;
        st.years.push_back(rec);
    }
    st.years.back().month[static_cast<std::size_t>(month - 1)] = std::move(v);
}

}  // namespace

bool parse_number(std::string_view s, double& v) {
    // std::from_chars does not accept a leading plus sign, so it is removed first; parse_integer
    // does the same.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    // The character test keeps out words such as "inf" and "nan", which std::from_chars would
    // otherwise read as numbers.
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+'))
            return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be used up, so "3.5x" fails, and so does a number too large for a
    // double.
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

// On a false return v is not to be used: "12x" leaves 12 in it, though the text is refused. A
// value beyond the range of long long is refused as well.
bool parse_integer(std::string_view s, long long& v) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool MissingWords::is_missing(std::string_view f) const {
    f = trim(f);
    if (f.empty()) return true;
    const std::string l = lower(f);
    // These two words match in any case, whereas the user's own codes below must match exactly
    // apart from outer blanks.
    if (l == "na" || l == "nan") return true;
    for (const std::string& e : extra)
        if (f == trim(e)) return true;
    return false;
}

void add_data_file(const std::string& file, const CsvTable& t, const MissingWords& na,
                   const std::vector<StationMeta>& meta, std::vector<Station>& stations, Shape* shape_out) {
    if (t.rows.empty()) throw InputError(Where{file}, "holds no data rows");
    const bool header = is_header(t.rows[0]);
    // -1 marks a column not found; the choice of shape below rests on which of these were set.
    int c_station = -1, c_date = -1, c_year = -1, c_month = -1, c_value = -1;
    int c_months[12];
    std::fill(std::begin(c_months), std::end(c_months), -1);
    Shape shape;
    if (header) {
        const CsvRow& h = t.rows[0];
        for (int c = 0; c < static_cast<int>(h.fields.size()); ++c) {
            const std::string n = lower(trim(h.fields[static_cast<std::size_t>(c)]));
            if (n == "station") c_station = c;
            else if (n == "date") c_date = c;
            else if (n == "year") c_year = c;
            else if (n == "month") c_month = c;
            else if (n == "value") c_value = c;
            else if (int m = month_of_header(n); m > 0) c_months[m - 1] = c;
        }
        const bool all_months = std::none_of(std::begin(c_months), std::end(c_months), [](int c) { return c < 0; });
        // The order matters when a header fits more than one shape: with station, date, year,
        // month and value all present, the date column is used. A station column rules out the
        // wide shape, whose station comes from outside the rows.
        if (c_station >= 0 && c_value >= 0 && c_date >= 0) shape = Shape::long_date;
        else if (c_station >= 0 && c_value >= 0 && c_year >= 0 && c_month >= 0) shape = Shape::long_year_month;
        else if (c_year >= 0 && all_months && c_station < 0) shape = Shape::wide;
        else
            throw InputError(Where{file, h.line},
                             "has a header row without the columns of a known shape: station,date,value or "
                             "station,year,month,value (long), or year and twelve months jan..dec or 1..12 (wide)");
    } else {
        // Without names only the number of columns can tell the shapes apart, so the columns must
        // stand in the fixed order set here.
        const std::size_t n = t.rows[0].fields.size();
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
            throw InputError(Where{file, t.rows[0].line},
                             "has no header row and " + std::to_string(n) +
                                 " columns: expected 13 (year and twelve months), 3 (station,date,value) or 4 "
                                 "(station,year,month,value)");
        }
    }
    if (shape_out) *shape_out = shape;

    // Place and text are filled in before the missing test, so even a missing value remembers
    // where it came from; put_value depends on that.
    auto value_of = [&](const CsvRow& r, int col, const char* name) {
        Value v;
        v.at = at(file, r, col, name);
        v.text = std::string(field(r, col));
        // Missing codes are tested before the number is read, so a numeric code such as -999 given
        // with --na is not taken as a value.
        if (na.is_missing(v.text)) return v;
        std::string number = v.text;
        // With a semicolon or a tab between fields, a decimal comma is a
        // decimal point (as spreadsheets write them in many countries).
        if (t.delimiter != ',' && number.find('.') == std::string::npos &&
            std::count(number.begin(), number.end(), ',') == 1)
            number[number.find(',')] = '.';
        // In a semicolon file "3,5" has become "3.5" by now. "1,234.5" and "1,234,567" were left
        // alone and fail here because of their commas.
        if (!parse_number(number, v.v)) bad(v.at, v.text, "is not a number nor a missing-value code");
        v.present = true;
        return v;
    };

    const std::size_t first = header ? 1 : 0;
    // A row wider than the first one is most often a decimal comma in a
    // comma-separated file: refuse it rather than shift its values. A
    // narrower one is a cut line: refuse it rather than read its lost fields
    // as missing values.
    const std::size_t width = t.rows[0].fields.size();
    // All rows are checked before the first is stored, so a file with a wrong width adds nothing
    // to the stations.
    for (std::size_t i = first; i < t.rows.size(); ++i) {
        const std::size_t n = t.rows[i].fields.size();
        const std::string counts = "has " + std::to_string(n) + " fields where the " +
                                   (header ? "header row has " : "first row has ") + std::to_string(width);
        if (n > width)
            throw InputError(Where{file, t.rows[i].line}, counts + " (a decimal comma in a comma-separated file?)");
        // The column reported is the first one lost: a row of 11 fields where 13 are expected is
        // reported at column 12.
        if (n < width)
            throw InputError(Where{file, t.rows[i].line, static_cast<int>(n) + 1},
                             counts + " (a cut line? write a missing value as an empty field or NA)");
    }
    if (shape == Shape::wide) {
        static const char* mnames[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
        // The station number: the metadata row naming this file, else the stem.
        const std::filesystem::path p(file);
        std::optional<long long> id;
        // The names are compared in full or by their last path part, so a row naming "a.csv" also
        // fits "data/a.csv".
        for (const StationMeta& m : meta)
            if (!m.file.empty() && (m.file == file || std::filesystem::path(m.file).filename() == p.filename()))
                id = m.id;
        if (!id) {
            long long v;
            if (!parse_integer(p.stem().string(), v))
                throw InputError(Where{file},
                                 "is a wide file whose station number is neither in a --stations row (file column) "
                                 "nor its file name");
            id = v;
        }
        // A wide file must bring a station that is not in the list yet, whichever file or shape
        // brought it before.
        for (const Station& s : stations)
            if (s.id == *id) throw InputError(Where{file}, "names station " + std::to_string(*id) + " again");
        // The reference can be held through the loop because no other station is added while this
        // file is read.
        Station& st = station_for(stations, *id, Where{file});
        for (std::size_t i = first; i < t.rows.size(); ++i) {
            const CsvRow& r = t.rows[i];
            const long long y = integer_field(file, r, c_year, "year");
            const Where yat = at(file, r, c_year, "year");
            if (y < -9999999LL || y > 99999999LL) bad(yat, field(r, c_year), "is not a year that fits the data file");
            // Years may be skipped but must rise from row to row; the gap is left in the list as
            // it is.
            if (!st.years.empty() && y <= st.years.back().year)
                bad(yat, field(r, c_year),
                    y == st.years.back().year ? "is repeated" : "is out of order (after " +
                                                                    std::to_string(st.years.back().year) + ")");
            YearRecord rec;
            rec.year = static_cast<std::int32_t>(y);
            rec.at = yat;
            // Months are fetched through c_months, so the month columns of a header may stand in
            // any order.
            for (int m = 0; m < 12; ++m) rec.month[static_cast<std::size_t>(m)] = value_of(r, c_months[m], mnames[m]);
            st.years.push_back(std::move(rec));
        }
        return;
    }
    for (std::size_t i = first; i < t.rows.size(); ++i) {
        const CsvRow& r = t.rows[i];
        const long long id = integer_field(file, r, c_station, "station");
        // Stations may be mixed from row to row, because put_value checks the order of dates for
        // each station on its own. The reference is used only within this row.
        Station& st = station_for(stations, id, at(file, r, c_station, "station"));
        Value v = value_of(r, c_value, "value");
        if (shape == Shape::long_date) {
            const std::string_view d = field(r, c_date);
            const Where dat = at(file, r, c_date, "date");
            long long y = 0, m = 0;
            // The search starts at the second character, so the minus sign of a negative year is
            // not taken for the separator: "-5-02" gives year -5 and month 2.
            const std::size_t dash = d.find('-', 1);
            std::string_view ms = dash == std::string_view::npos ? std::string_view{} : d.substr(dash + 1);
            // A day after the month is dropped without being checked: "1950-03-15" leaves "03", so
            // the value goes to March 1950.
            if (const std::size_t d2 = ms.find('-'); d2 != std::string_view::npos) ms = ms.substr(0, d2);
            if (dash == std::string_view::npos || !parse_integer(d.substr(0, dash), y) || !parse_integer(ms, m))
                bad(dat, d, "is not a date YYYY-MM");
            put_value(st, y, static_cast<int>(m), std::move(v), dat, d);
        } else {
            const long long y = integer_field(file, r, c_year, "year");
            const long long m = integer_field(file, r, c_month, "month");
            // A month outside 1-12 is passed as 0 before it is narrowed to an int, so that
            // put_value refuses it and reports the month field.
            put_value(st, y, m < 1 || m > 12 ? 0 : static_cast<int>(m), std::move(v), at(file, r, c_month, "month"),
                      field(r, c_month));
        }
    }
}

std::vector<StationMeta> read_meta(const std::string& file, const CsvTable& t) {
    std::vector<StationMeta> out;
    if (t.rows.empty()) return out;
    // The column order assumed when there is no header; a header replaces all of it below.
    int c_station = 0, c_name = 1, c_lat = 2, c_lon = 3, c_elev = 4, c_file = 5;
    std::size_t first = 0;
    if (is_header(t.rows[0])) {
        first = 1;
        c_station = c_name = c_lat = c_lon = c_elev = c_file = -1;
        const CsvRow& h = t.rows[0];
        for (int c = 0; c < static_cast<int>(h.fields.size()); ++c) {
            const std::string n = lower(trim(h.fields[static_cast<std::size_t>(c)]));
            if (n == "station") c_station = c;
            else if (n == "name") c_name = c;
            else if (n == "lat") c_lat = c;
            else if (n == "lon") c_lon = c;
            else if (n == "elev") c_elev = c;
            else if (n == "file") c_file = c;
        }
        // The file column is not required. Without it each row's file stays empty, and
        // add_data_file passes over such rows when it looks for a wide file's station.
        if (c_station < 0 || c_name < 0 || c_lat < 0 || c_lon < 0 || c_elev < 0)
            throw InputError(Where{file, h.line}, "lacks one of the columns station,name,lat,lon,elev");
    }
    for (std::size_t i = first; i < t.rows.size(); ++i) {
        const CsvRow& r = t.rows[i];
        StationMeta m;
        m.at = Where{file, r.line, c_station + 1, "station"};
        m.id = integer_field(file, r, c_station, "station");
        // Station numbers must be unique, so that a number leads to one row only.
        for (const StationMeta& o : out)
            if (o.id == m.id) bad(m.at, field(r, c_station), "is repeated");
        m.name = std::string(field(r, c_name));
        // An empty or absent field gives 0.0 without an error; only text that is not a number is
        // refused.
        auto num = [&](int col, const char* name) {
            double v = 0.0;
            const std::string_view s = field(r, col);
            if (!s.empty() && !parse_number(s, v)) bad(at(file, r, col, name), s, "is not a number");
            return v;
        };
        // Columns are kept counting from 1, so that a later message about one of these values can
        // name its place.
        m.lat_col = c_lat + 1, m.lon_col = c_lon + 1, m.elev_col = c_elev + 1;
        m.lat = num(c_lat, "lat");
        m.lon = num(c_lon, "lon");
        m.elev = num(c_elev, "elev");
        m.file = std::string(field(r, c_file));
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace zabcsv
