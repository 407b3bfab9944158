#include "zabcsv/export.h"

#include <iostream>

namespace zabcsv {
int run_export(const ExportOptions&) {
    std::cerr << "zabcsv export: not built yet\n";
    return 2;
}
}  // namespace zabcsv
