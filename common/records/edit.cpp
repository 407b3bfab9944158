// Editing of one field. Output of reals works in two steps: the exact binary
// value is taken to 18 significant decimal digits (rounded to nearest), then
// that digit string is rounded to the digits the descriptor shows, where a
// dropped part of exactly one half is dropped without raising the last kept
// digit. Everything here is a pure function of its arguments.
#include "common/records/edit.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace rec::edit {
namespace {

constexpr int kSig = 18;  // significant digits of the first conversion

void fill(char* out, int w, char c) { std::memset(out, c, static_cast<std::size_t>(w)); }

// Infinities and NaN fill the whole field; true when v was one of them.
bool put_special(float v, int w, char* out) {
    if (std::isnan(v)) {
        fill(out, w, '?');
        return true;
    }
    if (std::isinf(v)) {
        fill(out, w, v > 0 ? '+' : '-');
        return true;
    }
    return false;
}

// The 18 significant digits of |v|: |v| = 0.D[0]D[1]...D[17] * 10^k.
// For zero all digits are '0' and k is 0.
struct Digits18 {
    char d[kSig];
    int k;
    bool zero;
};

Digits18 digits18(float v) {
    Digits18 r;
    double a = std::fabs(static_cast<double>(v));
    if (a == 0.0) {
        std::memset(r.d, '0', kSig);
        r.k = 0;
        r.zero = true;
        return r;
    }
    char buf[40];
    // "d.ddddddddddddddddde+XX": one digit, the point, 17 digits, exponent.
    auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, kSig - 1);
    r.d[0] = buf[0];
    std::memcpy(r.d + 1, buf + 2, kSig - 1);
    int e = 0;
    const char* p = buf + kSig + 2;  // after 'e'
    bool neg = *p == '-';
    for (++p; p < res.ptr; ++p) e = e * 10 + (*p - '0');
    r.k = (neg ? -e : e) + 1;
    r.zero = false;
    return r;
}

// Rounds the digit string to its first n digits (n may be 0 or negative, or
// beyond 18, where the missing digits are zeros). Writes the kept digits to
// out (exactly max(n,0) digits, or n+1 when a carry adds a leading digit) and
// returns how many were written; k is raised by one on such a carry.
// A dropped part of exactly one half is dropped.
int round_digits(const Digits18& g, int n, char* out, int& k) {
    if (n <= 0) {
        // Everything is dropped. Only a first dropped digit that starts more
        // than one half (n == 0) rounds up, to a single 1 one place higher.
        if (n == 0 && !g.zero) {
            bool up = g.d[0] > '5';
            if (g.d[0] == '5')
                for (int i = 1; i < kSig && !up; ++i) up = g.d[i] != '0';
            if (up) {
                out[0] = '1';
                k += 1;
                return 1;
            }
        }
        return 0;
    }
    int keep = n < kSig ? n : kSig;
    std::memcpy(out, g.d, static_cast<std::size_t>(keep));
    if (n > kSig) std::memset(out + kSig, '0', static_cast<std::size_t>(n - kSig));
    if (n >= kSig) return n;
    bool up = g.d[n] > '5';
    if (g.d[n] == '5')
        for (int i = n + 1; i < kSig && !up; ++i) up = g.d[i] != '0';
    if (!up) return n;
    int i = n - 1;
    while (i >= 0 && out[i] == '9') out[i--] = '0';
    if (i >= 0) {
        ++out[i];
        return n;
    }
    // All nines: 99.9 becomes 100.0, one more leading digit.
    std::memmove(out + 1, out, static_cast<std::size_t>(n));
    out[0] = '1';
    k += 1;
    return n + 1;
}

