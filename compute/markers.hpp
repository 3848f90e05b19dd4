// Marker values in point data, and the tests that readers apply to them.
//
// Point lists, toolpaths and side files carry no separate "end of piece"
// flag: a coordinate far outside any part stands for one. Writers use a few
// fixed values; readers test thresholds, and the thresholds differ from file
// to file (>= against >, 90000 against 99990 against 99998). Every reader
// names the test it applies here, so that the differences stand side by side
// and a change of one reader cannot silently move another.
//
//   written value                     who writes it
//   99999      SEPARATOR              toolpaths, point lists, clip output
//   100000     CURVE_END              end of every discretised curve
//   99998      CHAIN_END              end of a chain in the part database's
//                                     side files; contour separators
//
//   test                              meaning
//   x >= 90000    is_separator        toolpath and point-list separators
//   x <  90000    below_separator     a point to keep (never true for a NaN)
//   x >  90000    above_separator     a single point left alone by transforms,
//                                     the pass separators of kvxcon62's input
//   |z| >= 90000  is_z_marker         a discretised curve's marker point
//   z >  90000    is_z_marker_above   the markers the curve compaction joins
//   x >= 99988    is_piece_end        the end of a piece or group of points
//                                     in the curve operations' point files
//                                     (iso2.dat, piece.dat, essai.dat)
//   x >= 99990    is_pen_up           pen-up marker of the polygon code
//   x <  99990    below_pen_up        a point of the polygon filters
//   x >  99990    above_pen_up        pen-up marker of dansc and the centres
//   x >= 99998    is_contour_end      contour separator of clip
//   x >  99998    is_polyline_end     polyline separator of clip
//   round(x) == 99998  is_chain_end   chain end of the side files (halves
//                                     away from zero)
//   x == 99998    is_chain_end_exact  chain end where the part database's
//                                     own walks compare x itself
#pragma once

#include <cmath>

namespace cmp {

inline constexpr float SEPARATOR = 99999.0f;
inline constexpr float CURVE_END = 100000.0f;
inline constexpr float CHAIN_END = 99998.0f;
inline constexpr float SEPARATOR_THRESHOLD = 90000.0f;
inline constexpr float PEN_UP_THRESHOLD = 99990.0f;
inline constexpr float PIECE_END_THRESHOLD = 99988.0f;

constexpr bool is_separator(float x) { return x >= SEPARATOR_THRESHOLD; }
constexpr bool below_separator(float x) { return x < SEPARATOR_THRESHOLD; }
constexpr bool above_separator(float x) { return x > SEPARATOR_THRESHOLD; }
inline bool is_z_marker(float z) { return std::fabs(z) >= SEPARATOR_THRESHOLD; }
constexpr bool is_z_marker_above(float z) { return z > SEPARATOR_THRESHOLD; }
constexpr bool is_pen_up(float x) { return x >= PEN_UP_THRESHOLD; }
constexpr bool is_piece_end(float x) { return x >= PIECE_END_THRESHOLD; }
constexpr bool below_pen_up(float x) { return x < PEN_UP_THRESHOLD; }
constexpr bool above_pen_up(float x) { return x > PEN_UP_THRESHOLD; }
constexpr bool is_contour_end(float x) { return x >= CHAIN_END; }
constexpr bool is_polyline_end(float x) { return x > CHAIN_END; }
// The side files' readers compare the nearest integer of x with 99998,
// halves rounded away from zero as every rounded database field is.
inline bool is_chain_end(float x) { return std::round(x) == CHAIN_END; }
// The part database's own walks compare x itself: 99997.5 is no chain end.
constexpr bool is_chain_end_exact(float x) { return x == CHAIN_END; }

}  // namespace cmp
