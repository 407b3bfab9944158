// The two control files, VOLP/ZAB4.NL and VOLP/ZAB.NL, each defined once as
// a table of its lines: what columns 1-7 are labelled when this system
// writes the file, the program's echo label, the value's template and the
// variable it sets, in the order of the file. zab4 and zab2 read their file
// through it, zabcsv writes both files through it, zabplot reads zab4's
// file through it, and the tests build their files from it.
//
// Every line holds one value in the field that starts in column 8; columns
// 1-7 are never read. Two entries of zab4's table are lists: as many lines
// as an earlier line announces, each with the same template.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/input_layout.h"
#include "common/records/io.h"

namespace zab::control {

// The value a line holds, and so its template: an integer "(7X,I5)", a real
// "(7X,F6.4)" (without a decimal point the last four digits are decimals),
// a text of 8 "(7X,A8)", a file name "(7X,A12)" or a path "(7X,A30)".
enum class Kind : std::uint8_t { integer, real, text8, name, path };

// The template a line of `kind` is read with.
const rec::Format& read_format(Kind kind);
// The template it is written with: the label in the seven columns that are
// not read, and a real with `decimals` (0-4) in place of four.
rec::Format write_format(Kind kind, int decimals = 4);

// What the program does with a line's value beyond storing and echoing it.
enum class Rule : std::uint8_t {
    plain,
    exponent,  // a negative exponent is warned of right after its echo
    scaled,    // each entry is multiplied by SNS = NS / NQ before its echo
};

struct Line {
    std::string_view label;  // columns 1-7 as this system writes them
    std::string_view echo;   // the program's console label (a list: the entry's, after "I=", I)
    Kind kind;
    Rule rule = Rule::plain;
};

// The label of the k-th line (from 1) of a list: the list's label and the
// number, or its first letter and the number where that would not fit the
// seven columns.
inline std::string list_label(const Line& list, std::size_t k) {
    const std::string number = std::to_string(k);
    std::string label = std::string(list.label) + number;
    if (label.size() > 7) label = std::string(list.label.substr(0, 1)) + number;
    return label;
}

// The values of a control file. A list keeps as many entries as the
// programs have room for; entries beyond a list's count, or not read
// because the file ended inside the list, keep what they held.
struct Values {
    std::int32_t IVAR = 0;
    rec::Text<8> VUNITS, VTIME;
    std::int32_t NS = 0, NQ = 0;
    float SNS = 0.0f;  // not a line: NS / NQ, formed when the frequencies are read
    std::int32_t MFIRST = 0, MLAST = 0, MONTH = 0, NFIRST = 0, NLAST = 0, ITIME = 0, NSTA = 0;
    std::int32_t IFIRST = 0, ILAST = 0, ISTEP = 0;
    rec::Text<12> FILDAT[MAXSTA];
    std::int32_t NFREQ = 0;
    float FREQ[MAXFRQ] = {};
    std::int32_t IPHASE = 0, NYEARS = 0;
    float EXPON = 0.0f, EXPTRD = 0.0f, FACTOR = 0.0f, TREF = 0.0f;
    rec::Text<30> FILHDR;

