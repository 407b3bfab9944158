// Reading back the files that pass between the programs: a spectral result
// file (.DFT, either layout) and ZAB2's output file (.ZAB), each into a plain
// value, with the templates of common/dft_layout.h.
//
// The numbers are read on one unit (LUNNUM) under the readers' templates, so
// a file that cannot be read ends the run with the record facility's report
// naming the file, record and field. A second unit connected to the same file
// (LUNTXT) is optional: with it every record is also read whole as text, in
// step, so that a field the writer filled because its value did not fit
// ('*'), was infinite ('+', '-') or not a number ('?') is kept as a fill
// instead of being reported, and the labels between the numbers are taken.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/input_layout.h"
#include "common/records/io.h"

namespace zab {

// A number read from a field. `fill` is the character of a field that the
// writer filled, or 'x' for a field that holds no number at all (only in
// columns that no other reader takes as numbers); 0 when `v` holds the value.
struct Num {
    float v = 0.0f;
    char fill = 0;
    bool ok() const { return fill == 0; }
    bool filled() const { return fill == '*' || fill == '+' || fill == '-' || fill == '?'; }
};

// The fill character of a field's text: the one character other than blanks
// that it holds, if that is '*', '+', '-' or '?'; otherwise 0.
char fill_of(std::string_view field);

struct DftBand {
    std::int32_t J = 0;  // band number, from 1
    Num FREQ, PER, RSQ, AMP, PHA, FRATIO;
};

struct TableRow {
    Num T, ZAB, INTEG, DERIV;
};

// A whole spectral result file. The fields marked (text) are filled only
// when the file is read with a text unit.
struct Dft {
    bool old_layout = false;
    std::int32_t IDNUM = 0;
    char IDNUM_fill = 0;  // as Num::fill
    rec::Text<18> IDNAME;
    Num ALAT, ALON, ELEV;
    rec::Text<10> RUNDATE;  // (text)
    rec::Text<5> MONLAB;    // (text) month or sub-series code and two blanks
    rec::Text<4> VARNAM;    // (text)
    rec::Text<8> VTIME, VUNITS;  // (text) from the header, else from the table's titles
    rec::Text<12> FILDAT;        // (text) the data file named in record 7 (ZAB4's layout only)
    std::int32_t NFIRST = 0, NLAST = 0;
    Num NGOOD, NMISS;  // (text)
    float TREF = 0.0f;
    std::int32_t NFREQ = 0;
    float AVG = 0.0f, SD = 0.0f;
    std::vector<DftBand> bands;  // NFREQ rows
    bool has_table = false;      // the reconstruction table's titles are there
    std::vector<TableRow> rows;
};

// Reads a spectral result file step by step, so that a caller can trace each
// group of values as it comes; read_dft() below does all steps. The unit(s)
// must be connected and at the first record; every fault ends the run with
// the facility's report, under the caller's routine name.
class DftReader {
public:
    // LUNNUM may be an Input (a file held in memory, read on any thread),
    // and LUNTXT too (an Input of its own over the same bytes); LUNTXT -1:
    // no text unit.
    DftReader(rec::Source LUNNUM, rec::Source LUNTXT, Dft& S);

    // Records 1-3: the layout, then the station line. A station number
    // written as asterisks (more digits than the station line holds) is
    // taken from record 1.
    void station();
    // The period line: years (and, with text, labels and counts).
    void period();
    // The fiducial point and band count (and the counts record).
    void fiducial();
    // Mean and standard deviation (and the unit label); in the older layout
    // the records between the fiducial point and the mean are passed over
    // first, after the caller has echoed the fiducial point.
    void mean();
    // The column titles before the first band.
    void titles();
    // Band J (from 1) into S.bands. A file that ends before band NFREQ ends
    // the run with the end-of-file report naming the bands announced and
    // the band rows found.
    const DftBand& band(std::int32_t J);
    // The reconstruction table after the bands, up to the end of the file
    // (needs the text unit).
    void table();
    // What has been read so far.
    const Dft& values() const { return S_; }

    // The source of the records: the numbers' and the texts' unit.
    struct Src {
        rec::Source num = -1;
        rec::Source txt = -1;
    };

private:
    Src src_;
    rec::Source num_;
    rec::Source txt_;
    bool text_;  // the records are also read as text
    Dft& S_;
    int records_ = 0;  // records read so far
    std::string head_[5];  // records 1-5 as text, from the layout probe
};

// What is wrong with a band count: nothing, no band announced, or more bands
// than a table holds (MAXFRQ).
enum class BandCount { ok, none, too_many };
BandCount band_count(std::int32_t NFREQ);
// What is wrong, in the tools' words: "no bands announced", or "1201 bands
// announced, more than 1200".
std::string band_count_problem(BandCount c, std::int32_t NFREQ);

// The error line of a band count that is not ok, in the programs' words:
// " ***** ERROR *****  (ZAB): NO MODELS SPECIFIED" or "... TOO MANY MODELS"
// (followed there by the count and MAXFRQ), `program` naming the program.
std::string band_count_error(BandCount c, std::string_view program);

// Stops the run, as RDDFT does, when `NFREQ` is not a band count a table can
// hold; `program` names the program in the message (into `out`), as in "(ZAB)".
void check_band_count(std::int32_t NFREQ, std::string_view program, rec::Sink& out = rec::units());

// The whole file: all steps of DftReader. A band count that is not ok ends
// the reading before the bands and is returned (S.NFREQ holds it), for the
// caller to word; the record that holds it is band_count_record(S).
BandCount read_dft(int LUNNUM, int LUNTXT, Dft& S);
// The record (from 1) that holds the band count: 6, or 5 in the older layout.
inline int band_count_record(const Dft& S) { return S.old_layout ? 5 : 6; }

// The whole file from its bytes held in memory (rec::hold_file), read with
// text as read_dft reads it with a text unit, on any thread and touching no
// unit. False when that reading would report anything (a fault, a band count
// out of range, a file too short): the caller then reads it with read_dft
// on its units, which reports it.
bool read_held_dft(const rec::FileBytes& file, Dft& S);

// ---- ZAB2's output file ----
struct Zab {
    rec::Text<10> RUNDATE;
    std::int32_t IDNUM = 0;
    char IDNUM_fill = 0;
    rec::Text<18> IDNAME;
    Num ALAT, ALON, ELEV;
    float TREF = 0.0f;
    std::int32_t NFREQ = 0;
    rec::Text<8> LABEL;  // record 5: the time label of ZAB2's control file
    float AVG = 0.0f, SD = 0.0f;
    rec::Text<8> UNITS;  // record 6: the unit label of ZAB2's control file
    std::int32_t NFIRST = 0, NLAST = 0;
    rec::Text<12> FILDAT;  // the spectral result file it was made from
    rec::Text<6> VTIME;
    rec::Text<8> VUNITS;
    std::vector<TableRow> rows;
};

// Reads a whole .ZAB; with a text unit, filled fields of the station line
// and of the rows are kept as fills.
void read_zab(int LUNNUM, int LUNTXT, Zab& Z);

}  // namespace zab
