// The two shapes of monthly data in a CSV file, told apart by the header row
// (or, without one, by the number of columns), turned into stations:
//   wide: year and twelve month columns (jan..dec or 1..12, any case), one
//         station per file;
//   long: station, date (YYYY-MM) and value, or station, year, month and
//         value; any number of stations.
// Also the station metadata file (station, name, lat, lon, elev and
// optionally file).
#pragma once

#include <string>
#include <vector>

#include "zabcsv/csv.h"
#include "zabcsv/model.h"

namespace zabcsv {

// What a field may hold for a missing month, besides the empty field, NA and
// NaN (any case).
struct MissingWords {
    std::vector<std::string> extra;  // --na TEXT, compared after trimming
    bool is_missing(std::string_view field) const;
};

enum class Shape { wide, long_date, long_year_month };

// Adds the stations of one data file to `stations` (in order of first
// appearance), reading its records one at a time: the row that brings the
// station past the capacity of a run, or a station past the years a series
// holds, is refused before the rows after it are read. `meta` gives a wide
// file its station number (the row whose file column names it: the same
// path first, else the same file name); otherwise the file's stem must be a
// number. The values keep `file` by reference: it must outlive `stations`.
// Throws InputError.
void add_data_file(const std::string& file, CsvReader& rows, const MissingWords& na,
                   const std::vector<StationMeta>& meta, std::vector<Station>& stations, Shape* shape = nullptr);

// The rows of a station metadata file. Throws InputError.
std::vector<StationMeta> read_meta(const std::string& file, CsvReader& rows);

// A field's text as a message quotes it: at most 40 characters (cut on a
// character boundary), then an ellipsis.
std::string quoted_value(std::string_view s);

// The first control byte (below 0x20, or 0x7F) of a text, as \xNN; empty
// when there is none.
std::string control_byte(std::string_view s);

// Strict number parsing of a trimmed field; false when the whole field is not
// a decimal number (no infinities or NaN).
bool parse_number(std::string_view s, double& v);
bool parse_integer(std::string_view s, long long& v);

}  // namespace zabcsv
