#include "common/dft_read.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>

#include "common/dft_layout.h"
#include "common/records/edit.h"

namespace zab {

namespace {

using layout::Field;

constexpr int TEXTW = 256;
const rec::Format FMT_TEXT("(A256)");
const rec::Format FMT_ONE("()");

// One data field of a read: the item it fills and, where a fill is accepted
// (with a text unit), where the fill is noted.
struct Want {
    rec::InItem item;
    char* fill = nullptr;
};

template <class T>
Want want(T& v, char* fill = nullptr) {
    return Want{rec::in_item(v), fill};
}

std::string_view columns(std::string_view r, const Field& f) {
    if (static_cast<std::size_t>(f.col - 1) >= r.size()) return {};
    return r.substr(f.col - 1, f.w);
}

// The template that reads `fs` (in record and column order) over `nrec`
// records. Parsed once for each distinct text.
const rec::Format& template_of(int nrec, const std::vector<Field>& fs) {
    static std::map<std::string, rec::Format> cache;
    static std::mutex lock;
    std::string t(1, '(');
    std::size_t k = 0;
    for (int r = 0; r < nrec; ++r) {
        if (r > 0) t += '/';
        int pos = 1;
        bool first = true;
        auto add = [&](const std::string& s) {
            if (!first) t += ',';
            t += s;
            first = false;
        };
        for (; k < fs.size() && fs[k].record == r; ++k) {
            const Field& f = fs[k];
            if (f.col > pos) add(std::to_string(f.col - pos) + "X");
            std::string desc(1, f.code == rec::Desc::I ? 'I' : f.code == rec::Desc::A ? 'A' : f.code == rec::Desc::G ? 'G' : 'F');
            desc += std::to_string(f.w);
            if (f.code == rec::Desc::F || f.code == rec::Desc::G) desc += '.' + std::to_string(f.d);
            add(desc);
            pos = f.col + f.w;
        }
    }
    t += ')';
    const std::lock_guard<std::mutex> held(lock);
    auto it = cache.find(t);
    if (it == cache.end()) it = cache.emplace(t, rec::Format(t)).first;
    return it->second;
}

// A number in columns that only the text gives: a fill, a value, or 'x'.
Num text_num(std::string_view s, const Field& f) {
    Num n;
    if ((n.fill = fill_of(s))) return n;
    rec::edit::InResult res;
    if (f.code == rec::Desc::I) {
        std::int32_t i = 0;
        res = rec::edit::get_I(s, i);
        n.v = static_cast<float>(i);
    } else {
        res = rec::edit::get_F(s, f.d, n.v);
    }
    if (res.status != rec::edit::Status::ok || s.find_first_not_of(' ') == std::string_view::npos) n.fill = 'x';
    return n;
}

template <std::size_t N>
void take_text(std::string_view r, const Field& f, rec::Text<N>& t) {
    std::string_view s = columns(r, f);
    std::string padded(s);
    padded.resize(static_cast<std::size_t>(f.w), ' ');
    rec::edit::get_A(padded, t.c, static_cast<int>(N));
}

// The data fields of `f`, worked out once for each template. Each thread
// remembers the last ones it asked for, so that readers on several threads
// do not wait for one another at every record. In plain arrays: a
// thread_local object with a destructor would have the C library register
// it at its first use on a thread, taking memory to do so, and end the
// program when there is none.
const std::vector<Field>& fields_of(const rec::Format& f) {
    constexpr int kSeen = 8;
    thread_local const rec::Format* seen_format[kSeen] = {};
    thread_local const std::vector<Field>* seen_fields[kSeen] = {};
    thread_local int next_seen = 0;
    for (int k = 0; k < kSeen; ++k)
        if (seen_format[k] == &f) return *seen_fields[k];
    static std::map<const rec::Format*, std::vector<Field>> cache;
    static std::mutex lock;
    const std::lock_guard<std::mutex> held(lock);
    auto it = cache.find(&f);
    if (it == cache.end()) it = cache.emplace(&f, layout::fields(f)).first;
    seen_format[next_seen] = &f;
    seen_fields[next_seen] = &it->second;
    next_seen = (next_seen + 1) % kSeen;
    return it->second;
}

// The k-th data field of `f`.
const Field& field(const rec::Format& f, std::size_t k) { return fields_of(f).at(k); }

// The records of one read: their texts (with a text unit) and the outcome.
struct Step {
    std::vector<std::string> text;
    rec::Outcome outcome = rec::Outcome::done;
    const std::string& last() const { return text.back(); }
};

constexpr std::size_t kMaxWants = 8;

// Reads the records of one read of `full` on both units: first as text, to
// find the fields the writer filled, then under the template, the filled
// fields left out. `moved` replaces the fields of `full` when the caller
// takes one from elsewhere (in any record of the read).
using Src = DftReader::Src;

// Whether a source is given: a unit connected to a number, or an Input.
bool given(const rec::Source& s) { return s.input() != nullptr || s.unit() >= 0; }

rec::Outcome read_on(Src& src, const rec::Format& f, std::span<const rec::InItem> items, bool end_ok) {
    return rec::read_list(src.num, f, items, end_ok);
}

Step read_step(Src& src, const rec::Format& full, std::initializer_list<Want> wants_list, bool end_ok = false,
               const std::vector<Field>* moved = nullptr) {
    const bool txt = given(src.txt);
    Step s;
    const Want* wants = wants_list.begin();
    const std::size_t count = wants_list.size();
    rec::InItem items[kMaxWants + 1];
    if (!txt && !moved) {
        // One unit, nothing moved: the template as it stands.
        for (std::size_t k = 0; k < count; ++k) items[k] = wants[k].item;
        s.outcome = read_on(src, full, std::span<const rec::InItem>(items, count), end_ok);
        return s;
    }
    const std::vector<Field>& fs = moved ? *moved : fields_of(full);
    const int nrec = layout::records(full);
    bool text_ok = txt;
    for (int k = 0; k < nrec && text_ok; ++k) {
        rec::Text<TEXTW> r;
        text_ok = rec::read_end_err(src.txt, FMT_TEXT, r) == rec::Outcome::done;
        s.text.emplace_back(r.view());
    }
    if (txt) s.text.resize(static_cast<std::size_t>(nrec), std::string(TEXTW, ' '));
    std::size_t order[kMaxWants];
    std::size_t n = 0;
    bool skipped = false;
    for (std::size_t k = 0; k < count; ++k) {
        if (text_ok && wants[k].fill) {
            const char c = fill_of(columns(s.text[fs[k].record], fs[k]));
            *wants[k].fill = c;
            if (c) {
                skipped = true;
                continue;
            }
        }
        order[n++] = k;
    }
    std::stable_sort(order, order + n, [&](std::size_t a, std::size_t b) {
        return fs[a].record != fs[b].record ? fs[a].record < fs[b].record : fs[a].col < fs[b].col;
    });
    std::vector<Field> kept;
    for (std::size_t k = 0; k < n; ++k) {
        items[k] = wants[order[k]].item;
        kept.push_back(fs[order[k]]);
    }
    const rec::Format& f = skipped || moved ? template_of(nrec, kept) : full;
    // The number read meets every fault the text read met, and reports it.
    s.outcome = read_on(src, f, std::span<const rec::InItem>(items, n), end_ok);
    return s;
}

// The rows of a reconstruction table, up to the end of the file.
void read_table_rows(Src& src, std::vector<TableRow>& rows) {
    const bool text = given(src.txt);
    for (;;) {
        TableRow w;
        Step s = read_step(src, layout::TABLE_ROW,
                           {want(w.T.v, text ? &w.T.fill : nullptr), want(w.ZAB.v, text ? &w.ZAB.fill : nullptr),
                            want(w.INTEG.v, text ? &w.INTEG.fill : nullptr),
                            want(w.DERIV.v, text ? &w.DERIV.fill : nullptr)},
                           true);
        if (s.outcome == rec::Outcome::end) return;
        // A blank record (an empty line left at the end) is no grid point.
        if (text && s.last().find_first_not_of(' ') == std::string::npos) continue;
        rows.push_back(w);
    }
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

DftReader::DftReader(rec::Source LUNNUM, rec::Source LUNTXT, Dft& S)
    : num_(LUNNUM), txt_(LUNTXT), text_(given(LUNTXT)), S_(S) {
    src_.num = LUNNUM;
    src_.txt = LUNTXT;
    S_ = Dft();
}

void DftReader::station() {
    // The layout, from record 5: read ahead as text, then the unit rewound.
    // A file too short (or too damaged) to tell is taken to have ZAB4's
    // layout; its fault is then reported by the read that meets it.
    const rec::Source probe = text_ ? txt_ : num_;
    bool five = true;
    for (int k = 0; k < 5 && five; ++k) {
        rec::Text<TEXTW> r;
        if (k < 4) {
            five = rec::read_end_err(probe, FMT_TEXT, r) == rec::Outcome::done;
        } else {
            // Record 5 tells the layouts apart by its first characters, also
            // when it cannot be read whole (too long, or a last line without
            // CR LF): the read that meets it in that layout reports it.
            std::string t;
            five = rec::read_record(probe, t) != rec::Outcome::end;
            r.assign(t);
        }
        if (five) head_[k] = std::string(r.view());
    }
    S_.old_layout = five && head_[4].starts_with(layout::OLD_MARK);
    rec::rewind(probe);

    const rec::Format& full = S_.old_layout ? layout::READ_OLD_STATION : layout::READ_STATION;
    std::vector<Field> fs = fields_of(full);
    const bool text = text_;
    char* idnum_fill = text ? &S_.IDNUM_fill : nullptr;
    // A station number of more digits than the station line's field is
    // written there as asterisks; record 1 holds it in a wider field.
    const Field& wide = field(layout::STATION_HEADER, 0);
    const std::string_view narrow = columns(head_[2], fs[0]);
    bool from_header = false;
    if (!text) {
        from_header = !narrow.empty() && fill_of(narrow) == '*';
    } else if (fill_of(narrow)) {
        // Kept as a fill when record 1 does not hold a number either.
        const std::string_view w = columns(head_[0], wide);
        std::int32_t i = 0;
        from_header = !w.empty() && !fill_of(w) && w.find_first_not_of(' ') != std::string_view::npos &&
                      rec::edit::get_I(w, i).status == rec::edit::Status::ok;
    }
    if (from_header) {
        fs[0] = wide;
        idnum_fill = nullptr;
    }
    Step s = read_step(src_, full,
                       {want(S_.IDNUM, idnum_fill), want(S_.IDNAME), want(S_.ALAT.v, text ? &S_.ALAT.fill : nullptr),
                        want(S_.ALON.v, text ? &S_.ALON.fill : nullptr), want(S_.ELEV.v, text ? &S_.ELEV.fill : nullptr)},
                       false, from_header ? &fs : nullptr);
    records_ += 3;
    if (text) take_text(s.text[1], field(layout::RUN_DATE, 0), S_.RUNDATE);
}

void DftReader::period() {
    Step s = read_step(src_, layout::READ_PERIOD, {want(S_.NFIRST), want(S_.NLAST)});
    records_ += 1;
    if (!text_) return;
    const std::vector<Field>& t = fields_of(layout::DFT_TITLE);
    take_text(s.last(), t[5], S_.MONLAB);
    take_text(s.last(), t[6], S_.VARNAM);
    take_text(s.last(), t[7], S_.VTIME);
    S_.NGOOD = text_num(columns(s.last(), t[10]), t[10]);
    S_.NMISS = text_num(columns(s.last(), t[12]), t[12]);
}

void DftReader::fiducial() {
    if (S_.old_layout) {
        read_step(src_, layout::READ_OLD_FIDUCIAL, {want(S_.TREF), want(S_.NFREQ)});
        records_ += 1;
        return;
    }
    Step s = read_step(src_, layout::READ_FIDUCIAL, {want(S_.TREF), want(S_.NFREQ)});
    records_ += 2;
    if (!text_) return;
    // The counts record holds the number of present values in four digits,
    // where the period line has three.
    const Field& f = field(layout::DFT_COUNTS, 2);
    const Num n = text_num(columns(s.text[0], f), f);
    if (n.ok()) S_.NGOOD = n;
}

void DftReader::mean() {
    if (S_.old_layout) {
        read_step(src_, layout::READ_OLD_SKIP, {});
        records_ += 7;
    }
    const rec::Format& full = S_.old_layout ? layout::READ_OLD_MEAN : layout::READ_MEAN;
    Step s = read_step(src_, full, {want(S_.AVG), want(S_.SD)});
    records_ += layout::records(full);
    if (text_) take_text(s.last(), field(layout::DFT_MEAN, 2), S_.VUNITS);
    if (text_ && !S_.old_layout) take_text(s.text.front(), field(layout::DFT_SOURCE, 1), S_.FILDAT);
}

void DftReader::titles() {
    read_step(src_, layout::READ_TITLES, {});
    records_ += layout::records(layout::READ_TITLES);
}

const DftBand& DftReader::band(std::int32_t J) {
    DftBand b;
    b.J = J;
    const bool text = text_;
    Step s = read_step(src_, layout::READ_BAND,
                       {want(b.FREQ.v, text ? &b.FREQ.fill : nullptr), want(b.RSQ.v, text ? &b.RSQ.fill : nullptr),
                        want(b.AMP.v, text ? &b.AMP.fill : nullptr), want(b.PHA.v, text ? &b.PHA.fill : nullptr)},
                       true);
    if (s.outcome == rec::Outcome::end)
        rec::runtime_error(rec::ErrNo::end_of_file,
                           "end of file " + rec::unit_file_name(num_) + " reached after record " +
                               std::to_string(records_) + ": " + std::to_string(S_.NFREQ) + " bands announced, " +
                               std::to_string(J - 1) + " band rows found");
    records_ += 1;
    if (text) {
        const std::vector<Field>& t = fields_of(layout::DFT_BAND);
        b.PER = text_num(columns(s.last(), t[2]), t[2]);
        b.FRATIO = text_num(columns(s.last(), t[6]), t[6]);
    }
    S_.bands.push_back(b);
    return S_.bands.back();
}

void DftReader::table() {
    // Three title records, then the rows up to the end of the file.
    const std::vector<Field>& t = fields_of(layout::DFT_TABLE);
    for (int k = 0; k < layout::records(layout::DFT_TABLE); ++k) {
        Step s = read_step(src_, FMT_ONE, {}, true);
        if (s.outcome == rec::Outcome::end) return;
        S_.has_table = true;
        if (!text_) continue;
        if (k == t[0].record && S_.VTIME.trimmed().empty()) take_text(s.last(), t[0], S_.VTIME);
        if (k == t[1].record && S_.VUNITS.trimmed().empty()) take_text(s.last(), t[1], S_.VUNITS);
    }
    read_table_rows(src_, S_.rows);
}

BandCount band_count(std::int32_t NFREQ) {
    return NFREQ <= 0 ? BandCount::none : NFREQ > MAXFRQ ? BandCount::too_many : BandCount::ok;
}

std::string band_count_problem(BandCount c, std::int32_t NFREQ) {
    if (c == BandCount::none) return "no bands announced";
    return std::to_string(NFREQ) + " bands announced, more than " + std::to_string(MAXFRQ);
}

std::string band_count_error(BandCount c, std::string_view program) {
    std::string line = " ***** ERROR *****  (";
    line.append(program);
    line += c == BandCount::none ? "): NO MODELS SPECIFIED" : "): TOO MANY MODELS";
    return line;
}

void check_band_count(std::int32_t NFREQ, std::string_view program, rec::Sink& out) {
    switch (const BandCount c = band_count(NFREQ)) {
        case BandCount::ok: return;
        case BandCount::none: rec::list(out, band_count_error(c, program)); break;
        case BandCount::too_many: rec::list(out, band_count_error(c, program), NFREQ, MAXFRQ); break;
    }
    rec::stop_code(0);
}

namespace {
// Every step of the reader, the band count checked before the bands.
BandCount read_all(DftReader& r, const Dft& S) {
    r.station();
    r.period();
    r.fiducial();
    r.mean();
    r.titles();
    if (const BandCount c = band_count(S.NFREQ); c != BandCount::ok) return c;
    for (std::int32_t J = 1; J <= S.NFREQ; ++J) r.band(J);
    r.table();
    return BandCount::ok;
}
}  // namespace

BandCount read_dft(int LUNNUM, int LUNTXT, Dft& S) {
    DftReader r(LUNNUM, LUNTXT, S);
    return read_all(r, S);
}

bool read_held_dft(const rec::FileBytes& file, Dft& S) {
    try {
        rec::Input num(file), txt(file);
        DftReader r(num, txt, S);
        return read_all(r, S) == BandCount::ok;
    } catch (const rec::Stop&) {
    }
    return false;
}

void read_zab(int LUNNUM, int LUNTXT, Zab& Z) {
    Z = Zab();
    const bool text = LUNTXT >= 0;
    Src src;
    src.num = LUNNUM;
    src.txt = LUNTXT;
    read_step(src, layout::RUN_DATE, {want(Z.RUNDATE)});
    read_step(src, layout::ZAB_STATION,
              {want(Z.IDNUM, text ? &Z.IDNUM_fill : nullptr), want(Z.IDNAME),
               want(Z.ALAT.v, text ? &Z.ALAT.fill : nullptr), want(Z.ALON.v, text ? &Z.ALON.fill : nullptr),
               want(Z.ELEV.v, text ? &Z.ELEV.fill : nullptr)});
    read_step(src, layout::ZAB_FIDUCIAL, {want(Z.TREF), want(Z.NFREQ)});
    read_step(src, layout::ZAB_LABEL, {want(Z.LABEL)});
    read_step(src, layout::ZAB_MEAN,
              {want(Z.AVG), want(Z.SD), want(Z.UNITS), want(Z.NFIRST), want(Z.NLAST)});
    // The labels once more, the first one cut to six characters.
    rec::Text<6> again6;
    rec::Text<8> again8;
    read_step(src, layout::ZAB_LABELS, {want(again6), want(again8)});
    read_step(src, layout::ZAB_TABLE, {want(Z.FILDAT), want(Z.VTIME), want(Z.VUNITS)});
    read_table_rows(src, Z.rows);
}

}  // namespace zab
