// The shapes of monthly data in a CSV file, told apart by the header row
// (or, without one, by the number of columns), turned into stations:
//   wide: year and twelve month columns (jan..dec, any English month name
//         or its first three letters or more, 1..12 or value.1..value.12,
//         any case), and optionally a station column; without it, one
//         station per file;
//   long: station, date (YYYY-MM, YYYY-MM-DD or an ISO date-time) and
//         value, or station, year, month and value; any number of stations.
// Rows may come in any order. Also the station metadata file (station,
// name, lat, lon, elev and optionally file).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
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

// How the days of a month become its value under --aggregate.
struct Aggregation {
    Aggregate kind = Aggregate::none;
    int min_days = 0;  // 0: 20 for a mean, every day of the month for a sum
};

// The stations of the data files, read one file after another a record at a
// time. A station is known by its identifier: one that is a number 1 to
// 9999999 written without leading zeros is that number; any other (`MLO`,
// `01001`) gets the smallest number no other station uses, in the order the
// stations first appear. The row that brings a run past its capacity of
// stations, or a station past the years a series holds, is refused before the
// rows after it are read; a month given twice for a station is refused naming
// both places. Throws InputError.
class StationReader {
public:
    // `meta` gives a wide file without a station column its station (the row
    // whose file column names it: the same path first, else the same file
    // name); otherwise the file's stem, a number, is its identifier.
    StationReader(MissingWords na, const std::vector<StationMeta>& meta, Aggregation aggregate = {});

    // Adds the rows of one data file. The values keep `file` by reference: it
    // must outlive the stations.
    void add_file(const std::string& file, CsvReader& rows, Shape* shape = nullptr);

    // The stations in the order they first appeared, each with its years
    // ascending and its number given; the months of daily values made.
    std::vector<Station> finish();

    // Under --aggregate, after finish(): the daily values read, and the months
    // they gave that were left missing for too few present days.
    std::size_t days_read() const { return days_read_; }
    std::size_t months_short() const { return months_short_; }

private:
    // One station-month of daily values while they are read.
    struct Tally {
        double sum = 0.0;
        std::int32_t values = 0;         // present values
        std::uint32_t present_days = 0;  // bit d-1: day d has a present value
        std::uint32_t dated_days = 0;    // bit d-1: day d was given by a date without a time
        const std::string* file = nullptr;  // the month's first row
        std::int32_t line = 0, column = 0;
    };
    // A station while it is read: its years in the order they came.
    struct Entry {
        Station st;
        std::unordered_map<std::int32_t, std::uint32_t> year_index;
        std::vector<std::array<Tally, 12>> tallies;  // beside st.years, under --aggregate
    };
    // A field of a row, as a message would name it; made into a Where only
    // for a message, so that a row read without fault copies no names.
    struct Spot {
        const std::string* file;
        int line, column;  // the column from 1
        const char* name;
        Where where() const { return Where{*file, line, column, name}; }
    };
    Entry& station(const std::string& key, const Where& w);
    YearRecord& year_of(Entry& e, std::int32_t year, const Spot& at);
    void put(Entry& e, std::int32_t year, int month, Value v, const Spot& at, std::string_view text, bool daily);
    void put_day(Entry& e, std::int32_t year, int month, int day, bool timed, Value v, const Spot& at,
                 std::string_view text);

    MissingWords na_;
    const std::vector<StationMeta>& meta_;
    Aggregation aggregate_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
    std::size_t days_read_ = 0, months_short_ = 0;
    // The most years a station has had so far: room made for a new station's.
    std::size_t years_seen_ = 0;
};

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
