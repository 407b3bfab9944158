// The station model between the CSV shapes and the programs' input files:
// stations with their header values and their monthly values by year, each
// value remembering where in which CSV file it came from.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zabcsv {

// How daily (or finer) values of one month become the month's value.
enum class Aggregate { none, mean, sum };

// A place in an input file; line 0 means the file as a whole.
struct Where {
    Where() = default;
    Where(std::string f, int l = 0, int c = 0, std::string n = {})
        : file(std::move(f)), line(l), column(c), column_name(std::move(n)) {}
    std::string file;
    int line = 0;
    int column = 0;
    std::string column_name;
};

// Bad input: the message names the file, the line, the column and the value.
struct InputError : std::runtime_error {
    Where at;
    InputError(Where w, const std::string& what) : std::runtime_error(what), at(std::move(w)) {}
    std::string message() const;
};

// One month's value. Kept small (a series may hold 12000 years of 350
// stations): its place is the file's name, kept by reference, and the line
// and column; its text in a message is the number's shortest digits.
struct Value {
    double v = 0.0;
    double read = 0.0;                  // as the CSV gave it (v may be detrended)
    const std::string* file = nullptr;  // the data file's name, which outlives the stations
    const char* column_name = "";       // a static text
    std::int32_t line = 0;
    std::int32_t column = 0;
    bool present = false;  // a number, not a missing-value code
    bool given = false;    // the CSV holds the month, present or missing

    Where at() const { return Where{file ? *file : std::string(), line, column, column_name}; }
    std::string text() const;
};

struct YearRecord {
    std::int32_t year = 0;
    std::array<Value, 12> month;  // absent months are not present
    Where at;                     // where the year first appeared
};

struct Station {
    std::string key;     // the identifier the CSV gives, as written
    std::int64_t id = 0; // the number the programs know it by (see StationReader)
    std::string name;
    double lat = 0.0, lon = 0.0, elev = 0.0;
    Where at;                       // where the station was first named
    std::optional<Where> meta_at;   // its row of the metadata file
    std::vector<YearRecord> years;  // ascending
};

// A row of the station metadata file.
struct StationMeta {
    std::string key;  // the station's identifier, as the data files write it
    std::string name, file;
    double lat = 0.0, lon = 0.0, elev = 0.0;
    int lat_col = 0, lon_col = 0, elev_col = 0;  // their columns, from 1
    Where at;
};

}  // namespace zabcsv
