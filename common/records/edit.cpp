// Editing of one field. Output of reals works in two steps: the exact binary
// value is taken to 18 significant decimal digits (rounded to nearest), then
// that digit string is rounded to the digits the descriptor shows, where a
// dropped part of exactly one half is dropped without raising the last kept
// digit. Everything here is a pure function of its arguments.
#include "common/records/edit.h"

#include <algorithm>
#include <bit>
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
        emit_fixed(neg, "", 0, w, d, out);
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

void put_F_plain(float v, int w, int d, char* out) {
    if (put_special(v, w, out)) return;
    fixed_from(digits18(v), std::signbit(v), w, d, out);
}

void put_G_plain(float v, int w, int d, char* out) {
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

void list_real_plain(float v, char* out) {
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

// ------------------------------------------------- output, the integer path
//
// For most values the rounded digits can be had without the decimal string:
// with |v| = m * 2^q exactly, N = |v| * 10^p is a quotient of integers, and
// its remainder tells how N rounds. The 18-digit step matters only when the
// dropped part lies a hair above one half, so close that the 18 digits make
// it an exact half (then it is dropped); that band is detected and left to
// the plain path, as is every value out of the integer ranges below.

namespace {

using u128 = unsigned __int128;

constexpr std::uint64_t kPow10[20] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull,
};
constexpr std::uint64_t kMaxN = kPow10[17];  // N shows at most 17 digits

// Number of decimal digits of n (0 for 0).
inline int ndigits(std::uint64_t n) {
    if (n == 0) return 0;
    int b = 64 - __builtin_clzll(n);      // bits
    int t = (b * 1233) >> 12;             // digits of 2^(b-1), or one less
    return t + (t < 20 && n >= kPow10[t] ? 1 : 0);
}

// floor(t * log2(10)) for t = 0..18: 10^t >= 2^kLog2Pow10[t].
constexpr int kLog2Pow10[19] = {0, 3, 6, 9, 13, 16, 19, 23, 26, 29, 33, 36, 39, 43, 46, 49, 53, 56, 59};

// |v| = m * 2^q for a finite non-zero float.
struct Bin {
    std::uint32_t m;
    int q;
};
inline Bin bin_of(float v) {
    std::uint32_t b = std::bit_cast<std::uint32_t>(v) & 0x7fffffffu;
    std::uint32_t e = b >> 23, f = b & 0x7fffffu;
    if (e == 0) return {f, -149};
    return {f | 0x800000u, static_cast<int>(e) - 150};
}

// N = |v| * 10^p rounded by the descriptor rule (exact half dropped). False
// when the plain path must decide: out of range, or near the half.
bool scaled_wide(Bin b, int p, std::uint64_t& n_out);

inline bool scaled(Bin b, int p, std::uint64_t& n_out) {
    if (p >= 0 && p <= 12 && b.q < 0 && b.q > -64) {
        // The common case in 64 bits: m * 10^p < 2^24 * 10^12 < 2^64.
        std::uint64_t a = b.m * kPow10[p];
        int s = -b.q;
        std::uint64_t n = a >> s;
        std::uint64_t rem = a & ((std::uint64_t{1} << s) - 1);
        std::uint64_t half = std::uint64_t{1} << (s - 1);
        // Rounding up, and the band above one half (see below), without
        // branches: which way a value rounds is not predictable.
        bool up = rem > half;
        int sh = kLog2Pow10[18 - std::min(ndigits(n), 18)];  // n of 18 digits or more is refused below
        std::uint64_t excess = 2 * (rem - half);  // meaningful when up
        std::uint64_t bound = sh <= s ? (std::uint64_t{1} << (s - sh)) : 0;
        n_out = n + up;
        return n < kMaxN && !(up && excess <= bound);
    }
    return scaled_wide(b, p, n_out);
}

// The same in 128 bits, for the other exponents and scales.
[[gnu::noinline]] bool scaled_wide(Bin b, int p, std::uint64_t& n_out) {
    u128 a, bden;  // |v| * 10^p = a / bden
    if (p >= 0) {
        if (p > 19) return false;
        a = static_cast<u128>(b.m) * kPow10[p];  // below 2^88
        if (b.q >= 0) {
            if (b.q > 39) return false;
            a <<= b.q;
            if (a >= kMaxN) return false;
            n_out = static_cast<std::uint64_t>(a);
            return true;
        }
        int s = -b.q;
        if (s >= 100) {  // a / 2^s < 2^-12: rounds to zero, far below a half
            n_out = 0;
            return true;
        }
        u128 n = a >> s;
        if (n >= kMaxN) return false;
        u128 rem = a - (n << s);
        u128 half = static_cast<u128>(1) << (s - 1);
        if (s == 0 || rem <= half) {
            n_out = static_cast<std::uint64_t>(n);
            return true;
        }
        // Above one half by (2rem - 2^s) / 2^(s+1) units. With L digits in
        // N the 18th digit is 10^(L-18) units, so the plain path is needed
        // when 2rem - 2^s <= 2^s / 10^(18-L); 2^s >> floor((18-L)*log2 10)
        // bounds that from above.
        int t = 18 - ndigits(static_cast<std::uint64_t>(n));
        int sh = kLog2Pow10[t];
        u128 excess = 2 * rem - (half << 1);
        u128 bound = sh <= s ? (static_cast<u128>(1) << (s - sh)) : 0;
        if (excess <= bound) return false;
        n_out = static_cast<std::uint64_t>(n) + 1;
        return true;
    }
    int r = -p;
    if (r > 19) return false;
    if (b.q >= 0) {
        if (b.q > 100) return false;
        a = static_cast<u128>(b.m) << b.q;
        bden = kPow10[r];
    } else {
        int s = -b.q;
        if (s > 60) return false;
        a = b.m;
        bden = static_cast<u128>(kPow10[r]) << s;
    }
    u128 n = a / bden;
    if (n >= kMaxN) return false;
    u128 rem = a - n * bden;
    u128 twice = 2 * rem;
    if (twice <= bden) {
        n_out = static_cast<std::uint64_t>(n);
        return true;
    }
    int t = 18 - ndigits(static_cast<std::uint64_t>(n));
    if ((bden >> 64) != 0) return false;
    // (2rem - bden) * 10^t <= bden means the plain path; both fit 128 bits.
    if ((twice - bden) * kPow10[t] <= bden) return false;
    n_out = static_cast<std::uint64_t>(n) + 1;
    return true;
}

// Double values of 10^j, j = -46..40, each the nearest double. No float lies
// between a power of ten and its nearest double, so comparing |v| with these
// gives the decimal exponent of the exact value.
struct Pow10Table {
    double t[87];
    Pow10Table() {
        for (int j = -46; j <= 40; ++j) {
            char buf[8];
            buf[0] = '1';
            buf[1] = 'e';
            auto r = std::to_chars(buf + 2, buf + sizeof buf, j);
            std::from_chars(buf, r.ptr, t[j + 46]);
        }
    }
    double operator[](int j) const { return t[j + 46]; }
};
const Pow10Table kPow10d;

// k of a finite non-zero float: 10^(k-1) <= |v| < 10^k.
inline int decimal_k(float v, Bin b) {
    double a = std::fabs(static_cast<double>(v));
    int e2 = b.q + (32 - __builtin_clz(b.m)) - 1;  // 2^e2 <= |v| < 2^(e2+1)
    int j = (e2 * 78913) >> 18;                    // floor(e2 * log10 2)
    j += static_cast<int>(a >= kPow10d[j + 1]);  // branch-free: often unpredictable
    return j + 1;
}

// Two digits at a time, "00" to "99".
constexpr char kPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the last `count` decimal digits of n ending just before p (zeros
// when n has fewer); returns the new start. Instantiated for 32 bits too,
// whose divisions by constants are cheaper.
template <class U>
inline char* put_digits(char* p, U n, int count) {
    while (count >= 2) {
        U q = n / 100;
        p -= 2;
        std::memcpy(p, kPairs + 2 * (n - q * 100), 2);
        n = q;
        count -= 2;
    }
    if (count) *--p = static_cast<char>('0' + n % 10);
    return p;
}

// The decimals and the point of a fixed-point field, right to left; returns
// what is left of n, the integer part.
template <class U>
inline U put_fraction(char*& p, U n, int d) {
    for (int c = d; c >= 2; c -= 2) {
        U q = n / 100;
        p -= 2;
        std::memcpy(p, kPairs + 2 * (n - q * 100), 2);
        n = q;
    }
    if (d & 1) {
        U q = n / 10;
        *--p = static_cast<char>('0' + (n - q * 10));
        n = q;
    }
    *--p = '.';
    return n;
}

// Fixed-point field of N * 10^-d, written right to left: the d decimals
// first, what is left of N is then the integer part.
void emit_fixed_n(bool neg, std::uint64_t n, int w, int d, char* out) {
    if (d + 1 > w) {
        fill(out, w, '*');
        return;
    }
    char* p = out + w;
    std::uint64_t ip;
    if (n <= 0xffffffffu)
        ip = put_fraction(p, static_cast<std::uint32_t>(n), d);
    else
        ip = put_fraction(p, n, d);
    int m = ndigits(ip);
    bool minus = neg && n != 0;
    int len = m + 1 + d + (minus ? 1 : 0);
    if (len > w) {
        fill(out, w, '*');
        return;
    }
    if (ip <= 0xffffffffu)
        p = put_digits(p, static_cast<std::uint32_t>(ip), m);
    else
        p = put_digits(p, ip, m);
    if (m == 0 && len < w) *--p = '0';
    if (minus) *--p = '-';
    while (p > out) *--p = ' ';  // a few blanks: cheaper than a call
}

// Exponent form [-][0].ddddE+xx of 0.N * 10^e with N of exactly d digits.
void emit_exp_n(bool neg, std::uint64_t n, int d, int e, int w, char* out) {
    bool minus = neg && n != 0;
    int len = (minus ? 1 : 0) + 1 + d + 4;
    if (len > w) {
        fill(out, w, '*');
        return;
    }
    char* p = out + w;
    int a = e < 0 ? -e : e;
    *--p = static_cast<char>('0' + a % 10);
    *--p = static_cast<char>('0' + a / 10 % 10);
    *--p = e < 0 ? '-' : '+';
    *--p = 'E';
    p = put_digits(p, n, d);
    *--p = '.';
    if (len < w) *--p = '0';
    if (minus) *--p = '-';
    std::memset(out, ' ', static_cast<std::size_t>(p - out));
}

inline bool special_or_zero(float v) { return (std::bit_cast<std::uint32_t>(v) & 0x7fffffffu) == 0 || !std::isfinite(v); }

}  // namespace

void put_F(float v, int w, int d, char* out) {
    std::uint64_t n;
    if (!special_or_zero(v) && d <= 17 && scaled(bin_of(v), d, n)) {
        emit_fixed_n(std::signbit(v), n, w, d, out);
        return;
    }
    put_F_plain(v, w, d, out);
}

void put_G(float v, int w, int d, char* out) {
    if (!special_or_zero(v) && d >= 1 && d <= 17 && w > 4) {
        Bin b = bin_of(v);
        int k = decimal_k(v, b);
        bool neg = std::signbit(v);
        std::uint64_t n;
        if (k >= 0 && k <= d) {
            if (scaled(b, d - k, n)) {
                emit_fixed_n(neg, n, w - 4, d - k, out);
                std::memset(out + (w - 4), ' ', 4);
                return;
            }
        } else if (scaled(b, d - k, n)) {
            if (n == kPow10[d]) {  // 0.999.. rounded up to 1.000..
                n = kPow10[d - 1];
                ++k;
            }
            emit_exp_n(neg, n, d, k, w, out);
            return;
        }
    }
    put_G_plain(v, w, d, out);
}

void list_real(float v, char* out) {
    constexpr int w = kListRealWidth;
    if (!special_or_zero(v)) {
        Bin b = bin_of(v);
        int k = decimal_k(v, b);
        bool neg = std::signbit(v);
        std::uint64_t n;
        if (k >= 0 && k <= 6) {
            if (scaled(b, 8, n)) {
                emit_fixed_n(neg, n, w, 8, out);
                return;
            }
        } else if (scaled(b, 9 - k, n)) {
            if (n == kPow10[9]) {
                n = kPow10[8];
                ++k;
            }
            // d.ddddddddE+xx: the exponent of the first digit is k-1.
            char* p = out + w;
            int e = k - 1;
            int a = e < 0 ? -e : e;
            *--p = static_cast<char>('0' + a % 10);
            *--p = static_cast<char>('0' + a / 10 % 10);
            *--p = e < 0 ? '-' : '+';
            *--p = 'E';
            p = put_digits(p, n % kPow10[8], 8);
            *--p = '.';
            *--p = static_cast<char>('0' + n / kPow10[8]);
            if (neg) *--p = '-';
            std::memset(out, ' ', static_cast<std::size_t>(p - out));
            return;
        }
    }
    list_real_plain(v, out);
}

// ---------------------------------------------------------------- input

namespace {
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// A field of blanks reads as zero; otherwise every sign and exponent letter
// needs the digits the grammar puts after it: a lone sign is an error at the
// sign (I and F alike), as are an exponent letter or sign with no digit
// after it and a mantissa with no digit ("." or "E5").
InResult get_I(std::string_view field, std::int32_t& v) {
    std::int64_t a = 0;
    bool neg = false;
    int sign_at = -1;    // where the sign stands
    bool digit = false;  // a digit has been read
    const int n = static_cast<int>(field.size());
    for (int i = 0; i < n; ++i) {
        char c = field[i];
        if (c == ' ') continue;
        if ((c == '+' || c == '-') && sign_at < 0 && !digit) {
            neg = c == '-';
            sign_at = i;
            continue;
        }
        if (!is_digit(c)) return {Status::invalid, i};
        digit = true;
        a = a * 10 + (c - '0');
        if (a > 2147483648LL) return {Status::overflow, -1};
    }
    if (sign_at >= 0 && !digit) return {Status::invalid, sign_at};
    if (!neg && a > 2147483647LL) return {Status::overflow, -1};
    v = static_cast<std::int32_t>(neg ? -a : a);
    return {};
}

// Digits past the 18th significant one are not used (they still count for
// the magnitude before the point). The decimal value is rounded once, to the
// nearest float: a value beyond the float range is an overflow, one below
// half the smallest denormal reads as zero of its sign, denormals are kept.
// A sign may open the exponent only after a mantissa digit ("-+5" is an
// error), an exponent letter too ("E5" is an error), and the exponent needs
// a digit ("1.5E" and "1-" are errors at the letter or sign left alone).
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
    bool exp_digit = false;
    int first = -1;    // the first character that is not a blank
    int exp_at = -1;   // the last exponent letter or sign
    long exp = 0;
    const int n = static_cast<int>(field.size());
    for (int i = 0; i < n; ++i) {
        char c = field[i];
        if (c == ' ') continue;
        if (first < 0) first = i;
        if (part == Exp) {
            if ((c == '+' || c == '-') && exp_sign_ok) {
                exp_neg = c == '-';
                exp_sign_ok = false;
                exp_at = i;
                continue;
            }
            if (!is_digit(c)) return {Status::invalid, i};
            exp_sign_ok = false;
            exp_digit = true;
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
            exp_at = i;
            continue;
        }
        if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
            if (!mant_digit) return {Status::invalid, i};
            part = Exp;
            exp_sign_ok = true;
            exp_at = i;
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
    if (first >= 0 && !mant_digit) return {Status::invalid, first};
    if (part == Exp && !exp_digit) return {Status::invalid, exp_at};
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
    float f = 0.0f;
    if (ns <= 7 && e10 >= -10 && e10 <= 10) {
        // Seven digits and 10^|e10| are exact floats, so one multiplication
        // or division gives the correctly rounded value, as from_chars would.
        static constexpr float kPow10f[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                              1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
        std::int32_t si = 0;
        for (int i = 0; i < ns; ++i) si = si * 10 + (sig[i] - '0');
        float fs = static_cast<float>(si);
        f = e10 < 0 ? fs / kPow10f[-e10] : fs * kPow10f[e10];
        v = neg ? -f : f;
        return {};
    }
    char* p = sig + ns;
    *p++ = 'e';
    auto r = std::to_chars(p, sig + sizeof sig, e10);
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
