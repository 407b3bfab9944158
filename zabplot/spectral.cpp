// Reading a spectral result file for the picture.
//
// Every record is read twice, in step, from two units connected to the same
// file: once whole as text, to see which fields the writer filled with
// asterisks (or plus, minus or question marks) and to take the labels, and
// once under its number template. The number templates are those of ZAB2's
// reader, so a file ZAB2 cannot read gives the same run-time report here;
// only a field that holds a fill is passed over (its template then has an X
// in its place) and kept as a fill, so that the picture can leave it out.
//
// Two layouts are read, as by ZAB2: the one ZAB4 writes (station line in
// record 3, period line 4, counts 5, fiducial point 6, time units 7, mean 8,
// first band row 13) and the older one (fiducial point in record 5, mean in 13,
// first band row in 18, station line one column further right), recognised by
// its record 5, which begins with "FIDUCIAL POINT in quotes. After the band
// rows comes the reconstruction table: three header records, then one row
// per grid point up to the end of the file.
#include "zabplot/spectral.h"

#include <map>
#include <string>
#include <vector>

#include "common/records/edit.h"

namespace zabplot {

namespace {

constexpr int TEXTW = 256;
using Record = rec::Text<TEXTW>;
const rec::Format FMT_TEXT("(A256)");
const rec::Format FMT_SKIP("()");
constexpr std::string_view OLD_MARK = "\"FIDUCIAL POINT";

// The layout ZAB4 writes.
const rec::Format FMT_STATION("(//10X,I7,A18,1X,F8.1,1X,F8.1,F7.0)");
const rec::Format FMT_FIDUCIAL("(/17X,F11.1,25X,I5)");
const rec::Format FMT_MEAN("(/9X,G14.8,12X,G14.8)");
// The older layout.
const rec::Format FMT_OLD_STATION("(//11X,I7,1X,A18,9X,F8.1,8X,F8.1,8X,F7.0)");
const rec::Format FMT_OLD_FIDUCIAL("(17X,F11.1,26X,I5)");
const rec::Format FMT_OLD_SKIP7("(//////)");
const rec::Format FMT_OLD_MEAN("(9X,G14.8,12X,G14.8)");
// Common to both.
const rec::Format FMT_PERIOD("(33X,I5,1X,I4)");
const rec::Format FMT_SKIP4("(///)");
const rec::Format FMT_BAND("(14X,F13.7,13X,3(F13.5))");
const rec::Format FMT_ROW("(4(F11.5,2X))");

// One field of a number template: its columns, its descriptor, the item it
// fills and, where a filled field is accepted, where its fill is noted.
struct Field {
    int col;  // first column, from 1
    int w;
    char code;  // 'I', 'F', 'G' or 'A'
    int d;
    rec::InItem item;
    char* fill;  // nullptr: a fill is not accepted (the read reports it)
};

std::string_view columns(const Record& r, int col, int w) { return r.view().substr(col - 1, w); }

// The template of a read of NREC records whose fields in the last record
// leave out the filled ones. Parsed once for each distinct text.
const rec::Format& partial_format(int NREC, const std::vector<Field>& fields, const std::vector<bool>& skip) {
    static std::map<std::string, rec::Format> cache;
    std::string t(1, '(');
    t.append(static_cast<std::size_t>(NREC - 1), '/');
    int pos = 1;
    bool first = true;
    auto add = [&](const std::string& s) {
        if (!first) t += ',';
        t += s;
        first = false;
    };
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const Field& f = fields[k];
        if (skip[k]) continue;
        if (f.col > pos) add(std::to_string(f.col - pos) + "X");
        std::string desc(1, f.code);
        desc += std::to_string(f.w);
        if (f.code == 'F' || f.code == 'G') {
            desc += '.';
            desc += std::to_string(f.d);
        }
        add(desc);
        pos = f.col + f.w;
    }
    t += ")";
    auto it = cache.find(t);
    if (it == cache.end()) it = cache.emplace(t, rec::Format(t)).first;
    return it->second;
}

// Reads the next NREC records on both units; the fields are in the last one,
// whose text is left in LAST (and that of the first in FIRST when given).
// FULL is the template when no field is filled.
// Returns Outcome::end at the end of the file when END_OK, otherwise the end,
// like any fault of a number field, ends the run with the facility's report.
rec::Outcome read_step(int LUNTXT, int LUNNUM, const rec::Format& FULL, int NREC, std::vector<Field> fields,
                       bool END_OK, Record& LAST, Record* FIRST = nullptr) {
    bool text_ok = true;
    for (int k = 0; k < NREC && text_ok; ++k) {
        LAST = Record();
        text_ok = rec::read_end_err(LUNTXT, FMT_TEXT, LAST) == rec::Outcome::done;
        if (k == 0 && FIRST) *FIRST = LAST;
    }
    std::vector<bool> skip(fields.size(), false);
    bool any = false;
    if (text_ok) {
        for (std::size_t k = 0; k < fields.size(); ++k) {
            Field& f = fields[k];
            if (!f.fill) continue;
            char c = fill_of(columns(LAST, f.col, f.w));
            *f.fill = c;
            if (c) skip[k] = any = true;
        }
    }
    std::vector<rec::InItem> items;
    for (std::size_t k = 0; k < fields.size(); ++k)
        if (!skip[k]) items.push_back(fields[k].item);
    const rec::Format& f = any ? partial_format(NREC, fields, skip) : FULL;
    // The number read meets every fault the text read met, and reports it.
    return rec::detail::read_items(LUNNUM, f, items.data(), static_cast<int>(items.size()), END_OK, false);
}

// A number in columns that only the picture uses: a fill, a value, or 'x'.
Num text_num(const Record& r, int col, int w, int d, bool integer) {
    Num n;
    std::string_view s = columns(r, col, w);
    if ((n.fill = fill_of(s))) return n;
    rec::edit::InResult res;
    if (integer) {
        std::int32_t i = 0;
        res = rec::edit::get_I(s, i);
        n.v = static_cast<float>(i);
    } else {
        res = rec::edit::get_F(s, d, n.v);
    }
    if (res.status != rec::edit::Status::ok || s.find_first_not_of(' ') == std::string_view::npos) n.fill = 'x';
    return n;
}

template <std::size_t N>
void take_text(const Record& r, int col, rec::Text<N>& t) {
    t.assign(columns(r, col, static_cast<int>(N)));
}

Field real_field(int col, int w, char code, int d, float& v, char* fill) {
    return Field{col, w, code, d, rec::detail::in_item(v), fill};
}

}  // namespace

