// Algorithms on whole contours and polylines of points: crossing-parity
// inside test, the point farthest inside a contour, angle between two
// directions and the two polyline reductions.
//
// A contour is n points in parallel arrays (index 0 first); edge i joins
// point i to point i + 1 and no closing edge is added, so a closed contour
// repeats its first point as its last. A point whose x exceeds 99990
// (dansc, centcont, centconts) or is 99990 or more (filtang, simpol) is a
// pen-up marker, not a vertex. Conventions of geom.hpp apply.
#pragma once

#include <cstdint>

namespace cmp {

// Capacities the output lists must have.
constexpr std::int32_t FILTANG_MAX = 9998;  // filtang keeps at most this many points
constexpr std::int32_t SIMPOL_MAX = 4999;   // simpol keeps at most this many points
constexpr std::int32_t CENTCONT_MAX = 5000; // centcont accepts at most this many points

// Crossing-parity test of P against the contour. flag 0: inside = 1 when P
// lies inside; flag non-zero: inside = 1 when P lies outside. Fewer than 3
// points: inside = 0 whatever the flag. The test abscissa is shifted by 0.001
// for every vertex within 0.001 of it, so the ray never meets a vertex.
void dansc(std::int32_t flag, float px, float py, std::int32_t& inside, std::int32_t n,
           const float* x, const float* y);

// Point (xc, yc) inside the contour farthest from it, and that distance
// (grid search on a copy simplified to at most 498 points). No inside point:
// (0, 0) and dist = -10000. More than 5000 points stop the program with
// "nn > 5000".
void centcont(std::int32_t n, const float* x, const float* y, float& xc, float& yc, float& dist);
// The same over several contours held in one list: contour j holds points
// ends[j-1] .. ends[j]-1 (ends[-1] taken as 0, counts as in a 1-based list:
// ends[j] is the number of points up to the end of contour j). A candidate
// inside an odd number of contours counts as inside.
void centconts(std::int32_t n, const float* x, const float* y, std::int32_t nc,
               const std::int32_t* ends, float& xc, float& yc, float& dist);

// Angle in radians, folded into [0, pi/2], between directions A1->A2 and
// B1->B2; NO_ANSWER (99999) when one of them has length 0.
void angdir(float xa1, float ya1, float za1, float xa2, float ya2, float za2, float xb1, float yb1,
            float zb1, float xb2, float yb2, float zb2, float& ang);

// Turning-angle filter: drops points where the polyline turns by less than
// tol (at least 0.0001); markers and their neighbours are always kept. When a
// pass would keep more than FILTANG_MAX points the tolerance is doubled and
// the filter restarts; once doubling can change nothing more, the last pass
// is returned cut at FILTANG_MAX points. x2, y2, z2 hold FILTANG_MAX points.
void filtang(float tol, std::int32_t n, const float* x, const float* y, const float* z,
             std::int32_t& m, float* x2, float* y2, float* z2);

// Polyline simplification: an angle pre-filter down to fewer than 5000
// points, then (tol >= 0.01) a chord stage that keeps a point only where the
// skipped points would stand more than tol from the chord. The result ends
// with the last point the pre-filter kept. x2, y2, z2 hold SIMPOL_MAX points.
void simpol(float tol, std::int32_t n, const float* x, const float* y, const float* z,
            std::int32_t& m, float* x2, float* y2, float* z2);

} // namespace cmp
