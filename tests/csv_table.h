// Shared by the tests of zabcsv export: the table of a CSV export, its
// header row and data rows, by column name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zabcsv/csv.h"

namespace ctab {

struct Table {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::string at(std::size_t row, const std::string& col) const {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i] == col) return rows.at(row).at(i);
        ADD_FAILURE() << "no column " << col;
        return "";
    }
    double num(std::size_t row, const std::string& col) const { return std::stod(at(row, col)); }
};

inline Table table_of(const std::string& csv) {
    const zabcsv::CsvTable t = zabcsv::parse_csv(csv);
    Table out;
    if (t.rows.empty()) return out;
    out.columns = t.rows[0].fields;
    for (std::size_t i = 1; i < t.rows.size(); ++i) out.rows.push_back(t.rows[i].fields);
    return out;
}

}  // namespace ctab
