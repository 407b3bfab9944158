// Format-driven write and read statements: the record under composition,
// the walk through the items, the fields edited into or out of a record,
// and output composed on a worker thread for later delivery.
#include <algorithm>
#include <cstring>
#include <string>

#include "common/records/edit.h"
#include "common/records/unit.h"

namespace rec {
namespace impl {

thread_local char record_buf[kMaxRecord + 8];
thread_local int record_len = 0;

char* record_buffer() { return record_buf; }
int& record_length() { return record_len; }

// Output of this thread composed for later delivery (see Deferral).
thread_local Deferred* deferred = nullptr;

// A fault met while composing deferred output; it is raised when the
// output is delivered, in its place among the records.
struct DeferredFault {
    int kind;  // Deferred::kTooLong or Deferred::kTemplate
    std::string text;
};

[[noreturn]] void record_too_long_out(int unit, const Format* f) {
    if (deferred) throw DeferredFault{Deferred::kTooLong, f ? f->text() : std::string()};
    std::string where = unit == kConsoleOut ? std::string("the console")
                        : unit == kErrorOut ? std::string("the error output")
                                            : file_of(connected(unit));
    runtime_error(ErrNo::record_too_long,
                  "a record of more than " + std::to_string(kMaxRecord) + " characters written to " + where +
                      (f ? ", template " + f->text() : std::string(", list output")));
}

void end_record(int unit, Unit* u) {
    if (deferred) {
        deferred->bytes.append(record_buf, record_len);
        deferred->records.push_back({unit, record_len});
    } else {
        send_record(unit, u, record_buf, record_len);
    }
    record_len = 0;
}

// Walks through the flattened item list.
template <class ItemT>
struct Cursor {
    const ItemT* items;
    int count;
    int k = 0;     // current item
    int elem = 0;  // element of an array item
    void skip_empty() {
        while (k < count && (items[k].kind == ItemT::IntArray || items[k].kind == ItemT::RealArray) &&
               elem >= items[k].n) {
            ++k;
            elem = 0;
        }
    }
    bool done() {
        skip_empty();
        return k >= count;
    }
};

[[noreturn]] void mismatch(const Format& f, const Desc& d, const char* kind) {
    static const char* names = "XIFGAL";
    throw TemplateError("template " + f.text() + ": descriptor " + std::string(1, names[d.code]) +
                        " cannot transfer " + kind + " item");
}

void put_field(const Format& f, const Desc& d, Cursor<Item>& c, int unit) {
    const Item& it = c.items[c.k];
    int w = d.w;
    if (d.code == Desc::A && w == 0) w = it.n;
    if (record_len + w > kMaxRecord) record_too_long_out(unit, &f);
    char* out = record_buf + record_len;
    switch (it.kind) {
        case Item::Int:
            if (d.code != Desc::I) mismatch(f, d, "an integer");
            edit::put_I(it.i, w, out);
            ++c.k;
            break;
        case Item::IntArray:
            if (d.code != Desc::I) mismatch(f, d, "an integer");
            edit::put_I(it.ia[c.elem++], w, out);
            break;
        case Item::Real:
            if (d.code == Desc::F) edit::put_F(it.f, w, d.d, out);
            else if (d.code == Desc::G) edit::put_G(it.f, w, d.d, out);
            else mismatch(f, d, "a real");
            ++c.k;
            break;
        case Item::RealArray: {
            float v = it.fa[c.elem++];
            if (d.code == Desc::F) edit::put_F(v, w, d.d, out);
            else if (d.code == Desc::G) edit::put_G(v, w, d.d, out);
            else mismatch(f, d, "a real");
            break;
        }
        case Item::Chars:
            if (d.code != Desc::A) mismatch(f, d, "a character");
            edit::put_A(it.s, it.n, w, out);
            ++c.k;
            break;
        case Item::Log:
            if (d.code != Desc::L) mismatch(f, d, "a logical");
            edit::put_L(it.b, w, out);
            ++c.k;
            break;
    }
    record_len += w;
}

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

void reset_statements() { record_len = 0; }

}  // namespace impl

using namespace impl;

// ---------------------------------------------------------------- statements

namespace detail {

void write_statement(int unit, const Format& f, const Item* items, int count);

void write_items(int unit, const Format& f, const Item* items, int count) {
    if (!deferred) {
        write_statement(unit, f, items, count);
        return;
    }
    try {
        write_statement(unit, f, items, count);
    } catch (DeferredFault& e) {
        deferred->faults.push_back({deferred->records.size(), e.kind, std::move(e.text)});
        deferred->records.push_back({unit, -1});
        record_len = 0;
    } catch (const TemplateError& e) {
        deferred->faults.push_back({deferred->records.size(), Deferred::kTemplate, e.what()});
        deferred->records.push_back({unit, -1});
        record_len = 0;
    }
}

void write_statement(int unit, const Format& f, const Item* items, int count) {
    Unit* u = deferred ? nullptr : output_unit(unit);
    Control control(f);
    Cursor<Item> c{items, count};
    record_len = 0;
    for (;;) {
        Control::Step step = control.next(!c.done());
        if (step.kind == Control::Step::end) break;
        if (step.kind == Control::Step::new_record) {
            end_record(unit, u);
            continue;
        }
        const Desc& d = *step.desc;
        switch (d.code) {
            case Desc::Lit: {
                int len = static_cast<int>(d.text.size());
                if (record_len + len > kMaxRecord) record_too_long_out(unit, &f);
                std::memcpy(record_buf + record_len, d.text.data(), len);
                record_len += len;
                break;
            }
            case Desc::X:
                if (record_len + d.w > kMaxRecord) record_too_long_out(unit, &f);
                std::memset(record_buf + record_len, ' ', d.w);
                record_len += d.w;
                break;
            case Desc::Slash: end_record(unit, u); break;
            default: put_field(f, d, c, unit); break;
        }
    }
    end_record(unit, u);
}

namespace {

// Where a read statement takes its records from: a file unit, the keyboard,
// or records already held (an internal unit).
struct Source {
    Unit* u = nullptr;                        // a file unit
    const Internal* in = nullptr;             // an internal unit
    int next = 0;                             // internal: the next record
    bool keyboard() const { return !u && !in; }

