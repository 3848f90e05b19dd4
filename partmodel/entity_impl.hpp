// The reader state that the evaluators and the discretiser share with the
// entity reader. This module owns it; the others reach it only here.
//
//   file_curve()      the current file curve: the tables licorb fills for a
//                     polyline, Bezier, power-basis or NURBS body. A
//                     reference -T (T its type) names it.
//   entity_curve()    the discretiser's own copy of the same tables: it sets
//                     type and n of the entity it reads, then fills the
//                     tables through litype2 / litype22 / litype4 / litype5
//                     (passing entity_curve().line or .poles) and litype9c.
//   component_curve(holder, word)
//                     the copy of the file curve that a composite or
//                     surface block took when its component was read: the
//                     reference in word `word` of the block at `holder` is
//                     negative (composite: word 3k+2 of component k; ruled
//                     surface: words 7 and 8; surface of revolution: word
//                     40). Without such a copy (a block built by other code)
//                     it is the current file curve.
//   curve mode        on while the discretiser works on curves (surface
//                     argument 0); litype9 scales NURBS ranges only when off.
//   NURBS option      set once by the discretiser from ?CFG/nurbsopt.dat;
//                     when on, litype9 keeps end knots as read.
//   scale factor      set by setscl (1.0 at start); applied by the
//                     discretiser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "partmodel/entity.hpp"
#include "platform/record.hpp"

namespace pm::detail {

FileCurve& file_curve();
FileCurve& entity_curve();
const FileCurve& component_curve(std::int32_t holder, std::int32_t word);

void set_curve_mode(bool on);
bool curve_mode();
void set_nurbs_option(std::int32_t on);
std::int32_t nurbs_option();
float scale_factor();

// The record readers' shared steps (here and in the surface-data records).
// Skips records whose first character is '#' and backspaces over the first
// other one: 0, or -1 at the end of the file, 1 on an input error.
std::int32_t skip_comment_records(std::int32_t unit);
// Backspaces and re-reads the record just read as text: its first 80
// characters without trailing blanks. False when the re-read fails.
inline constexpr std::size_t RECORD_TEXT_LENGTH = 80;
bool reread_record(std::int32_t unit, std::string& text);
// One list-directed read of the items; on an error or the end of the file
// report(unit), then fatal(routine, message, n).
void read_values(std::int32_t unit, plat::rec::InItems items, std::int32_t n, std::string_view routine,
                 std::string_view message, void (*report)(std::int32_t unit));
// Outputs given one by one, read through the reader of n values (each
// keeps its value where the read leaves an item unchanged).
template <class T, class... V>
void read_each(void (*reader)(std::int32_t, std::span<T>), std::int32_t unit, V&... out) {
    T a[] = {out...};
    reader(unit, std::span<T>(a, sizeof...(V)));
    std::size_t k = 0;
    ((out = a[k++]), ...);
}
// A count for a message (sizes beyond INTEGER shown as its largest value).
std::int32_t size_of(std::size_t n);

// The polyline reduction of litype2 / litype22 over points 0 .. n-1 of the
// tables, in place: point 0 kept, then the end of every span from an anchor
// a to a candidate j whose inner points stay within tol of the chord and
// that holds at most 20 intervals, and the last point; n becomes the count
// kept. breaks (may be null) cuts a span for a further reason.
using SpanBreak = bool (*)(std::span<const float> x, std::span<const float> y, std::span<const float> z,
                           std::size_t a, std::size_t j);
void simplify_points(std::span<float> x, std::span<float> y, std::span<float> z, std::int32_t& n, float tol,
                     SpanBreak breaks);

} // namespace pm::detail
