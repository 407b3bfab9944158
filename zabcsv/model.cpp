/*
 * Builds the text of input errors and reads whole files, attaching the file name to each failure.
 */
#include <fstream>
#include <sstream>

#include "zabcsv/io_util.h"
#include "zabcsv/model.h"

namespace zabcsv {

std::string InputError::message() const {
    std::string s = at.file;
    if (at.line > 0) s += ", line " + std::to_string(at.line);
    if (at.column > 0) {
        s += ", column " + std::to_string(at.column);
        if (!at.column_name.empty()) s += " (" + at.column_name + ")";
    }
    return s + ": " + what();
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError(Where{path}, "cannot be opened for reading");
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw InputError(Where{path}, "cannot be read");
    return ss.str();
}

}  // namespace zabcsv

namespace zabcsv {
CsvTable parse_or_throw(const std::string& path) {
    const std::string text = read_file(path);
    try {
        return parse_csv(text);
    } catch (const CsvError& e) {
        // CsvError knows only line and column, so the path is added here.
        throw InputError(Where{path, e.line, e.column}, e.what());
    }
}
}  // namespace zabcsv
