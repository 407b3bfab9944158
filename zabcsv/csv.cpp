// The delimited-text reader: one pass over the characters with a small state
// machine (field start, unquoted, quoted, after a closing quote), looking one
// character ahead (a CR before an LF, a doubled quote).
#include "zabcsv/csv.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zabcsv {

namespace {
// This is the size of each read and also the amount of consumed text that must gather before
// have() drops it, so the move of the remaining bytes is not paid for every record.
constexpr std::size_t kBlock = 65536;
// The first line needs to be whole to tell the separator; a first line
// longer than this is told from its beginning.
constexpr std::size_t kFirstLineLimit = std::size_t{1} << 20;

std::string_view skip_bom(std::string_view t) {
    if (t.size() >= 3 && t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
    return t;
}
// A line holding only a separator has two fields and is therefore kept; a lone quoted empty field
// counts as blank.
bool blank_row(const CsvRow& r) { return r.fields.size() == 1 && trim(r.fields[0]).empty(); }
}  // namespace

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

namespace {
// The apostrophe belongs to the set so that a text's own leading one gets a second: 'a is written
// as ''a, and csv_text_value takes exactly one off again.
bool guarded(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r' || c == '\''; }
}  // namespace

// The apostrophe goes on before the quoting test, so it ends up inside the quotes: =a,b becomes
// "'=a,b".
std::string csv_text_field(std::string_view s) {
    std::string text = !s.empty() && guarded(s.front()) ? "'" : "";
    text += s;
    if (text.find_first_of(",\"\r\n") == std::string::npos &&
        (text.empty() || (text.front() != ' ' && text.back() != ' ')))
        return text;
    std::string q = "\"";
    for (char ch : text) {
        if (ch == '"') q += '"';
        q += ch;
    }
    return q + '"';
}

// An apostrophe before any other character stays, since csv_text_field would have put a second one
// before it. The result points into the caller's characters.
std::string_view csv_text_value(std::string_view field) {
    if (field.size() >= 2 && field.front() == '\'' && guarded(field[1])) field.remove_prefix(1);
    return field;
}

char detect_delimiter(std::string_view text) {
    text = skip_bom(text);
    int count[3] = {0, 0, 0};
    const char cand[3] = {',', ';', '\t'};
    bool quoted = false, seen = false;
    for (char ch : text) {
        // A doubled quote flips the state twice and so leaves it unchanged. In "a,b";c;d the comma
        // is passed over and the semicolon wins with 2.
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
    for (int k = 1; k < 3; ++k)
        if (count[k] > count[best]) best = k;
    return cand[best];
}

// With end_ set from the start, have() only compares positions and never reads from fd_.
CsvReader::CsvReader(std::string_view text, char delimiter) : view_(skip_bom(text)), end_(true), delimiter_(delimiter) {}

CsvReader::CsvReader(std::string_view text) : CsvReader(text, detect_delimiter(text)) {}

CsvReader::CsvReader(int fd) : fd_(fd) {
    // Read until the first non-blank line is whole, then tell the separator.
    for (;;) {
        bool seen = false, whole = false;
        for (char ch : view_) {
            if ((ch == '\n' || ch == '\r') && seen) {
                whole = true;
                break;
            }
            seen = seen || (ch != '\n' && ch != '\r' && ch != ' ');
        }
        if (whole || end_ || buf_.size() >= kFirstLineLimit) break;
        // pos_ is still 0, so this asks for the character just past those held, which forces a
        // further read or sets end_.
        have(buf_.size());
    }
    // A read may return fewer than three bytes, so have(2) makes sure the whole mark has arrived
    // before it is compared.
    if (have(2) && view_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    delimiter_ = detect_delimiter(view_.substr(pos_));
}

// May drop consumed text and reallocate the buffer, so a view or index taken before the call no
// longer holds; pos_ is adjusted along with it. False means the input ends before that character.
bool CsvReader::have(std::size_t k) {
    while (pos_ + k >= view_.size()) {
        if (end_) return false;
        if (pos_ >= kBlock) {
            buf_.erase(0, pos_);
            pos_ = 0;
        }
        const std::size_t old = buf_.size();
        buf_.resize(old + kBlock);
        ssize_t n;
        do n = ::read(fd_, buf_.data() + old, kBlock);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            const int err = errno;
            buf_.resize(old);
            // The resize may have moved the buffer, so the view is set again before the exception
            // leaves.
            view_ = buf_;
            throw CsvError(line_, 0, std::string("cannot be read: ") + std::strerror(err));
        }
        buf_.resize(old + static_cast<std::size_t>(n));
        view_ = buf_;
        if (n == 0) end_ = true;
    }
    return true;
}

bool CsvReader::next(CsvRow& out) {
    // The caller's row is filled in place: its fields' storage from the
    // record before is used again, so that a record of short fields costs
    // no allocation.
    std::vector<std::string>& fields = out.fields;
    for (;;) {
        // Input that stops right after a line end yields no extra empty record.
        if (!have(0)) return false;
        out.line = line_;
        std::size_t n = 0;  // fields ended so far; fields[n] is the one being read
        // Makes sure that slot n exists; add() and the plain branch index fields[n] without
        // checking.
        auto current = [&]() -> std::string& {
            if (n == fields.size()) fields.emplace_back();
            return fields[n];
        };
        current().clear();
        enum { start, plain, quoted, closed } st = start;
        int quote_line = 0;
        auto column = [&] { return static_cast<int>(n) + 1; };
        auto end_field = [&] {
            // The 1024th field still passes, as n is 1023 when it ends; the next one throws.
            if (n >= kMaxFields)
                throw CsvError(out.line, column(), "a record of more than " + std::to_string(kMaxFields) + " fields");
            ++n;
            current().clear();
            st = start;
        };
        auto add = [&](char ch) {
            std::string& field = fields[n];
            if (field.size() >= kMaxField)
                throw CsvError(out.line, column(), "a field of more than " + std::to_string(kMaxField) + " characters");
            field += ch;
        };
        while (have(0)) {
            const char ch = at(0);
            ++pos_;
            const bool eol = ch == '\n' || ch == '\r';
            if (eol && st != quoted) {
                // CR LF is consumed as a pair, so line_ goes up once.
                if (ch == '\r' && have(0) && at(0) == '\n') ++pos_;
                ++line_;
                break;
            }
            switch (st) {
                case start:
                    // A quote opens a quoted field only as its first character; later in a plain
                    // field it is ordinary text.
                    if (ch == '"') {
                        st = quoted;
                        // Kept for the unclosed-quote error, because line_ may have moved far past
                        // the opening quote by then.
                        quote_line = line_;
                        break;
                    }
                    st = plain;
                    [[fallthrough]];
                case plain:
                    if (ch == delimiter_) {
                        end_field();
                        break;
                    }
                    {
                        // This character and the rest of a plain field as
                        // far as the buffer holds it, taken in one step (up
                        // to the longest field, where the next character is
                        // refused).
                        std::string& field = fields[n];
                        // pos_ has already passed ch, so the run starts one place back.
                        const std::size_t from = pos_ - 1;
                        // With 4090 characters already in the field, at most 6 more are taken. The
                        // field is not empty here when an earlier block ended in the middle of it.
                        const std::size_t limit =
                            std::min(view_.size(), from + (kMaxField - std::min(kMaxField, field.size())));
                        if (from == limit) add(ch);  // refused: the field is full
                        std::size_t e = pos_;
                        while (e < limit && view_[e] != delimiter_ && view_[e] != '\n' && view_[e] != '\r') ++e;
                        field.append(view_.data() + from, e - from);
                        // Stops on the separator or line end without consuming it, so the next
                        // round handles it; at the end of the buffer the state stays plain and the
                        // field goes on after the refill.
                        pos_ = e;
                    }
                    break;
                case quoted:
                    if (ch == '"') {
                        if (have(0) && at(0) == '"') {
                            add('"');
                            ++pos_;
                        } else {
                            st = closed;
                        }
                    } else {
                        // Both characters of a CR LF stay in the field, but only the LF counts the
                        // line; a CR alone counts itself.
                        if (ch == '\n' || (ch == '\r' && !(have(0) && at(0) == '\n'))) ++line_;
                        add(ch);
                    }
                    break;
                case closed:
                    // Spaces and tabs between the closing quote and the separator are dropped.
                    if (ch == delimiter_) end_field();
                    else if (ch != ' ' && ch != '\t')
                        throw CsvError(line_, column(), std::string("a character after the closing quote: '") + ch + "'");
                    break;
            }
        }
        if (st == quoted) throw CsvError(quote_line, column(), "a quoted field is not closed");
        // The last field has no separator after it, so it is ended here: a, gives two fields, the
        // second empty.
        end_field();
        // Cuts off the spare slot that end_field() opened and those left from a longer record
        // before.
        fields.resize(n);
        if (!blank_row(out)) return true;
    }
}

CsvTable parse_csv(std::string_view text) { return parse_csv(text, detect_delimiter(text)); }

CsvTable parse_csv(std::string_view text, char delim) {
    CsvReader r(text, delim);
    CsvTable t;
    t.delimiter = delim;
    // Each record is moved into the table, so next() has to build the row's fields anew every
    // time.
    CsvRow row;
    while (r.next(row)) t.rows.push_back(std::move(row));
    return t;
}

}  // namespace zabcsv
