// Clipping of 2D polylines by closed contours: the parts of the polylines
// that lie inside (or outside) the contours, as a list of polylines.
//
// Point lists are x, y pairs of REALs one after another (2 * n values for n
// points).
//
// Contour list: the contours one after another, each followed by a separator
// point whose x is 99998 or more (cmp::is_contour_end). A separator as the
// very first point is ignored, and points after the last separator are not a
// contour. A contour's edges join consecutive points; it is closed only when
// its last point repeats its first.
//
// Polyline list: polylines separated by a point whose x is greater than
// 99998 (cmp::is_polyline_end); a separator as the very first point is
// ignored, two separators in a row enclose no polyline, and the list may end
// without one.
//
// Output list: for each polyline, its kept pieces, each preceded by the
// separator (99999, 99999) unless it continues the piece written before it
// (its first point closer than 0.01 in |dx| + |dy|, which is then not
// repeated), and one more separator after the polyline's pieces. A polyline
// with nothing kept writes nothing. The pieces of one polyline are written
// from the first one (second or later) that does not continue the piece
// before it, round to the one before it, so that a closed polyline cut into
// pieces does not come out split at its own start point.
//
// Pieces shorter than 0.05 are dropped, and so is a piece whose test point
// is ambiguous (an odd scan) when none of its steps exceeds 0.1 in
// |dx| + |dy| to retest across. A polyline passing exactly through a contour
// vertex is cut there once. No input is rejected: an empty contour
// list keeps nothing inside and everything outside.
#pragma once

#include <cstdint>
#include <vector>

namespace pm {

// clip's mode: keep what lies inside the contours; any other value keeps
// what lies outside.
constexpr std::int32_t CLIP_INSIDE = 0;
constexpr std::int32_t CLIP_OUTSIDE = 1;

// Clips the npol points of pol by the ncont points of cont. out is replaced
// by the nout points of the output list (2 * nout REALs). Counts below 0 are
// taken as 0. An output of more than 2^31 - 1 points is a fatal error
// ("Table out overflow").
//
// Each polyline segment is tested only against the contour edges near it
// and each scan line only against the edges that reach it.
void clip(const float* cont, std::int32_t ncont, const float* pol, std::int32_t npol,
          std::vector<float>& out, std::int32_t& nout, std::int32_t mode);

// The same result, bit for bit, from every segment tested against every
// edge of each contour whose box is near it and every scan line against
// every edge: the reference that clip is checked and measured against.
void clip_direct(const float* cont, std::int32_t ncont, const float* pol, std::int32_t npol,
                 std::vector<float>& out, std::int32_t& nout, std::int32_t mode);

} // namespace pm
