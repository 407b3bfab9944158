// Small file helpers of zabcsv.
#pragma once

#include <string>

#include "zabcsv/model.h"

namespace zabcsv {

// The whole content of a file; InputError naming it when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace zabcsv

#include "zabcsv/csv.h"

namespace zabcsv {
// The file read and parsed as CSV; a fault of its text becomes an InputError
// naming the file.
CsvTable parse_or_throw(const std::string& path);
}  // namespace zabcsv
