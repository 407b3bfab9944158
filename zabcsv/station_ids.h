// The station table an import writes beside the programs' files: for each
// station the number the programs know it by (`id`), the identifier the CSV
// gave it (`station`), and its name and position as the station table gave
// them. The export reads it to give each result its identifier back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zabcsv {

inline constexpr const char* kStationIdsFile = "stations.csv";

struct StationIdRow {
    std::int32_t id = 0;
    std::string station, name;
    std::optional<double> lat, lon, elev;  // empty without a station table row
};

// The file's bytes: a header row `id,station,name,lat,lon,elev`, then one row
// per station, CR LF.
std::string station_ids_csv(const std::vector<StationIdRow>& rows);

// The identifier of each station number, from the file at `path`; nullopt
// when there is no such file. A file that is there but not such a table (an
// id that is not a number, a number given twice, a missing column) throws
// InputError naming the file, line and column.
std::optional<std::map<std::int32_t, std::string>> read_station_ids(const std::string& path);

}  // namespace zabcsv
