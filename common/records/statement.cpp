// Format-driven write and read statements. A statement is an object that
// owns its record and its format control: format control walks the
// template once, the items are matched to the data descriptors in one
// place, and a direction (composing records into a sink, or taking them
// from a file, the keyboard or bytes held in memory) performs each descriptor.
#include <algorithm>
#include <cstring>
#include <string>

#include "common/records/edit.h"
#include "common/records/unit.h"

namespace rec {
namespace impl {
namespace {

const char* desc_name(const Desc& d) {
    switch (d.code) {
        case Desc::I: return "I";
        case Desc::F: return "F";
        case Desc::G: return "G";
        case Desc::A: return "A";
        case Desc::L: return "L";
        default: return "?";
    }
}

[[noreturn]] void mismatch(const Format& f, const Desc& d, ItemKind::Kind kind) {
    static const char* const what[] = {"an integer", "a real", "a character", "a logical", "an integer", "a real"};
    throw TemplateError("template " + f.text() + ": descriptor " + desc_name(d) + " cannot transfer " + what[kind] +
                        " item");
}

// The descriptors that transfer each kind of item, a bit for each code;
// any other is a fault of the template.
constexpr unsigned bit(Desc::Code c) { return 1u << c; }
constexpr unsigned kTakes[] = {
    bit(Desc::I),                // Int
    bit(Desc::F) | bit(Desc::G), // Real
    bit(Desc::A),                // Chars
    bit(Desc::L),                // Log
    bit(Desc::I),                // IntArray
    bit(Desc::F) | bit(Desc::G), // RealArray
};

inline void match(const Format& f, const Desc& d, ItemKind::Kind kind) {
    if (!(kTakes[kind] & bit(d.code))) mismatch(f, d, kind);
}

// One statement: `Io` is its direction. Each of Io's steps returns
// Outcome::done to go on; anything else ends the statement with it.
//   begin()            before the walk (a read takes its first record)
//   place(n)           a literal of n characters, or nX (text: the literal)
//   next_record()      a slash, or a reversion with items left
//   field(d, w, it, e) a data descriptor of width w on item it (element e)
//   finish()           after the walk
template <class Io>
class Statement {
public:
    using ItemT = typename Io::ItemT;

    Statement(const Format& f, const ItemT* items, int count) : control_(f), f_(f), items_(items), count_(count) {}

    Outcome run(Io& io) {
        Outcome o = io.begin();
        while (o == Outcome::done) {
            const Control::Step step = control_.next(items_left());
            if (step.kind == Control::Step::end) return io.finish();
            if (step.kind == Control::Step::new_record) {
                o = io.next_record();
                continue;
            }
            const Desc& d = *step.desc;
            switch (d.code) {
                case Desc::Lit: o = io.place(static_cast<int>(d.text.size()), d.text.data()); break;
                case Desc::X: o = io.place(d.w, nullptr); break;
                case Desc::Slash: o = io.next_record(); break;
                default: {
                    const ItemT& it = items_[k_];
                    match(f_, d, it.kind);
                    const int w = d.code == Desc::A && d.w == 0 ? it.n : d.w;
                    const int e = elem_;
                    if (ItemKind::array(it.kind)) ++elem_;
                    else ++k_;
                    o = io.field(d, w, it, e);
                    break;
                }
            }
        }
        return o;
    }

private:
    // Whether an item is left; an array item stands for its elements, and
    // an empty one for none.
    bool items_left() {
        while (k_ < count_ && ItemKind::array(items_[k_].kind) && elem_ >= items_[k_].n) {
            ++k_;
            elem_ = 0;
        }
        return k_ < count_;
    }

    Control control_;
    const Format& f_;
    const ItemT* items_;
    int count_;
    int k_ = 0;     // the current item
    int elem_ = 0;  // the element of an array item
};

// ---------------------------------------------------------------- writing

// Composes records into a sink; a record that would grow beyond the limit
// is a fault given to the sink, and ends the statement.
class Writer {
public:
    using ItemT = Item;

    Writer(Sink& sink, int unit, const Format& f) : sink_(sink), unit_(unit), f_(f) {}

    Outcome begin() {
        sink_.open(unit_);
        return Outcome::done;
    }
    Outcome place(int n, const char* text) {
        if (!room(n)) return Outcome::error;
        if (text) std::memcpy(r_.text + r_.len, text, static_cast<std::size_t>(n));
        else std::memset(r_.text + r_.len, ' ', static_cast<std::size_t>(n));
        r_.len += n;
        return Outcome::done;
    }
    Outcome next_record() {
        sink_.record(unit_, r_.text, r_.len);
        r_.len = 0;
        return Outcome::done;
    }
    Outcome finish() { return next_record(); }

