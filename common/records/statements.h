// Statements of the record-format facility: formatted read and write under a
// template and list output on the console.
//
// A statement is one call:
//     rec::write(LUNOUT, FMT_ROW, IFREQ, FREQ[i], PER, RSQ[i], AMP[i], PHA[i], FRATIO[i]);
//     rec::read(LUNNL, FMT_I5, IVAR);                       // no continuation
//     if (rec::read_end(LUNNL, FMT_A12, FILDAT[i]) == rec::Outcome::end) break;
//     rec::list("IVAR=  ", IVAR);                           // console
//     rec::write(mem, LUNOUT, FMT_ROW, ...);                // into a sink (sink.h)
// Items are int32_t, float, bool, character items (string literals,
// rec::Text<N>, std::string_view) and spans of int32_t or float, which stand
// for their elements in order. Reading takes references: int32_t&, float&,
// bool&, Text<N>& and spans.
//
// A read or open error that the statement does not handle, and every end of
// file without an end-of-file continuation, writes the run-time error report
// and ends the run: rec::Stop is thrown and caught by rec::run_program.
#pragma once

#include <span>
#include <string_view>

#include "common/records/format.h"
#include "common/records/items.h"
#include "common/records/sink.h"
#include "common/records/stop.h"
#include "common/records/units.h"

namespace rec {

// ---- Statements (statement.cpp, list.cpp) ----
// A write statement or list output goes to a sink (sink.h): given one, its
// records go there; without one, to the units at once.
namespace detail {
void write_items(Sink& sink, int unit, const Format& f, const Item* items, int count);
Outcome read_items(Source src, const Format& f, const InItem* items, int count, bool end_continuation,
                   bool error_continuation);
void list_items(Sink& sink, const Item* items, int count);
}  // namespace detail

// What may be an item of a write statement or of list output.
template <class T>
concept OutValue = requires(const T& v) { out_item(v); };

// Statements whose items are a list built at run time.
inline void write_list(int unit, const Format& f, std::span<const Item> items) {
    detail::write_items(units(), unit, f, items.data(), static_cast<int>(items.size()));
}
// With an end-of-file continuation when `end_ok` (Outcome::end at the end of
// the file); any other fault ends the run with the run-time report.
inline Outcome read_list(Source src, const Format& f, std::span<const InItem> items, bool end_ok) {
    return detail::read_items(src, f, items.data(), static_cast<int>(items.size()), end_ok, false);
}

// Writes the items under `f` as records for `unit` into `sink`.
template <OutValue... Ts>
void write(Sink& sink, int unit, const Format& f, const Ts&... items) {
    const Item arr[sizeof...(Ts) + 1] = {out_item(items)...};
    detail::write_items(sink, unit, f, arr, static_cast<int>(sizeof...(Ts)));
}

template <OutValue... Ts>
void write(int unit, const Format& f, const Ts&... items) {
    const Item arr[sizeof...(Ts) + 1] = {out_item(items)...};
    detail::write_items(units(), unit, f, arr, static_cast<int>(sizeof...(Ts)));
}

// Formatted read with no continuation: an end of file or an error ends the run.
template <class... Ts>
void read(Source src, const Format& f, Ts&&... items) {
    const InItem arr[sizeof...(Ts) + 1] = {in_item(items)...};
    detail::read_items(src, f, arr, static_cast<int>(sizeof...(Ts)), false, false);
}

// Formatted read with an end-of-file continuation: returns Outcome::end when
// no record is left; an error still ends the run.
template <class... Ts>
Outcome read_end(Source src, const Format& f, Ts&&... items) {
    const InItem arr[sizeof...(Ts) + 1] = {in_item(items)...};
    return detail::read_items(src, f, arr, static_cast<int>(sizeof...(Ts)), true, false);
}

// Formatted read with both continuations.
template <class... Ts>
Outcome read_end_err(Source src, const Format& f, Ts&&... items) {
    const InItem arr[sizeof...(Ts) + 1] = {in_item(items)...};
    return detail::read_items(src, f, arr, static_cast<int>(sizeof...(Ts)), true, true);
}

// List output of the items as one console record, into `sink`.
template <OutValue... Ts>
void list(Sink& sink, const Ts&... items) {
    const Item arr[sizeof...(Ts) + 1] = {out_item(items)...};
    detail::list_items(sink, arr, static_cast<int>(sizeof...(Ts)));
}

template <OutValue... Ts>
void list(const Ts&... items) {
    const Item arr[sizeof...(Ts) + 1] = {out_item(items)...};
    detail::list_items(units(), arr, static_cast<int>(sizeof...(Ts)));
}

// ---- File names read from a file ----
// Ends the run with report 301 when `name`, just read from `unit` by the first
// field of `f`, holds a control byte; the report names the byte, the field's
// columns and text, the record and the file.
void refuse_control_bytes(int unit, const Format& f, std::string_view name);

}  // namespace rec
