// Formatted reading of arbitrary bytes as a text file, under every template
// with which the programs read, and as keyboard lines under the prompt's
// templates. Besides not crashing, the reads must split the bytes into
// records exactly as the text-file rules say: a record ends at CR LF, a lone
// CR or LF is an ordinary character, a Ctrl-Z at the start of a record ends
// the file, a last line without CR LF and a record of more than 1024
// characters are errors. A small reference of those rules is checked against
// what a template that shows whole columns reads.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/records/io.h"
#include "fuzz/harness.h"

namespace {

constexpr int kUnit = 12;

// The records of `bytes` by the text-file rules, and how the file ends:
// 0 at its end (or a Ctrl-Z), 1 with an error record (no CR LF, too long).
struct Split {
    std::vector<std::string> records;
    int end = 0;
};

Split split(const std::string& bytes) {
    Split s;
    std::size_t pos = 0;
    for (;;) {
        if (pos >= bytes.size() || bytes[pos] == 0x1A) return s;
        std::size_t e = bytes.find("\r\n", pos);
        if (e == std::string::npos || e - pos > static_cast<std::size_t>(rec::kMaxRecord)) {
            s.end = 1;
            return s;
        }
        s.records.push_back(bytes.substr(pos, e - pos));
        pos = e + 2;
    }
}

// Columns [from, from + w) of a record, blank-padded.
std::string columns(const std::string& r, std::size_t from, std::size_t w) {
    std::string c = from < r.size() ? r.substr(from, w) : std::string();
    c.resize(w, ' ');
    return c;
}

// An I field by the input rule: blanks ignored, an optional sign followed by
// at least one digit (a blank field is zero), the 32-bit range. Returns false
// for a field that is an error.
bool reference_int(const std::string& field, std::int32_t& v) {
    std::string s;
    for (char c : field)
        if (c != ' ') s += c;
    std::size_t k = 0;
    bool neg = false;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) {
        neg = s[k++] == '-';
        if (k == s.size()) return false;
    }
    long long x = 0;
    for (; k < s.size(); ++k) {
        if (s[k] < '0' || s[k] > '9') return false;
        x = x * 10 + (s[k] - '0');
        if (x > 2147483648LL) return false;
    }
    if (neg) x = -x;
    if (x > 2147483647LL || x < -2147483648LL) return false;
    v = static_cast<std::int32_t>(x);
    return true;
}

template <class... Ts>
rec::Outcome read_one(const rec::Format& f, Ts&&... items) {
    try {
        return rec::read_end_err(kUnit, f, std::forward<Ts>(items)...);
    } catch (const rec::Stop& s) {
        fz::fail("a read with both continuations stopped the run", s.line);
    }
}

