// Fixed-length texts of the record facility, blank-padded on the right, and
// the bytes no file name holds.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace rec {

template <std::size_t N>
struct Text {
    char c[N];
    Text() { std::memset(c, ' ', N); }
    Text(std::string_view s) { assign(s); }  // NOLINT: implicit by design
    void assign(std::string_view s) {
        std::size_t n = s.size() < N ? s.size() : N;
        std::memcpy(c, s.data(), n);
        std::memset(c + n, ' ', N - n);
    }
    std::string_view view() const { return {c, N}; }
    // The text without its trailing blanks.
    std::string_view trimmed() const {
        std::size_t n = N;
        while (n > 0 && c[n - 1] == ' ') --n;
        return {c, n};
    }
    static constexpr std::size_t size() { return N; }
    bool operator==(const Text&) const = default;
};

// A NUL or another control byte (below 32, or 127): no file name holds one.
constexpr bool control_byte(char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    return c < 32 || c == 127;
}

}  // namespace rec
