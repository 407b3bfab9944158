// A reader of delimited text (RFC 4180): fields separated by a comma, a
// semicolon or a tab, optionally in double quotes (a quoted field may hold the
// separator, line ends and doubled quotes), records ended by CR LF, LF or CR.
// It knows nothing of what the fields mean.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zabcsv {

// A fault in the text, at a line and column (both from 1; the column counts
// fields, not characters).
struct CsvError : std::runtime_error {
    int line, column;
    CsvError(int l, int c, const std::string& what) : std::runtime_error(what), line(l), column(c) {}
};

struct CsvRow {
    int line = 0;  // line on which the record starts
    std::vector<std::string> fields;
};

struct CsvTable {
    char delimiter = ',';
    std::vector<CsvRow> rows;  // blank lines are left out
};

// The separator of the text: the one of ',', ';' and '\t' that occurs most
// often outside quotes on the first non-blank line (a comma when none does).
char detect_delimiter(std::string_view text);

// Parses the whole text. A leading UTF-8 byte order mark is skipped; a field
// whose quote is not closed, or a character after a closing quote other than
// the separator or a line end, is a CsvError.
CsvTable parse_csv(std::string_view text);
CsvTable parse_csv(std::string_view text, char delimiter);

// A field without blanks (spaces and tabs) at either end.
std::string_view trim(std::string_view s);

}  // namespace zabcsv
