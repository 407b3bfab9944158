// Editing of one field: pure functions, one value and one descriptor in,
// characters out (and the reverse for input). No state, no I/O.
#pragma once

#include <cstdint>
#include <string_view>

namespace rec::edit {

// ---- Output. Each writes exactly w characters to out (w >= 1). ----

// Iw: digits without leading zeros, right-justified, minus sign for negative
// values, a single 0 for zero; w asterisks when it does not fit.
void put_I(std::int32_t v, int w, char* out);

// Fw.d: fixed point, d digits after the point (the point is always written).
// The exact binary value is first taken to 18 significant decimal digits
// (rounded to nearest), then rounded to the field's digits with an exact half
// dropped. Asterisks when it does not fit; infinities fill the field with '+'
// or '-', not-a-number with '?'.
void put_F(float v, int w, int d, char* out);

// Gw.d: F(w-4).(d-k) followed by four blanks when 0 <= k <= d (k = decimal
// exponent of the unrounded value, 0 for 0.1 <= |v| < 1), otherwise, and for
// zero, the exponent form [-][0].ddddE+xx.
void put_G(float v, int w, int d, char* out);

// Aw: the item (n characters) right-justified after w-n blanks when w > n,
// otherwise its first w characters.
void put_A(const char* item, int n, int w, char* out);

// Lw: w-1 blanks, then T or F.
void put_L(bool v, int w, char* out);

// List-output forms of a single item.
constexpr int kListIntWidth = 11;
constexpr int kListRealWidth = 16;
// I11.
void list_I(std::int32_t v, char* out /* 11 characters */);
// F16.8 when 0.1 <= |v| < 1000000, otherwise d.ddddddddE+xx right-justified
// in 16 columns (zero included: 0.00000000E+00). Infinities and NaN are filled
// as in put_F.
void list_real(float v, char* out /* 16 characters */);

// The same three editings by the plain path alone: every value goes through
// its 18-digit decimal string. The functions above take a faster integer path
// when it gives the same characters; tests compare the two.
void put_F_plain(float v, int w, int d, char* out);
void put_G_plain(float v, int w, int d, char* out);
void list_real_plain(float v, char* out /* 16 characters */);

// ---- Input. `field` holds exactly the field's w characters (a short record
// has already been padded with blanks). ----

enum class Status : std::uint8_t {
    ok,
    invalid,   // a character that the field type does not allow (or a blank L field)
    overflow,  // integer outside 32 bits, or a real outside the float range
};

struct InResult {
    Status status = Status::ok;
    int offset = -1;  // 0-based offset in the field of the offending character, -1 if none
};

// Iw: blanks ignored anywhere; optional sign, then at least one digit. All
// blanks read 0; a sign alone is invalid.
InResult get_I(std::string_view field, std::int32_t& v);

// Fw.d and Gw.d: blanks ignored anywhere; sign, digits, optional point and
// digits (at least one digit in all), optional exponent (E, e, D or d
// followed by an optionally signed integer, or a sign directly followed by
// digits; the exponent needs a digit). Without a point the last d digits are
// decimals. At most 18 significant digits are used. All blanks read 0.
InResult get_F(std::string_view field, int d, float& v);

// Lw: leading blanks, an optional point, then T/t or F/f; the rest ignored.
InResult get_L(std::string_view field, bool& v);

// Aw into an item of n characters: when w < n the w characters left-justified
// and the rest blanks, otherwise the rightmost n characters of the field.
void get_A(std::string_view field, char* item, int n);

}  // namespace rec::edit