// Writes a fixed-point field from the rounded digits: `dig` (nd characters,
// no leading zeros, empty for zero) is the integer N with value N * 10^-d.
void emit_fixed(bool neg, const char* dig, int nd, int w, int d, char* out) {
    int m = nd > d ? nd - d : 0;  // digits before the point
    bool minus = neg && nd > 0;   // nd > 0 means a non-zero digit is shown
    int len = m + 1 + d + (minus ? 1 : 0);
    if (len > w) {
        fill(out, w, '*');
        return;
    }
    bool lead0 = m == 0 && len < w;
    int pad = w - len - (lead0 ? 1 : 0);
    char* p = out;
    std::memset(p, ' ', static_cast<std::size_t>(pad));
    p += pad;
    if (minus) *p++ = '-';
    if (lead0) *p++ = '0';
    std::memcpy(p, dig, static_cast<std::size_t>(m));
    p += m;
    *p++ = '.';
    // Fraction: the last d digits of N, zero-padded on the left.
    int fz = d - (nd - m);  // leading zeros of the fraction
    std::memset(p, '0', static_cast<std::size_t>(fz));
    p += fz;
    std::memcpy(p, dig + m, static_cast<std::size_t>(nd - m));
}

// Writes the exponent form [-][0].ddddE+xx: `dig` holds exactly d digits
// (all '0' for zero), the value being 0.dig * 10^e.
void emit_exp(bool neg, const char* dig, int d, int e, int w, char* out) {
    bool minus = false;  // only when a shown digit is not zero
    if (neg)
        for (int i = 0; i < d; ++i)
            if (dig[i] != '0') minus = true;
    int len = (minus ? 1 : 0) + 1 + d + 4;
    if (len > w) {
        fill(out, w, '*');
        return;
    }
    bool lead0 = len < w;
    int pad = w - len - (lead0 ? 1 : 0);
    char* p = out;
    std::memset(p, ' ', static_cast<std::size_t>(pad));
    p += pad;
    if (minus) *p++ = '-';
    if (lead0) *p++ = '0';
    *p++ = '.';
    std::memcpy(p, dig, static_cast<std::size_t>(d));
    p += d;
    *p++ = 'E';
    *p++ = e < 0 ? '-' : '+';
    int a = e < 0 ? -e : e;
    *p++ = static_cast<char>('0' + a / 10 % 10);
    *p++ = static_cast<char>('0' + a % 10);
}

// The rounded digits of a fixed-point field, then the field.
void fixed_from(const Digits18& g, bool neg, int w, int d, char* out) {
    int n = g.k + d;  // significant digits kept
    if (g.zero || n < 0) {
        emit_fixed(neg, nullptr, 0, w, d, out);
        return;
    }
    if (n >= w) {  // the digits and the point cannot fit, carry or not
        fill(out, w, '*');
        return;
    }
    char buf[1100];
    int k = g.k;
    int nd = round_digits(g, n, buf, k);
    emit_fixed(neg, buf, nd, w, d, out);
}

// Exponent form with d significant digits.
void exp_from(const Digits18& g, bool neg, int w, int d, char* out) {
    if (d < 0 || d > 1000) {
        fill(out, w, '*');
        return;
    }
    char buf[1100];
    int e = 0;
    if (g.zero) {
        std::memset(buf, '0', static_cast<std::size_t>(d));
    } else {
        e = g.k;
        // A carry gives d+1 digits "100..0" and raises e; the first d stand.
        round_digits(g, d, buf, e);
    }
    emit_exp(neg, buf, d, e, w, out);
}

}  // namespace

// ---------------------------------------------------------------- output

void put_I(std::int32_t v, int w, char* out) {
    char buf[12];
    std::int64_t a = v < 0 ? -static_cast<std::int64_t>(v) : v;
    char* end = buf + sizeof buf;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + a % 10);
        a /= 10;
    } while (a != 0);
    if (v < 0) *--p = '-';
    int len = static_cast<int>(end - p);
    if (len > w) {
        fill(out, w, '*');
        return;
    }
    std::memset(out, ' ', static_cast<std::size_t>(w - len));
    std::memcpy(out + (w - len), p, static_cast<std::size_t>(len));
}

