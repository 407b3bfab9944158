/*
 * Builds the station table as CSV text in memory and reads such a table back into a map ordered by
 * number. The writer puts out six columns, but the reader finds just id and station by their
 * header names, so columns may move or be added. The first bad row throws, so a caller never gets
 * a partly filled map.
 */
#include "zabcsv/station_ids.h"

#include <charconv>
#include <filesystem>

#include "zabcsv/io_util.h"
#include "zabcsv/model.h"
#include "zabcsv/shape.h"

namespace zabcsv {

namespace {

std::string shortest(std::optional<double> v) {
    if (!v) return {};
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that read back as the same double,
    // whatever the locale: 19.5 stays 19.5.
    const auto r = std::to_chars(buf, buf + sizeof buf, *v);
    return std::string(buf, r.ptr);
}

}  // namespace

std::string station_ids_csv(const std::vector<StationIdRow>& rows) {
    std::string out = "id,station,name,lat,lon,elev\r\n";
    for (const StationIdRow& r : rows)
        out += std::to_string(r.id) + "," + csv_text_field(r.station) + "," + csv_text_field(r.name) + "," +
               shortest(r.lat) + "," + shortest(r.lon) + "," + shortest(r.elev) + "\r\n";
    return out;
}

std::optional<std::map<std::int32_t, std::string>> read_station_ids(const std::string& path) {
    std::error_code ec;
    // The link itself is tested, not its target, so a dangling link goes on to read_csv instead of
    // passing for an absent table.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::nullopt;
    std::map<std::int32_t, std::string> ids;
    read_csv(path, [&](CsvReader& rows) {
        CsvRow r;
        int c_id = -1, c_station = -1;
        if (rows.next(r))
            for (int c = 0; c < static_cast<int>(r.fields.size()); ++c) {
                const std::string_view name = trim(r.fields[static_cast<std::size_t>(c)]);
                if (name == "id" && c_id < 0) c_id = c;
                if (name == "station" && c_station < 0) c_station = c;
            }
        if (c_id < 0 || c_station < 0) throw InputError(Where{path, r.line}, "is not a table of columns id,station");
        while (rows.next(r)) {
            const Where w{path, r.line, c_id + 1, "id"};
            // Both columns must exist before either is indexed: with id,station a row of one field
            // is refused at column 2.
            const int need = std::max(c_id, c_station);
            if (static_cast<int>(r.fields.size()) <= need)
                throw InputError(Where{path, r.line, static_cast<int>(r.fields.size()) + 1}, "the row is cut short");
            const std::string_view text = trim(r.fields[static_cast<std::size_t>(c_id)]);
            long long id = 0;
            // The range check also makes the narrowing to int32_t below lossless.
            if (!parse_integer(text, id) || id < 1 || id > 9999999)
                throw InputError(w, quoted_value(text) + " is not a station number 1-9999999");
            const std::string station(csv_text_value(trim(r.fields[static_cast<std::size_t>(c_station)])));
            // emplace keeps the first entry and reports false for a number already present.
            if (!ids.emplace(static_cast<std::int32_t>(id), station).second)
                throw InputError(w, quoted_value(text) + " is repeated");
        }
    });
    return ids;
}

}  // namespace zabcsv
