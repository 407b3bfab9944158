/*
 * Words the error messages and opens the CSV input: read_csv lends a reader to the caller's
 * function and turns text faults into an InputError carrying file, line and column, which
 * message() puts before the reason.
 */
#include <unistd.h>

#include <charconv>

#include "common/records/unit.h"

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

std::string Value::text() const {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, read);
    return std::string(buf, r.ptr);
}

}  // namespace zabcsv

namespace zabcsv {

void read_csv(const std::string& path, const std::function<void(CsvReader&)>& body) {
    std::string why;
    const int fd = rec::impl::open_regular(path, why);
    if (fd < 0) throw InputError(Where{path}, "cannot open the file: " + why);
    // Closes the descriptor on each way out, including exceptions thrown by `body`; those other
    // than CsvError pass through unchanged.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    try {
        CsvReader reader(fd);
        body(reader);
    } catch (const CsvError& e) {
        throw InputError(Where{path, e.line, e.column}, e.what());
    }
}

}  // namespace zabcsv