char fill_of(std::string_view field) {
    char c = 0;
    for (char ch : field) {
        if (ch == ' ') continue;
        if (ch != '*' && ch != '+' && ch != '-' && ch != '?') return 0;
        if (c && ch != c) return 0;
        c = ch;
    }
    return c;
}

void RDPLOT(int LUNTXT, int LUNNUM, Spectral& S) {
    rec::Routine routine("RDPLOT");
    S = Spectral();
    Record r;

    // The layout, from record 5: read ahead as text, then both units rewound.
    {
        bool five = true;
        for (int k = 0; k < 5 && five; ++k) five = rec::read_end_err(LUNTXT, FMT_TEXT, r) == rec::Outcome::done;
        S.old_layout = five && r.view().substr(0, OLD_MARK.size()) == OLD_MARK;
        rec::rewind(LUNTXT);
    }
    const bool old = S.old_layout;

    // Station line.
    Record first;
    read_step(LUNTXT, LUNNUM, old ? FMT_OLD_STATION : FMT_STATION, 3,
              {Field{old ? 12 : 11, 7, 'I', 0, rec::detail::in_item(S.IDNUM), &S.IDNUM_fill},
               Field{old ? 20 : 18, 18, 'A', 0, rec::detail::in_item(S.IDNAME), nullptr},
               real_field(old ? 47 : 37, 8, 'F', 1, S.ALAT.v, &S.ALAT.fill),
               real_field(old ? 63 : 46, 8, 'F', 1, S.ALON.v, &S.ALON.fill),
               real_field(old ? 79 : 54, 7, 'F', 0, S.ELEV.v, &S.ELEV.fill)},
              false, r, &first);
    // An eight-digit number fills the station line's field; the header
    // record 1 holds it in eight columns.
    if (S.IDNUM_fill) {
        std::int32_t i = 0;
        std::string_view f = columns(first, 1, 8);
        if (!fill_of(f) && f.find_first_not_of(' ') != std::string_view::npos &&
            rec::edit::get_I(f, i).status == rec::edit::Status::ok) {
            S.IDNUM = i;
            S.IDNUM_fill = 0;
        }
    }

    // Period line: years, labels, counts of present and missing values.
    read_step(LUNTXT, LUNNUM, FMT_PERIOD, 1,
              {Field{34, 5, 'I', 0, rec::detail::in_item(S.NFIRST), nullptr},
               Field{40, 4, 'I', 0, rec::detail::in_item(S.NLAST), nullptr}},
              false, r);
    take_text(r, 12, S.MONLAB);
    take_text(r, 22, S.VARNAM);
    take_text(r, 26, S.VTIME);
    S.NGOOD = text_num(r, 47, 3, 0, true);
    S.NMISS = text_num(r, 67, 3, 0, true);

    // Fiducial point and band count, then the mean and standard deviation,
    // whose line ends with the unit label.
    if (old) {
        read_step(LUNTXT, LUNNUM, FMT_OLD_FIDUCIAL, 1,
                  {real_field(18, 11, 'F', 1, S.TREF, nullptr),
                   Field{55, 5, 'I', 0, rec::detail::in_item(S.NFREQ), nullptr}},
                  false, r);
        read_step(LUNTXT, LUNNUM, FMT_OLD_SKIP7, 7, {}, false, r);
        read_step(LUNTXT, LUNNUM, FMT_OLD_MEAN, 1,
                  {real_field(10, 14, 'G', 8, S.AVG, nullptr), real_field(36, 14, 'G', 8, S.SD, nullptr)}, false,
                  r);
    } else {
        // The counts record before the fiducial point holds the number of
        // present values in four digits, where the period line has three.
        Record counts;
        read_step(LUNTXT, LUNNUM, FMT_FIDUCIAL, 2,
                  {real_field(18, 11, 'F', 1, S.TREF, nullptr),
                   Field{54, 5, 'I', 0, rec::detail::in_item(S.NFREQ), nullptr}},
                  false, r, &counts);
        Num n = text_num(counts, 11, 4, 0, true);
        if (n.ok()) S.NGOOD = n;
        Record units;
        read_step(LUNTXT, LUNNUM, FMT_MEAN, 2,
                  {real_field(10, 14, 'G', 8, S.AVG, nullptr), real_field(36, 14, 'G', 8, S.SD, nullptr)}, false,
                  r, &units);
        take_text(units, 46, S.FILDAT);
    }
    take_text(r, 53, S.VUNITS);

    // Column titles.
    read_step(LUNTXT, LUNNUM, FMT_SKIP4, 4, {}, false, r);

    if (S.NFREQ <= 0) {
        rec::list(" ***** ERROR *****  (ZABPLOT): NO MODELS SPECIFIED");
        rec::stop_code(0);
    }
    if (S.NFREQ > MAXFRQ) {
        rec::list(" ***** ERROR *****  (ZABPLOT): TOO MANY MODELS", S.NFREQ, MAXFRQ);
        rec::stop_code(0);
    }

    // Band rows; a file may hold fewer than it announces.
    for (std::int32_t J = 1; J <= S.NFREQ; ++J) {
        Band b;
        b.J = J;
        if (read_step(LUNTXT, LUNNUM, FMT_BAND, 1,
                      {real_field(15, 13, 'F', 7, b.FREQ.v, &b.FREQ.fill),
                       real_field(41, 13, 'F', 5, b.RSQ.v, &b.RSQ.fill),
                       real_field(54, 13, 'F', 5, b.AMP.v, &b.AMP.fill),
                       real_field(67, 13, 'F', 5, b.PHA.v, &b.PHA.fill)},
                      true, r) == rec::Outcome::end)
            return;
        b.PER = text_num(r, 28, 13, 7, false);
        b.FRATIO = text_num(r, 80, 13, 5, false);
        S.bands.push_back(b);
    }

    // Reconstruction table: three header records, then the rows.
    for (int k = 0; k < 3; ++k) {
        if (read_step(LUNTXT, LUNNUM, FMT_SKIP, 1, {}, true, r) == rec::Outcome::end) return;
        S.has_table = true;
        if (k == 0 && S.VTIME.trimmed().empty()) take_text(r, 4, S.VTIME);
        if (k == 1 && S.VUNITS.trimmed().empty()) take_text(r, 18, S.VUNITS);
    }
    for (;;) {
        Row w;
        if (read_step(LUNTXT, LUNNUM, FMT_ROW, 1,
                      {real_field(1, 11, 'F', 5, w.T.v, &w.T.fill), real_field(14, 11, 'F', 5, w.ZAB.v, &w.ZAB.fill),
                       real_field(27, 11, 'F', 5, w.INTEG.v, &w.INTEG.fill),
                       real_field(40, 11, 'F', 5, w.DERIV.v, &w.DERIV.fill)},
                      true, r) == rec::Outcome::end)
            return;
        // A blank record (an empty line left at the end) is no grid point.
        if (r.trimmed().empty()) continue;
        S.rows.push_back(w);
    }
}

}  // namespace zabplot
