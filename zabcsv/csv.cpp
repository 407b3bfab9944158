// The delimited-text reader: one pass over the characters with a small state
// machine (field start, unquoted, quoted, after a closing quote).
#include "zabcsv/csv.h"

namespace zabcsv {

namespace {
// Drops a UTF-8 byte order mark, which would otherwise join the first field and keep an opening
// quote there from being recognised.
std::string_view skip_bom(std::string_view t) {
    if (t.size() >= 3 && t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
    return t;
}
// A line of delimiters alone has several fields, so it is not blank and stays in the table.
bool blank_row(const CsvRow& r) { return r.fields.size() == 1 && trim(r.fields[0]).empty(); }
}  // namespace

// The result is a view into the caller's characters and lives no longer than they do.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Counts the candidates outside quotes on the first line with content: a;b;"c,d" gives two
// semicolons and no comma, so ';' wins.
char detect_delimiter(std::string_view text) {
    text = skip_bom(text);
    int count[3] = {0, 0, 0};
    const char cand[3] = {',', ';', '\t'};
    bool quoted = false, seen = false;
    for (char ch : text) {
        // A doubled quote flips this twice, so the scan remains inside the field.
        if (ch == '"') quoted = !quoted;
        if (quoted) continue;
        if (ch == '\n' || ch == '\r') {
            if (seen) break;
            continue;
        }
        if (ch != ' ') seen = true;
        for (int k = 0; k < 3; ++k)
            if (ch == cand[k]) ++count[k];
    }
    int best = 0;
    // The strict comparison lets the earlier candidate win a tie, and gives a comma when none
    // occurs.
    for (int k = 1; k < 3; ++k)
        if (count[k] > count[best]) best = k;
    return cand[best];
}

CsvTable parse_csv(std::string_view text) { return parse_csv(text, detect_delimiter(text)); }

CsvTable parse_csv(std::string_view text, char delim) {
    text = skip_bom(text);
    CsvTable t;
    t.delimiter = delim;
    enum { start, plain, quoted, closed } st = start;
    CsvRow row;
    std::string field;
    int line = 1, quote_line = 0;
    row.line = 1;
    auto end_field = [&] {
        row.fields.push_back(std::move(field));
        // A moved-from string has unspecified contents, so it is emptied explicitly.
        field.clear();
        st = start;
    };
    auto end_row = [&] {
        end_field();
        if (!blank_row(row)) t.rows.push_back(std::move(row));
        row = CsvRow{};
        // Takes the number of the row to come, so the line count must be raised before end_row()
        // is called.
        row.line = line;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const bool eol = ch == '\n' || ch == '\r';
        if (eol && st != quoted) {
            // CR LF is one line end; taken as two, it would put later line numbers off.
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++line;
            end_row();
            continue;
        }
        switch (st) {
            case start:
                if (ch == '"') {
                    st = quoted;
                    quote_line = line;
                    break;
                }
                st = plain;
                // The first character may itself be the delimiter, which ends an empty field.
                [[fallthrough]];
            case plain:
                // A quote inside an unquoted field is kept as ordinary text.
                if (ch == delim) end_field();
                else field += ch;
                break;
            case quoted:
                if (ch == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                    } else {
                        st = closed;
                    }
                } else {
                    // Within quotes, CR LF is counted once, at its LF, while both characters stay
                    // in the field.
                    if (ch == '\n' || (ch == '\r' && !(i + 1 < text.size() && text[i + 1] == '\n'))) ++line;
                    field += ch;
                }
                break;
            case closed:
                if (ch == delim) end_field();
                else if (ch != ' ' && ch != '\t')
                    throw CsvError(line, static_cast<int>(row.fields.size()) + 1,
                                   std::string("a character after the closing quote: '") + ch + "'");
                break;
        }
    }
    // Reports the line where the quote opened, since the scan has by now run to the end of the
    // text.
    if (st == quoted)
        throw CsvError(quote_line, static_cast<int>(row.fields.size()) + 1, "a quoted field is not closed");
    // Finishes a last row without a line end: "a," still yields two fields, while text ending in a
    // newline adds no row.
    if (st != start || !field.empty() || !row.fields.empty()) end_row();
    return t;
}

}  // namespace zabcsv
