// zabcsv's CSV reader and shape detection on arbitrary bytes. Besides not
// crashing: whatever the reader accepts, written out again with every field
// quoted, reads back as the same records, and the shapes either give
// stations or refuse with a place in the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "zabcsv/csv.h"
#include "zabcsv/shape.h"

namespace {

std::string quoted(const zabcsv::CsvTable& t) {
    std::string out;
    for (const zabcsv::CsvRow& r : t.rows) {
        for (std::size_t i = 0; i < r.fields.size(); ++i) {
            if (i) out += t.delimiter;
            out += '"';
            for (char c : r.fields[i]) {
                if (c == '"') out += '"';
                out += c;
            }
            out += '"';
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    zabcsv::CsvTable t;
    try {
        t = zabcsv::parse_csv(bytes);
    } catch (const zabcsv::CsvError& e) {
        if (e.line < 1 || e.column < 1) fz::fail("a reader fault without its place", bytes);
        return 0;
    }
    // A field of blanks alone on its line is a blank line, which is left out;
    // keep only tables where that cannot happen for the round trip.
    bool round_trip = true;
    for (const zabcsv::CsvRow& r : t.rows)
        if (r.fields.size() == 1 && zabcsv::trim(r.fields[0]).empty()) round_trip = false;
    if (round_trip) {
        const zabcsv::CsvTable again = zabcsv::parse_csv(quoted(t), t.delimiter);
        if (again.rows.size() != t.rows.size()) fz::fail("quoted records read back as a different count", bytes);
        for (std::size_t i = 0; i < t.rows.size(); ++i)
            if (again.rows[i].fields != t.rows[i].fields) fz::fail("quoted record reads back differently", bytes);
    }
    try {
        zabcsv::CsvReader rows(bytes);
        static const std::string file = "7.csv";
        const std::vector<zabcsv::StationMeta> meta;
        zabcsv::StationReader reader(zabcsv::MissingWords{{"-99"}}, meta);
        reader.add_file(file, rows);
        const std::vector<zabcsv::Station> stations = reader.finish();
        for (const zabcsv::Station& s : stations)
            for (std::size_t k = 1; k < s.years.size(); ++k)
                if (s.years[k].year <= s.years[k - 1].year) fz::fail("years not ascending", bytes);
        for (const zabcsv::Station& s : stations)
            if (s.years.empty()) fz::fail("a station without a year", bytes);
    } catch (const zabcsv::InputError& e) {
        if (e.at.file != "7.csv") fz::fail("a refusal that names another file", bytes);
    } catch (const zabcsv::CsvError&) {
        // the reader's faults were met above already
    }
    return 0;
}