    Outcome field(const Desc& d, int w, const Item& it, int e) {
        if (!room(w)) return Outcome::error;
        char* out = r_.text + r_.len;
        switch (it.kind) {
            case Item::Int: edit::put_I(it.i, w, out); break;
            case Item::IntArray: edit::put_I(it.ia[e], w, out); break;
            case Item::Real:
            case Item::RealArray: {
                const float v = it.kind == Item::Real ? it.f : it.fa[e];
                if (d.code == Desc::F) edit::put_F(v, w, d.d, out);
                else edit::put_G(v, w, d.d, out);
                break;
            }
            case Item::Chars: edit::put_A(it.s, it.n, w, out); break;
            case Item::Log: edit::put_L(it.b, w, out); break;
        }
        r_.len += w;
        return Outcome::done;
    }

private:
    bool room(int n) {
        if (r_.len + n <= kMaxRecord) return true;
        sink_.fault(unit_, Fault{Fault::too_long, f_.text()});
        return false;
    }

    Sink& sink_;
    int unit_;
    const Format& f_;
    RecordText r_;
};

// ---------------------------------------------------------------- reading

// Where a read statement takes its records from: a file unit (a file
// connected to a number, or an Input), or the keyboard.
struct From {
    Unit* u = nullptr;  // a file unit; none: the keyboard

    std::string where() const {
        if (u) return "record " + std::to_string(u->record) + " of " + file_of(*u);
        return "line " + std::to_string(console_in.record) + " typed at the keyboard";
    }
    std::string end_text() const {
        if (u) return "end of " + file_of(*u) + " reached after record " + std::to_string(u->record);
        return "end of the keyboard input (standard input) reached";
    }
    Got read(RecordText& r, std::string& why, ErrNo& no) {
        return u ? read_file_record(*u, r, why, no) : read_console_record(r, why, no);
    }
};

// Takes records from a source and edits fields out of them at absolute
// columns; a record shorter than a field reaches is read as if padded with
// blanks (up to twice the record length).
class Reader {
public:
    using ItemT = InItem;

    Reader(From& src, const Format& f, bool end_continuation, bool error_continuation)
        : src_(src), f_(f), end_ok_(end_continuation), error_ok_(error_continuation) {}

    Outcome begin() { return next_record(); }
    Outcome place(int n, const char*) {
        pos_ += n;
        return Outcome::done;
    }
    Outcome finish() { return Outcome::done; }

    Outcome next_record() {
        // Bytes in memory never keep a read waiting: a stop signal is left
        // to the thread that delivers records.
        if (src_.u == nullptr || !src_.u->held) check_interrupt();
        pos_ = 0;
        std::string why;
        ErrNo no = ErrNo::read_failed;
        const Got g = src_.read(r_, why, no);
        if (g == Got::record) return Outcome::done;
        if (g == Got::end) {
            if (end_ok_) return Outcome::end;
            runtime_error(ErrNo::end_of_file, src_.end_text() + ", template " + f_.text());
        }
        if (error_ok_) return Outcome::error;
        runtime_error(no, why + ", template " + f_.text());
    }

    Outcome field(const Desc& d, int w, const InItem& it, int e) {
        if (pos_ + w > 2 * kMaxRecord) {
            if (error_ok_) return Outcome::error;
            runtime_error(ErrNo::record_too_long,
                          "a field beyond column 2048, " + src_.where() + ", template " + f_.text());
        }
        const std::string_view field = text(w);
        edit::InResult res;
        switch (it.kind) {
            case InItem::Int:
            case InItem::IntArray: res = edit::get_I(field, it.i[e]); break;
            case InItem::Real:
            case InItem::RealArray: res = edit::get_F(field, d.d, it.f[e]); break;
            case InItem::Chars: edit::get_A(field, it.s, it.n); break;
            case InItem::Log: res = edit::get_L(field, *it.b); break;
        }
        if (res.status != edit::Status::ok) {
            if (error_ok_) return Outcome::error;
            fail(d, w, field, res);
        }
        pos_ += w;
        return Outcome::done;
    }

private:
    // The w characters from the current column, blanks beyond the record.
    std::string_view text(int w) {
        if (pos_ + w <= r_.len) return {r_.text + pos_, static_cast<std::size_t>(w)};
        const int have = std::max(0, r_.len - pos_);
        if (have > 0) std::memcpy(padded_, r_.text + pos_, static_cast<std::size_t>(have));
        std::memset(padded_ + have, ' ', static_cast<std::size_t>(w - have));
        return {padded_, static_cast<std::size_t>(w)};
    }

