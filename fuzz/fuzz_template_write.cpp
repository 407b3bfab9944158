// Template parsing and formatted writing of random items. The input holds a
// template text and an encoded item list. A template that does not parse is
// refused with TemplateError (templates are the programs' own literals, so
// that is a program fault and the harness just moves on); a template that
// parses is interpreted with the items on the console. Single fields are also
// edited directly and read back: what a field shows must be the value it was
// given, to the field's precision.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/records/edit.h"
#include "common/records/format.h"
#include "common/records/io.h"
#include "fuzz/harness.h"

namespace {

struct Reader {
    const std::uint8_t* p;
    std::size_t n;
    bool empty() const { return n == 0; }
    std::uint8_t byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    std::uint32_t word() {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = v << 8 | byte();
        return v;
    }
};

// The number of descriptor actions in one pass through the template, each
// counted as often as the repeat counts of its enclosing groups make it act:
// a bound on the work of writing one pass (a slash written 80872 times in a
// group repeated 8728 times is 705 million records, no real template). Items
// left start another pass, but every pass takes an item, so the items bound
// the passes.
double pass_actions(const rec::Format& f) {
    double total = 0, depth = 1;
    std::vector<double> stack;
    for (const rec::Desc& d : f.list()) {
        if (d.code == rec::Desc::Open) {
            stack.push_back(depth);
            depth *= d.repeat;
        } else if (d.code == rec::Desc::Close) {
            if (!stack.empty()) { depth = stack.back(); stack.pop_back(); }
        } else {
            total += depth * d.repeat;
        }
    }
    return total;
}

std::string show(const char* p, int w) { return std::string(p, static_cast<std::size_t>(w)); }

bool filled_with(const char* p, int w, char c) {
    for (int k = 0; k < w; ++k)
        if (p[k] != c) return false;
    return true;
}

// One value through one output field and back through the input rule.
void check_field_round_trip(std::uint32_t bits, int w, int d) {
    char out[128];
    std::int32_t iv = static_cast<std::int32_t>(bits);
    rec::edit::put_I(iv, w, out);
    if (!filled_with(out, w, '*')) {
        std::int32_t back = 0;
        if (rec::edit::get_I(std::string_view(out, w), back).status != rec::edit::Status::ok || back != iv)
            fz::fail("I" + std::to_string(w) + " of " + std::to_string(iv) + " reads back otherwise", show(out, w));
    }

    float v;
    std::memcpy(&v, &bits, sizeof v);
    for (int g = 0; g < 2; ++g) {
        if (g == 1 && d == 0) break;
        if (g == 0) rec::edit::put_F(v, w, d, out);
        else rec::edit::put_G(v, w, d, out);
        const std::string name = std::string(g ? "G" : "F") + std::to_string(w) + "." + std::to_string(d);
        if (std::isnan(v)) {
            if (!filled_with(out, w, '?')) fz::fail(name + " of NaN", show(out, w));
            continue;
        }
        if (std::isinf(v)) {
            if (!filled_with(out, w, v > 0 ? '+' : '-')) fz::fail(name + " of an infinity", show(out, w));
            continue;
        }
        // Asterisks: the whole field, or for G the F(w-4) part before its
        // four blanks.
        if (filled_with(out, w, '*')) continue;
        if (g == 1 && w > 4 && filled_with(out, w - 4, '*') && filled_with(out + w - 4, 4, ' ')) continue;
        // F1.0 of a value below one half is a lone point: a field without
        // digits, which reading refuses; nothing to read back.
        if (std::string_view(out, w).find_first_of("0123456789") == std::string_view::npos) {
            if (std::string_view(out, w).find_first_not_of(" .") != std::string_view::npos || std::fabs(v) > 0.5f)
                fz::fail(name + " of " + std::to_string(v) + " has no digit", show(out, w));
            continue;
        }
        float back = 0;
        const rec::edit::Status st = rec::edit::get_F(std::string_view(out, w), d, back).status;
        // Near the largest float the digits shown may round beyond the float range.
        if (st == rec::edit::Status::overflow && std::fabs(v) > 3.0e38f) continue;
        if (st != rec::edit::Status::ok)
            fz::fail(name + " of " + std::to_string(v) + " cannot be read back", show(out, w));
        const double dv = v, db = back;
        // Half a unit of the last digit shown, plus the float rounding of the
        // read value.
        double unit;
        if (g == 0) {
            unit = std::pow(10.0, -d);
        } else {
            double mag = std::max(std::fabs(dv), std::fabs(db));
            int k = mag > 0 ? static_cast<int>(std::floor(std::log10(mag))) + 1 : 0;
            unit = std::pow(10.0, k - d);
        }
        double ulp = std::fabs(static_cast<double>(std::nextafter(back, INFINITY)) - db);
        double tol = 0.5 * unit * (1 + 1e-9) + 2 * ulp + 1e-300;
        if (std::fabs(db - dv) > tol)
            fz::fail(name + " of " + std::to_string(v) + " shows another value", show(out, w));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    (void)fz::scratch();
    Reader in{bytes, size};
    std::size_t len = in.byte() % 96;
    if (len > in.n) len = in.n;
    std::string text(reinterpret_cast<const char*>(in.p), len);
    in.p += len;
    in.n -= len;

    // Items: a kind byte, then the value.
    std::vector<std::int32_t> ints;
    std::vector<float> reals;
    std::vector<std::string> texts;
    std::vector<std::vector<std::int32_t>> int_arrays;
    std::vector<std::vector<float>> real_arrays;
    std::vector<rec::Item> items;
    std::vector<std::uint32_t> words;
    ints.reserve(32); reals.reserve(32); texts.reserve(32); int_arrays.reserve(32); real_arrays.reserve(32);
    while (!in.empty() && items.size() < 24) {
        std::uint8_t kind = in.byte() % 6;
        rec::Item it;
        switch (kind) {
            case 0: {
                std::uint32_t w = in.word();
                words.push_back(w);
                it.kind = rec::Item::Int;
                it.i = static_cast<std::int32_t>(w);
                break;
            }
            case 1: {
                std::uint32_t w = in.word();
                words.push_back(w);
                float f;
                std::memcpy(&f, &w, sizeof f);
                it.kind = rec::Item::Real;
                it.f = f;
                break;
            }
            case 2:
                it.kind = rec::Item::Log;
                it.b = in.byte() & 1;
                break;
            case 3: {
                std::size_t n = in.byte() % 48;
                std::string s;
                for (std::size_t k = 0; k < n && !in.empty(); ++k) s.push_back(static_cast<char>(in.byte()));
                texts.push_back(s);
                it.kind = rec::Item::Chars;
                it.s = texts.back().data();
                it.n = static_cast<int>(texts.back().size());
                break;
            }
            case 4: {
                std::vector<std::int32_t> a(in.byte() % 8);
                for (auto& x : a) x = static_cast<std::int32_t>(in.word());
                int_arrays.push_back(a);
                it.kind = rec::Item::IntArray;
                it.ia = int_arrays.back().data();
                it.n = static_cast<int>(a.size());
                break;
            }
            default: {
                std::vector<float> a(in.byte() % 8);
                for (auto& x : a) {
                    std::uint32_t w = in.word();
                    std::memcpy(&x, &w, sizeof x);
                }
                real_arrays.push_back(a);
                it.kind = rec::Item::RealArray;
                it.fa = real_arrays.back().data();
                it.n = static_cast<int>(a.size());
                break;
            }
        }
        items.push_back(it);
    }

    // The field editing of the values given, under widths and decimals taken
    // from the template length byte.
    {
        int w = 1 + static_cast<int>(len % 60);
        int d = static_cast<int>((size * 7) % 20);
        if (d >= w) d = w - 1;
        for (std::uint32_t wd : words) check_field_round_trip(wd, w, d);
    }

    std::string console, error;
    rec::capture_console(&console);
    rec::capture_error(&error);
    try {
        rec::Format f(text);
        if (pass_actions(f) <= 20000) {
            rec::write_list(rec::kConsoleOut, f, items);
        }
    } catch (const rec::TemplateError&) {
        // Not a template of the notation, or items the template cannot take.
    } catch (const rec::Stop& s) {
        // Only a record longer than a record may be can stop a write.
        if (s.line.find("RUN-TIME ERROR 203") == std::string::npos) fz::fail("write stopped", s.line);
    }
    rec::reset();
    rec::capture_console(nullptr);
    rec::capture_error(nullptr);
    return 0;
}
