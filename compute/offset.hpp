// Offset of a set of closed plane contours by a distance towards the
// material: counter-clockwise contours (outer boundaries) move inwards,
// clockwise ones (holes) outwards, opening corners are rounded by arcs, parts
// of the raw offset that come back closer to a contour than the distance are
// cut away and the offsets of several contours are merged where they overlap.
// Conventions of geom.hpp apply; indices below are 0-based.
//
// In the older library form (plat::older_form()) the module has no
// simplification retry (a second failure is final) and stops the program
// with a console message where the current form returns a status.
#pragma once

#include <cstdint>

namespace cmp {

constexpr std::int32_t OFFCONT_MAX = 20000;        // points per contour / output points
constexpr std::int32_t OFFCONT_PIECES = 500;       // output pieces, pieces of one contour
constexpr std::int32_t OFFCONT_RAW_MAX = 19950;    // raw offset points of one contour
constexpr std::int32_t OFFCONT_SUBPIECES = 5000;   // sub-pieces of the merge step

// Status of offcont.
constexpr std::int32_t OFFCONT_DONE = 0;
constexpr std::int32_t OFFCONT_LIMIT = 1;       // a table limit was reached
constexpr std::int32_t OFFCONT_OPEN = 2;        // a contour's ends are 0.2 or more apart
constexpr std::int32_t OFFCONT_NO_CLOSE = 3;    // one contour's offset never closes
constexpr std::int32_t OFFCONT_MERGE_FAIL = 4;  // the merge failed twice

// Offset loops of all contours of (x, y): contours one after the other, each
// ended by a marker point (x >= 99990); points after the last marker are not
// used. Output: m points, one closed loop after another, each followed by
// (99999, 99999). xo, yo hold OFFCONT_MAX points.
void offcont(float d, std::int32_t n, const float* x, const float* y, std::int32_t& m, float* xo,
             float* yo, std::int32_t& status);

// Offset loop(s) of one closed contour at distance d towards its left, with
// the crossing side test inside (sense +1), outside (sense -1) or none.
// The contour may be replaced by a simplified copy on retries (x, y, n are
// updated; they must hold OFFCONT_MAX points). Output as offcont; nothing is
// done (m unchanged) when d <= 0.
void offcont1(std::int32_t sense, float d, std::int32_t& n, float* x, float* y, std::int32_t& m,
              float* xo, float* yo, std::int32_t& status);

// near = 1 when P lies closer than d - 1.2 h to the contour, with (nx, ny) the
// contour point found; else near = 0 and (nx, ny) = (10000000, 10000000).
void prochct(float h, std::int32_t n, const float* x, const float* y, float px, float py, float d,
             std::int32_t& near, float& nx, float& ny);
// bad = 1 when the band of half-width d - 0.02 around AB meets the contour;
// ang = the smallest angle (angdir) between AB and the contour edges (100
// when none is measured).
void segval(std::int32_t& bad, float d, std::int32_t n, const float* x, const float* y, float ax,
            float ay, float bx, float by, float& ang);
// loop = 1 when one of the `look` segments before point k of the m-point list
// (wrapping round the end of the list) passes within 0.05 of point k.
void boucle(std::int32_t m, std::int32_t look, const float* xo, const float* yo, std::int32_t k,
            std::int32_t& loop);
// Merges npiece closed loops (piece j holds points ends[j-1] .. ends[j]-1 of
// xo, yo, ends[-1] taken as 0) into mo points of closed loops, each followed
// by the marker. status 0 done, 1 failed or a table is full.
void fusoff(std::int32_t m, std::int32_t npiece, const float* xo, const float* yo,
            const std::int32_t* ends, std::int32_t& mo, float* xr, float* yr, std::int32_t& status);
// Sorts the k points by increasing distance from P (insertion sort; equal
// distances keep their order).
void trdist(float px, float py, std::int32_t k, float* xc, float* yc);
// simpol of the contour with tolerance 0.2 (z = 0); xs, ys hold SIMPOL_MAX.
void simpcont(std::int32_t n, const float* x, const float* y, std::int32_t& m, float* xs, float* ys);
// Copies a point list and its count.
void copcont(std::int32_t n, const float* x, const float* y, std::int32_t& m, float* xc, float* yc);
// Midpoint of the longest step (Manhattan length) between points first ..
// last; a step within 0.01 of the longest that comes later wins.
void milieu(std::int32_t last, std::int32_t first, const float* x, const float* y, float& xm,
            float& ym);

} // namespace cmp