    bool operator==(const Values&) const = default;
};

// The lines, each defined once; the tables below put them in the order of
// each file. The two files share every line but zab2's exponent, whose echo
// label has a trailing blank.
namespace line {
inline constexpr Line IVAR{"IVAR", "IVAR=  ", Kind::integer};
inline constexpr Line VUNITS{"VUNITS", "VUNITS=", Kind::text8};
inline constexpr Line VTIME{"VTIME", "VTIME= ", Kind::text8};
inline constexpr Line NS{"NS", "NS  =  ", Kind::integer};
inline constexpr Line NQ{"NQ", "NQ  =  ", Kind::integer};
inline constexpr Line MFIRST{"MFIRST", "MFIRST=", Kind::integer};
inline constexpr Line MLAST{"MLAST", "MLAST= ", Kind::integer};
inline constexpr Line MONTH{"MONTH", "MONTH= ", Kind::integer};
inline constexpr Line NFIRST{"NFIRST", "NFIRST=", Kind::integer};
inline constexpr Line NLAST{"NLAST", "NLAST= ", Kind::integer};
inline constexpr Line ITIME{"ITIME", "ITIME= ", Kind::integer};
inline constexpr Line NSTA{"NSTA", "NSTA=  ", Kind::integer};
inline constexpr Line IFIRST{"IFIRST", "IFIRST=", Kind::integer};
inline constexpr Line ILAST{"ILAST", "ILAST= ", Kind::integer};
inline constexpr Line ISTEP{"ISTEP", "ISTEP=", Kind::integer};
inline constexpr Line FILDAT{"FILE", "FILDAT(I)=", Kind::name};
inline constexpr Line NFREQ{"NFREQ", "NFREQ= ", Kind::integer};
inline constexpr Line FREQ{"FREQ", "FREQ(I)=", Kind::real, Rule::scaled};
inline constexpr Line IPHASE{"IPHASE", "IPHASE=", Kind::integer};
inline constexpr Line NYEARS{"NYEARS", "NYEARS=", Kind::integer};
inline constexpr Line EXPON{"EXPON", "EXPON=", Kind::real, Rule::exponent};
inline constexpr Line ZAB2_EXPON{"EXPON", "EXPON= ", Kind::real, Rule::exponent};
inline constexpr Line EXPTRD{"EXPTRD", "EXPTRD=", Kind::real};
inline constexpr Line FACTOR{"FACTOR", "FACTOR=", Kind::real};
inline constexpr Line TREF{"TREF", "TREF=", Kind::real};
inline constexpr Line FILHDR{"FILHDR", "FILHDR=", Kind::path};
}  // namespace line

// The tables. Each calls, in the order of the file,
//     at(line, value)          for a line of one value, and
//     at(line, count, list)    for the lines of a list,
// with the members of `v` (Values, or any type with members of the same
// names, such as a test's texts of the value fields).
template <class V, class At>
void zab4_lines(V& v, At&& at) {
    at(line::IVAR, v.IVAR);
    at(line::VUNITS, v.VUNITS);
    at(line::VTIME, v.VTIME);
    at(line::NS, v.NS);
    at(line::NQ, v.NQ);
    at(line::MFIRST, v.MFIRST);
    at(line::MLAST, v.MLAST);
    at(line::MONTH, v.MONTH);
    at(line::NFIRST, v.NFIRST);
    at(line::NLAST, v.NLAST);
    at(line::ITIME, v.ITIME);
    at(line::NSTA, v.NSTA);
    at(line::IFIRST, v.IFIRST);
    at(line::ILAST, v.ILAST);
    at(line::ISTEP, v.ISTEP);
    at(line::FILDAT, v.NSTA, v.FILDAT);
    at(line::NFREQ, v.NFREQ);
    at(line::FREQ, v.NFREQ, v.FREQ);
    at(line::IPHASE, v.IPHASE);
    at(line::NYEARS, v.NYEARS);
    at(line::EXPON, v.EXPON);
    at(line::EXPTRD, v.EXPTRD);
    at(line::FACTOR, v.FACTOR);
    at(line::TREF, v.TREF);
    at(line::FILHDR, v.FILHDR);
}

template <class V, class At>
void zab2_lines(V& v, At&& at) {
    at(line::IVAR, v.IVAR);
    at(line::VUNITS, v.VUNITS);
    at(line::VTIME, v.VTIME);
    at(line::ZAB2_EXPON, v.EXPON);
    at(line::NS, v.NS);
    at(line::NQ, v.NQ);
    at(line::IFIRST, v.IFIRST);
    at(line::ILAST, v.ILAST);
    at(line::ISTEP, v.ISTEP);
    at(line::NSTA, v.NSTA);
    at(line::FILDAT, v.NSTA, v.FILDAT);
}

// Which of the two files.
enum class File : std::uint8_t { zab4, zab2 };

// The table of file `f`.
template <class V, class At>
void lines(File f, V& v, At&& at) {
    if (f == File::zab4) zab4_lines(v, at);
    else zab2_lines(v, at);
}

// Reads file `f` from unit LUN into `v`, line by line in its order, as the
// programs read it: a name or a path holding a control byte ends the run
// with report 301; in a list every announced line is read (beyond the
// list's room too, so that the lines after it are read as the values they
// hold) and an end of file ends the list there, the entries not read
// keeping their contents; an end of file at any other line, or a field that
// cannot be read, ends the run with the record facility's report. With
// `echo`, each value goes to the console with the program's label right
// after its line is read, and a negative exponent is warned of (as ZAB4 or
// ZAB2); without, nothing is written but the report of a fault.
void read(int LUN, File f, Values& v, bool echo);

// The number of decimals a real value is written with (0-4), given the
// value as it stands in the Values written.
using Decimals = std::function<int(const float& value)>;

// Writes file `f` with the values of `v` as records of `unit` into `out`:
// the table's labels (a list's lines numbered), the values in their fields,
// each list as long as its count (at most its room); reals with four
// decimals unless `decimals` says otherwise.
void write(rec::Sink& out, int unit, File f, const Values& v, const Decimals& decimals = {});

}  // namespace zab::control
