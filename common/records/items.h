// The items of a statement: the values a write statement or list output
// takes, and the references a read statement fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/records/text.h"

namespace rec {

// ---- Items ----
// The kinds of item, the same for writing (values) and reading (references).
struct ItemKind {
    enum Kind : std::uint8_t { Int, Real, Chars, Log, IntArray, RealArray };
    static constexpr bool array(Kind k) { return k == IntArray || k == RealArray; }
};

struct Item : ItemKind {
    Kind kind;
    int n = 0;  // Chars: length; arrays: element count
    union {
        std::int32_t i;
        float f;
        bool b;
        const char* s;
        const std::int32_t* ia;
        const float* fa;
    };
    Item() : kind(Int), i(0) {}
};

struct InItem : ItemKind {
    Kind kind;
    int n = 0;
    union {
        std::int32_t* i;
        float* f;
        bool* b;
        char* s;
    };
};

// Items made from values and references, for statements whose item list is
// built at run time (write_list, read_list, read_text_list).
inline Item out_item(std::int32_t v) { Item it; it.kind = Item::Int; it.i = v; return it; }
inline Item out_item(float v) { Item it; it.kind = Item::Real; it.f = v; return it; }
inline Item out_item(bool v) { Item it; it.kind = Item::Log; it.b = v; return it; }
inline Item out_item(std::string_view v) {
    Item it; it.kind = Item::Chars; it.s = v.data(); it.n = static_cast<int>(v.size()); return it;
}
template <std::size_t N>
Item out_item(const char (&v)[N]) { return out_item(std::string_view(v, N - 1)); }
template <std::size_t N>
Item out_item(const Text<N>& v) { return out_item(v.view()); }
inline Item out_item(std::span<const std::int32_t> v) {
    Item it; it.kind = Item::IntArray; it.ia = v.data(); it.n = static_cast<int>(v.size()); return it;
}
inline Item out_item(std::span<const float> v) {
    Item it; it.kind = Item::RealArray; it.fa = v.data(); it.n = static_cast<int>(v.size()); return it;
}
// Stored reals are single precision: a double item is a mistake at the call site.
Item out_item(double) = delete;

inline InItem in_item(std::int32_t& v) { InItem it; it.kind = InItem::Int; it.i = &v; return it; }
inline InItem in_item(float& v) { InItem it; it.kind = InItem::Real; it.f = &v; return it; }
inline InItem in_item(bool& v) { InItem it; it.kind = InItem::Log; it.b = &v; return it; }
template <std::size_t N>
InItem in_item(Text<N>& v) { InItem it; it.kind = InItem::Chars; it.s = v.c; it.n = N; return it; }
inline InItem in_item(std::span<std::int32_t> v) {
    InItem it; it.kind = InItem::IntArray; it.i = v.data(); it.n = static_cast<int>(v.size()); return it;
}
inline InItem in_item(std::span<float> v) {
    InItem it; it.kind = InItem::RealArray; it.f = v.data(); it.n = static_cast<int>(v.size()); return it;
}

}  // namespace rec