    [[noreturn]] void fail(const Desc& d, int w, std::string_view field, const edit::InResult& res) const {
        std::string desc = std::string(desc_name(d)) + std::to_string(w);
        if (d.code == Desc::F || d.code == Desc::G) {
            desc += '.';
            desc += std::to_string(d.d);
        }
        const std::string cols = "columns " + std::to_string(pos_ + 1) + "-" + std::to_string(pos_ + w) + " (" +
                                 quoted_bytes(field) + ")";
        ErrNo no;
        std::string what;
        const bool blank = field.find_first_not_of(' ') == std::string_view::npos;
        if (res.status == edit::Status::overflow) {
            no = d.code == Desc::I ? ErrNo::int_overflow : ErrNo::real_overflow;
            what = d.code == Desc::I ? "integer out of the 32-bit range" : "real value out of range";
        } else if (d.code == Desc::L && blank) {
            no = ErrNo::logical_blank;
            what = "blank logical field";
        } else {
            no = ErrNo::bad_character;
            const char ch = res.offset >= 0 && res.offset < w ? field[static_cast<std::size_t>(res.offset)] : '?';
            what = "invalid character " + quoted_bytes(std::string_view(&ch, 1));
        }
        runtime_error(no, what + " in an " + desc + " field, " + cols + ", " + src_.where() + ", template " +
                              f_.text());
    }

    From& src_;
    const Format& f_;
    bool end_ok_, error_ok_;
    int pos_ = 0;
    RecordText r_;
    char padded_[2 * kMaxRecord];
};

// ---------------------------------------------------------------- the columns of a field

// Follows the template as a read of one text item would, up to the data
// descriptor that takes it: its columns and its name.
class Locator {
public:
    using ItemT = InItem;

    int pos = 0, w = 0;
    const char* desc = "A";

    Outcome begin() { return Outcome::done; }
    Outcome place(int n, const char*) {
        pos += n;
        return Outcome::done;
    }
    Outcome next_record() {
        pos = 0;
        return Outcome::done;
    }
    Outcome finish() { return Outcome::done; }
    Outcome field(const Desc& d, int width, const InItem&, int) {
        desc = desc_name(d);
        w = width;
        return Outcome::end;
    }
};

}  // namespace
}  // namespace impl

using namespace impl;

// ---------------------------------------------------------------- statements

namespace detail {

void write_items(Sink& sink, int unit, const Format& f, const Item* items, int count) {
    Writer out(sink, unit, f);
    try {
        Statement<Writer>(f, items, count).run(out);
    } catch (const TemplateError& e) {
        sink.fault(unit, Fault{Fault::bad_template, e.what()});
    }
}

Outcome read_items(Source src, const Format& f, const InItem* items, int count, bool end_continuation,
                   bool error_continuation) {
    From from{input_unit(src)};
    Reader in(from, f, end_continuation, error_continuation);
    return Statement<Reader>(f, items, count).run(in);
}

}  // namespace detail

// ---------------------------------------------------------------- file names read from a file

void refuse_control_bytes(int unit, const Format& f, std::string_view name) {
    auto bad = std::find_if(name.begin(), name.end(), control_byte);
    if (bad == name.end()) return;
    // The text was read by the template's first field: its columns follow
    // from the literals and skips before that field.
    InItem item;
    item.kind = InItem::Chars;
    item.n = static_cast<int>(name.size());
    item.s = nullptr;
    Locator at;
    at.w = item.n;
    Statement<Locator>(f, &item, 1).run(at);
    Unit* u = find_unit(unit);
    std::string where = u ? "record " + std::to_string(u->record) + " of " + file_of(*u)
                          : "line " + std::to_string(console_in.record) + " typed at the keyboard";
    runtime_error(ErrNo::bad_character, "control byte " + quoted_bytes(std::string_view(&*bad, 1)) +
                                            " in a file name, " + at.desc + std::to_string(at.w) + " field, columns " +
                                            std::to_string(at.pos + 1) + "-" + std::to_string(at.pos + at.w) + " (" +
                                            quoted_bytes(name) + "), " + where + ", template " + f.text());
}

}  // namespace rec
