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

// The records of a text one at a time, from memory or read from a file a
// block at a time, so that a large file is never held whole. A leading UTF-8
// byte order mark is skipped; a field whose quote is not closed, a character
// after a closing quote other than the separator or a line end, a record of
// more than kMaxFields fields or a field of more than kMaxField characters
// is a CsvError.
class CsvReader {
public:
    static constexpr std::size_t kMaxFields = 1024, kMaxField = 4096;

    // The records of `text`, which the caller keeps alive.
    explicit CsvReader(std::string_view text);
    CsvReader(std::string_view text, char delimiter);
    // The records of what the descriptor `fd` gives (it stays the caller's).
    // A failing read is a CsvError at the line it stopped.
    explicit CsvReader(int fd);

    char delimiter() const { return delimiter_; }
    // The next record that is not blank; false after the last.
    bool next(CsvRow& row);

private:
    bool have(std::size_t k);  // whether the character k places on exists
    char at(std::size_t k) const { return view_[pos_ + k]; }

    int fd_ = -1;
    std::string buf_;
    std::string_view view_;
    std::size_t pos_ = 0;
    bool end_ = false;
    int line_ = 1;
    char delimiter_ = ',';
};

// Parses the whole text (as CsvReader does, into one table).
CsvTable parse_csv(std::string_view text);
CsvTable parse_csv(std::string_view text, char delimiter);

// A field without blanks (spaces and tabs) at either end.
std::string_view trim(std::string_view s);

// A text as a field of a CSV record the tools write: in double quotes when it
// holds a comma, a quote, a line end or a blank at either end; behind an
// apostrophe when a spreadsheet would take it for a formula (it begins with
// =, +, -, @, a tab or a CR) or when it begins with an apostrophe itself.
std::string csv_text_field(std::string_view s);
// The text of such a field once read: without the apostrophe put before it.
std::string_view csv_text_value(std::string_view field);

}  // namespace zabcsv