void put_F(float v, int w, int d, char* out) {
    if (put_special(v, w, out)) return;
    fixed_from(digits18(v), std::signbit(v), w, d, out);
}

void put_G(float v, int w, int d, char* out) {
    if (put_special(v, w, out)) return;
    Digits18 g = digits18(v);
    bool neg = std::signbit(v);
    if (g.zero || g.k < 0 || g.k > d) {
        exp_from(g, neg, w, d, out);
        return;
    }
    if (w <= 4) {
        fill(out, w, '*');
        return;
    }
    fixed_from(g, neg, w - 4, d - g.k, out);
    std::memset(out + (w - 4), ' ', 4);
}

void put_A(const char* item, int n, int w, char* out) {
    if (w > n) {
        std::memset(out, ' ', static_cast<std::size_t>(w - n));
        std::memcpy(out + (w - n), item, static_cast<std::size_t>(n));
    } else {
        std::memcpy(out, item, static_cast<std::size_t>(w));
    }
}

void put_L(bool v, int w, char* out) {
    std::memset(out, ' ', static_cast<std::size_t>(w - 1));
    out[w - 1] = v ? 'T' : 'F';
}

void list_I(std::int32_t v, char* out) { put_I(v, kListIntWidth, out); }

void list_real(float v, char* out) {
    constexpr int w = kListRealWidth;
    if (put_special(v, w, out)) return;
    Digits18 g = digits18(v);
    bool neg = std::signbit(v);
    if (!g.zero && g.k >= 0 && g.k <= 6) {  // 0.1 <= |v| < 1000000
        fixed_from(g, neg, w, 8, out);
        return;
    }
    // d.ddddddddE+xx: nine significant digits, one before the point.
    char dig[10];
    int e = 0;
    if (g.zero) {
        std::memset(dig, '0', 9);
    } else {
        e = g.k;
        round_digits(g, 9, dig, e);
        e -= 1;
    }
    bool minus = false;
    if (neg)
        for (int i = 0; i < 9; ++i)
            if (dig[i] != '0') minus = true;
    char* p = out;
    std::memset(p, ' ', static_cast<std::size_t>(w - 14 - (minus ? 1 : 0)));
    p += w - 14 - (minus ? 1 : 0);
    if (minus) *p++ = '-';
    *p++ = dig[0];
    *p++ = '.';
    std::memcpy(p, dig + 1, 8);
    p += 8;
    *p++ = 'E';
    *p++ = e < 0 ? '-' : '+';
    int a = e < 0 ? -e : e;
    *p++ = static_cast<char>('0' + a / 10 % 10);
    *p++ = static_cast<char>('0' + a % 10);
}

// ---------------------------------------------------------------- input