// Reads the file to its end under `f` (at most `limit` statements).
template <class Fn>
void read_all(const rec::Format& f, int limit, Fn&& statement) {
    rec::rewind(kUnit);
    for (int k = 0; k < limit; ++k)
        if (statement(f) != rec::Outcome::done) return;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string data(reinterpret_cast<const char*>(bytes), size);
    fz::clear_scratch();
    fz::put_files({{"R.DAT", data}});
    std::string console, error;
    rec::capture_console(&console);
    rec::capture_error(&error);
    rec::open_old(kUnit, "R.DAT");

    const Split ref = split(data);

    // Whole columns: the records and the end of the file as the reference has them.
    {
        static const rec::Format A30("(7X,A30)");
        static const rec::Format I5("(7X,I5)");
        rec::rewind(kUnit);
        std::size_t n = 0;
        for (;; ++n) {
            rec::Text<30> t;
            rec::Outcome o = read_one(A30, t);
            if (o == rec::Outcome::end) {
                if (ref.end != 0 || n != ref.records.size()) fz::fail("end of file at another record", data);
                break;
            }
            if (o == rec::Outcome::error) {
                if (ref.end != 1 || n != ref.records.size()) fz::fail("record error at another record", data);
                break;
            }
            if (n >= ref.records.size()) fz::fail("more records read than the file holds", data);
            if (std::string(t.view()) != columns(ref.records[n], 7, 30)) fz::fail("A30 field differs", data);
        }
        rec::rewind(kUnit);
        for (std::size_t k = 0; k < ref.records.size() && k < 64; ++k) {
            std::int32_t v = 0, want = 0;
            rec::Outcome o = read_one(I5, v);
            bool ok = reference_int(columns(ref.records[k], 7, 5), want);
            if (ok != (o == rec::Outcome::done) || (ok && v != want))
                fz::fail("I5 field read otherwise than the input rule", ref.records[k]);
            if (o != rec::Outcome::done) break;
        }
    }

    // Every other template the programs read with, the items of the same kinds.
    std::int32_t i1, i2, i3;
    float f1, f2, f3, f4;
    rec::Text<8> t8;
    rec::Text<12> t12;
    rec::Text<15> t15;
    rec::Text<18> t18;
    std::int32_t ia[12];
    float fa[12];
    static const rec::Format F64("(7X,F6.4)"), A8("(7X,A8)"), A12("(7X,A12)"),
        HEADER("(I8,2(5X,I4),2(1X,F8.1),F7.0,A18)"), REAL_YEAR("(I8,12(F9.1))"), INT_YEAR("(I8,12(2X,I7))"),
        PROBE("(////A15)"), STATION("(//10X,I7,A18,1X,F8.1,1X,F8.1,F7.0)"), FIDUCIAL("(/17X,F11.1,25X,I5)"),
        MEAN("(/9X,G14.8,12X,G14.8)"), OLD_STATION("(//11X,I7,1X,A18,9X,F8.1,8X,F8.1,8X,F7.0)"),
        OLD_FIDUCIAL("(17X,F11.1,26X,I5)"), SKIP7("(//////)"), OLD_MEAN("(9X,G14.8,12X,G14.8)"),
        PERIOD("(33X,I5,1X,I4)"), SKIP4("(///)"), BAND("(14X,F13.7,13X,3(F13.5))");
    const int L = 40;
    read_all(F64, L, [&](const rec::Format& f) { return read_one(f, f1); });
    read_all(A8, L, [&](const rec::Format& f) { return read_one(f, t8); });
    read_all(A12, L, [&](const rec::Format& f) { return read_one(f, t12); });
    read_all(HEADER, L, [&](const rec::Format& f) { return read_one(f, i1, i2, i3, f1, f2, f3, t18); });
    read_all(REAL_YEAR, L, [&](const rec::Format& f) { return read_one(f, i1, std::span<float>(fa)); });
    read_all(INT_YEAR, L, [&](const rec::Format& f) { return read_one(f, i1, std::span<std::int32_t>(ia)); });
    read_all(PROBE, L, [&](const rec::Format& f) { return read_one(f, t15); });
    read_all(STATION, L, [&](const rec::Format& f) { return read_one(f, i1, t18, f1, f2, f3); });
    read_all(FIDUCIAL, L, [&](const rec::Format& f) { return read_one(f, f1, i1); });
    read_all(MEAN, L, [&](const rec::Format& f) { return read_one(f, f1, f2); });
    read_all(OLD_STATION, L, [&](const rec::Format& f) { return read_one(f, i1, t18, f1, f2, f3); });
    read_all(OLD_FIDUCIAL, L, [&](const rec::Format& f) { return read_one(f, f1, i1); });
    read_all(SKIP7, L, [&](const rec::Format& f) { return read_one(f); });
    read_all(OLD_MEAN, L, [&](const rec::Format& f) { return read_one(f, f1, f2); });
    read_all(PERIOD, L, [&](const rec::Format& f) { return read_one(f, i1, i2); });
    read_all(SKIP4, L, [&](const rec::Format& f) { return read_one(f); });
    read_all(BAND, L, [&](const rec::Format& f) { return read_one(f, f1, f2, f3, f4); });
    (void)f4;

    // The same bytes typed at the keyboard: a line ends at LF, a CR before
    // it is dropped, the answer is the first three characters.
    {
        static const rec::Format A3("(A3)"), A8K("(A8)");
        rec::feed_console(data);
        std::size_t pos = 0;
        for (int k = 0; k < 16; ++k) {
            rec::Text<3> ans;
            rec::Outcome o;
            try {
                o = rec::read_end_err(rec::kConsoleIn, k % 2 ? A8K : A3, ans);
            } catch (const rec::Stop& s) {
                fz::fail("a keyboard read with both continuations stopped the run", s.line);
            }
            if (pos >= data.size()) {
                if (o != rec::Outcome::end) fz::fail("keyboard input read past its end", data);
                break;
            }
            std::size_t e = data.find('\n', pos);
            if (e == std::string::npos) e = data.size();
            std::string line = data.substr(pos, e - pos);
            pos = e + 1;
            // The CR before the LF is no character of the line: a line of
            // 1024 characters ended by CR LF is not too long.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > static_cast<std::size_t>(rec::kMaxRecord)) {
                if (o != rec::Outcome::error) fz::fail("an overlong typed line was accepted", data);
                break;
            }
            if (o != rec::Outcome::done) fz::fail("a typed line was not read", line);
            // (A8) into three characters keeps the rightmost three of the eight.
            std::string want = k % 2 ? columns(line, 5, 3) : columns(line, 0, 3);
            if (std::string(ans.view()) != want) fz::fail("typed answer differs", line);
        }
    }

    rec::reset();
    rec::capture_console(nullptr);
    rec::capture_error(nullptr);
    return 0;
}