    std::string where() const {
        if (u) return "record " + std::to_string(u->record) + " of " + file_of(*u);
        if (in) return "record " + std::to_string(next) + " of " + std::string(in->name);
        return "line " + std::to_string(console_in.record) + " typed at the keyboard";
    }
    std::string end_text() const {
        if (u) return "end of " + file_of(*u) + " reached after record " + std::to_string(u->record);
        if (in) return "end of " + std::string(in->name) + " reached after record " + std::to_string(next);
        return "end of the keyboard input (standard input) reached";
    }
    Got read(std::string& why, ErrNo& no) {
        if (u) return read_file_record(*u, why, no);
        if (!in) return read_console_record(why, no);
        if (next == static_cast<int>(in->records.size())) return Got::end;
        const std::string_view r = in->records[static_cast<std::size_t>(next++)];
        if (r.size() > static_cast<std::size_t>(kMaxRecord)) {
            no = ErrNo::record_too_long;
            why = where() + " is longer than 1024 characters";
            return Got::error;
        }
        std::memcpy(in_buf, r.data(), r.size());
        set_record_length(static_cast<int>(r.size()));
        return Got::record;
    }
};

Outcome read_from(Source& src, const Format& f, const InItem* items, int count, bool end_continuation,
                  bool error_continuation) {
    auto where = [&]() -> std::string { return src.where(); };
    auto next_record = [&]() -> Outcome {
        check_interrupt();
        std::string why;
        ErrNo no = ErrNo::read_failed;
        Got g = src.read(why, no);
        if (g == Got::record) return Outcome::done;
        if (g == Got::end) {
            if (end_continuation) return Outcome::end;
            runtime_error(ErrNo::end_of_file, src.end_text() + ", template " + f.text());
        }
        if (error_continuation) return Outcome::error;
        runtime_error(no, why + ", template " + f.text());
    };

    Outcome o = next_record();
    if (o != Outcome::done) return o;

    Control control(f);
    Cursor<InItem> c{items, count};
    int pos = 0;
    for (;;) {
        Control::Step step = control.next(!c.done());
        if (step.kind == Control::Step::end) return Outcome::done;
        if (step.kind == Control::Step::new_record) {
            o = next_record();
            if (o != Outcome::done) return o;
            pos = 0;
            continue;
        }
        const Desc& d = *step.desc;
        switch (d.code) {
            case Desc::Lit: pos += static_cast<int>(d.text.size()); break;
            case Desc::X: pos += d.w; break;
            case Desc::Slash:
                o = next_record();
                if (o != Outcome::done) return o;
                pos = 0;
                break;
            default: {
                const InItem& it = c.items[c.k];
                int w = d.w;
                if (d.code == Desc::A && w == 0) w = it.n;
                if (pos + w > 2 * kMaxRecord) {
                    if (error_continuation) return Outcome::error;
                    runtime_error(ErrNo::record_too_long, "a field beyond column 2048, " + where() +
                                                              ", template " + f.text());
                }
                std::string_view field(in_buf + pos, w);
                edit::InResult res;
                switch (it.kind) {
                    case InItem::Int:
                    case InItem::IntArray: {
                        if (d.code != Desc::I)
                            throw TemplateError("template " + f.text() + ": an integer item needs I");
                        std::int32_t* dst = it.kind == InItem::Int ? it.i : it.i + c.elem;
                        res = edit::get_I(field, *dst);
                        break;
                    }
                    case InItem::Real:
                    case InItem::RealArray: {
                        if (d.code != Desc::F && d.code != Desc::G)
                            throw TemplateError("template " + f.text() + ": a real item needs F or G");
                        float* dst = it.kind == InItem::Real ? it.f : it.f + c.elem;
                        res = edit::get_F(field, d.d, *dst);
                        break;
                    }
                    case InItem::Chars:
                        if (d.code != Desc::A) throw TemplateError("template " + f.text() + ": a text item needs A");
                        edit::get_A(field, it.s, it.n);
                        break;
                    case InItem::Log:
                        if (d.code != Desc::L) throw TemplateError("template " + f.text() + ": a logical item needs L");
                        res = edit::get_L(field, *it.b);
                        break;
                }
                if (it.kind == InItem::IntArray || it.kind == InItem::RealArray) ++c.elem;
                else ++c.k;
                if (res.status != edit::Status::ok) {
                    if (error_continuation) return Outcome::error;
                    std::string desc = std::string(desc_name(d)) + std::to_string(w);
                    if (d.code == Desc::F || d.code == Desc::G) {
                        desc += '.';
                        desc += std::to_string(d.d);
                    }
                    std::string cols = "columns " + std::to_string(pos + 1) + "-" + std::to_string(pos + w) +
                                       " (" + quoted_bytes(field) + ")";
                    ErrNo no;
                    std::string what;
                    bool blank = field.find_first_not_of(' ') == std::string_view::npos;
                    if (res.status == edit::Status::overflow) {
                        no = d.code == Desc::I ? ErrNo::int_overflow : ErrNo::real_overflow;
                        what = d.code == Desc::I ? "integer out of the 32-bit range" : "real value out of range";
                    } else if (d.code == Desc::L && blank) {
                        no = ErrNo::logical_blank;
                        what = "blank logical field";
                    } else {
                        no = ErrNo::bad_character;
                        char ch = res.offset >= 0 && res.offset < w ? field[res.offset] : '?';
                        what = "invalid character " + quoted_bytes(std::string_view(&ch, 1));
                    }
                    runtime_error(no, what + " in an " + desc + " field, " + cols + ", " + where() +
                                          ", template " + f.text());
                }
                pos += w;
                break;
            }
        }
    }
}

}  // namespace

Outcome read_items(int unit, const Format& f, const InItem* items, int count, bool end_continuation,
                   bool error_continuation) {
    Source src;
    if (unit != kConsoleIn) {
        if (unit == kConsoleOut || unit == kErrorOut)
            runtime_error(ErrNo::unit_not_connected, "unit " + std::to_string(unit) + " is an output and cannot be read");
        src.u = &connected(unit);
    }
    return read_from(src, f, items, count, end_continuation, error_continuation);
}

Outcome read_internal(const Internal& in, const Format& f, const InItem* items, int count) {
    Source src;
    src.in = &in;
    return read_from(src, f, items, count, true, false);
}


}  // namespace detail

// ---------------------------------------------------------------- deferred output

Deferral::Deferral(Deferred& d) : previous_(deferred) { deferred = &d; }
Deferral::~Deferral() { deferred = previous_; }

void Deferred::clear() {
    bytes.clear();
    records.clear();
    faults.clear();
}

void deliver(const Deferred& d) {
    const char* p = d.bytes.data();
    std::size_t fault = 0;
    for (std::size_t k = 0; k < d.records.size(); ++k) {
        auto [unit, n] = d.records[k];
        if (n < 0) {
            while (fault < d.faults.size() && d.faults[fault].record != k) ++fault;
            const Deferred::Fault& fl = d.faults.at(fault);
            if (fl.kind == Deferred::kTemplate) throw TemplateError(fl.text);
            std::string where = unit == kConsoleOut ? std::string("the console")
                                : unit == kErrorOut ? std::string("the error output")
                                                    : file_of(connected(unit));
            runtime_error(ErrNo::record_too_long, "a record of more than " + std::to_string(kMaxRecord) +
                                                      " characters written to " + where +
                                                      (fl.text.empty() ? std::string(", list output")
                                                                       : ", template " + fl.text));
        }
        send_record(unit, output_unit(unit), p, n);
        p += n;
    }
}

// ---------------------------------------------------------------- file names read from a file

void refuse_control_bytes(int unit, const Format& f, std::string_view name) {
    auto bad = std::find_if(name.begin(), name.end(), control_byte);
    if (bad == name.end()) return;
    // The text was read by the template's first field: its columns follow
    // from the literals and skips before that field.
    Control control(f);
    int pos = 0, w = static_cast<int>(name.size());
    const char* desc = "A";
    for (;;) {
        Control::Step step = control.next(true);
        if (step.kind != Control::Step::perform) break;
        const Desc& d = *step.desc;
        if (d.code == Desc::Lit) pos += static_cast<int>(d.text.size());
        else if (d.code == Desc::X) pos += d.w;
        else if (d.code == Desc::Slash) pos = 0;
        else {
            desc = desc_name(d);
            if (d.w > 0) w = d.w;
            break;
        }
    }
    Unit* u = find_unit(unit);
    std::string where = u ? "record " + std::to_string(u->record) + " of " + file_of(*u)
                          : "line " + std::to_string(console_in.record) + " typed at the keyboard";
    runtime_error(ErrNo::bad_character, "control byte " + quoted_bytes(std::string_view(&*bad, 1)) +
                                            " in a file name, " + desc + std::to_string(w) + " field, columns " +
                                            std::to_string(pos + 1) + "-" + std::to_string(pos + w) + " (" +
                                            quoted_bytes(name) + "), " + where + ", template " + f.text());
}

}  // namespace rec