namespace {
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// An empty digit sequence reads as zero wherever it stands: a field of
// blanks, a lone sign ("-" reads 0), an exponent letter or sign without
// digits after it. This keeps one rule for all numeric fields.
InResult get_I(std::string_view field, std::int32_t& v) {
    std::int64_t a = 0;
    bool neg = false;
    bool seen = false;  // a sign or a digit has been read
    const int n = static_cast<int>(field.size());
    for (int i = 0; i < n; ++i) {
        char c = field[i];
        if (c == ' ') continue;
        if ((c == '+' || c == '-') && !seen) {
            neg = c == '-';
            seen = true;
            continue;
        }
        if (!is_digit(c)) return {Status::invalid, i};
        seen = true;
        a = a * 10 + (c - '0');
        if (a > 2147483648LL) return {Status::overflow, -1};
    }
    if (!neg && a > 2147483647LL) return {Status::overflow, -1};
    v = static_cast<std::int32_t>(neg ? -a : a);
    return {};
}

InResult get_F(std::string_view field, int d, float& v) {
    // The significant digits (at most 18, leading zeros skipped) form an
    // integer S; the value is S * 10^scale * 10^exponent.
    char sig[kSig + 1 + 24];
    int ns = 0;
    int scale = 0;
    bool neg = false;
    bool point = false;
    bool mant_digit = false;
    enum { Start, Mant, Exp } part = Start;
    bool exp_neg = false;
    bool exp_sign_ok = false;  // an exponent sign may come now
    long exp = 0;
    const int n = static_cast<int>(field.size());
    for (int i = 0; i < n; ++i) {
        char c = field[i];
        if (c == ' ') continue;
        if (part == Exp) {
            if ((c == '+' || c == '-') && exp_sign_ok) {
                exp_neg = c == '-';
                exp_sign_ok = false;
                continue;
            }
            if (!is_digit(c)) return {Status::invalid, i};
            exp_sign_ok = false;
            if (exp < 100000) exp = exp * 10 + (c - '0');  // far beyond any float
            continue;
        }
        if (c == '+' || c == '-') {
            if (part == Start) {
                neg = c == '-';
                part = Mant;
                continue;
            }
            // A sign after the mantissa digits starts the exponent: 1.5-3 is
            // 1.5E-3. Two signs with no digit between them are an error.
            if (!mant_digit) return {Status::invalid, i};
            part = Exp;
            exp_neg = c == '-';
            exp_sign_ok = false;
            continue;
        }
        if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
            part = Exp;
            exp_sign_ok = true;
            continue;
        }
        if (c == '.') {
            if (point) return {Status::invalid, i};
            point = true;
            part = Mant;
            continue;
        }
        if (!is_digit(c)) return {Status::invalid, i};
        part = Mant;
        mant_digit = true;
        if (ns == 0 && c == '0') {
            if (point) --scale;  // a leading zero after the point
            continue;
        }
        if (ns < kSig) {
            sig[ns++] = c;
            if (point) --scale;
        } else if (!point) {
            ++scale;  // a digit beyond the 18th still counts for the magnitude
        }
    }
    if (!point) scale -= d;
    if (ns == 0) {
        v = neg ? -0.0f : 0.0f;
        return {};
    }
    long e10 = scale + (exp_neg ? -exp : exp);
    // Decimal exponent of the leading digit: the value lies in [10^(t-1), 10^t).
    long t = e10 + ns;
    if (t > 40) return {Status::overflow, -1};
    if (t < -50) {
        v = neg ? -0.0f : 0.0f;
        return {};
    }
    char* p = sig + ns;
    *p++ = 'e';
    auto r = std::to_chars(p, sig + sizeof sig, e10);
    float f = 0.0f;
    auto res = std::from_chars(sig, r.ptr, f);
    if (res.ec == std::errc::result_out_of_range) {
        if (t > 0) return {Status::overflow, -1};
        f = 0.0f;  // below the smallest denormal: zero of the sign
    }
    v = neg ? -f : f;
    return {};
}

InResult get_L(std::string_view field, bool& v) {
    const int n = static_cast<int>(field.size());
    int i = 0;
    while (i < n && field[i] == ' ') ++i;
    if (i == n) return {Status::invalid, -1};
    if (field[i] == '.') ++i;
    if (i == n) return {Status::invalid, -1};
    char c = field[i];
    if (c == 'T' || c == 't') {
        v = true;
        return {};
    }
    if (c == 'F' || c == 'f') {
        v = false;
        return {};
    }
    return {Status::invalid, i};
}

void get_A(std::string_view field, char* item, int n) {
    const int w = static_cast<int>(field.size());
    if (w < n) {
        std::memcpy(item, field.data(), static_cast<std::size_t>(w));
        std::memset(item + w, ' ', static_cast<std::size_t>(n - w));
    } else {
        std::memcpy(item, field.data() + (w - n), static_cast<std::size_t>(n));
    }
}

}  // namespace rec::edit
