// Small file helpers of zabcsv.
#pragma once

#include <functional>
#include <string>

#include "zabcsv/csv.h"
#include "zabcsv/model.h"

namespace zabcsv {

// Opens the CSV file `path` and hands its records to `body` one at a time.
// Only a regular file is read: a directory, a device or a FIFO is refused at
// once (a FIFO is not waited for), naming the file, as is a file that cannot
// be opened; a fault of its text becomes an InputError naming the file.
void read_csv(const std::string& path, const std::function<void(CsvReader&)>& body);

}  // namespace zabcsv
