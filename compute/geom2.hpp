// Further geometry primitives: constructions on segments and circles, the
// orientation of a closed contour, the band of a segment against an
// axis-parallel line, segment proximity, a shortest path over a point set and
// a console cursor move. Conventions of geom.hpp apply (99999 = no answer).
#pragma once

#include <cstdint>

namespace cmp {

// Capacities the output lists must have.
constexpr std::int32_t ARCPOLY_MAX = 1001;  // P1, at most 999 arc samples, P2
constexpr std::int32_t ARCTAN3D_POINTS = 11;
constexpr std::int32_t INTBANDE_MAX = 8;
constexpr std::int32_t CHEMIN_MAX = 300;

// v = |determinant| of the 3x3 matrix of rows r1, r2, r3 (n >= 3 each).
void det3(std::int32_t n, const float* r1, const float* r2, const float* r3, float& v);
// s = ((y3 - y1)(x2 - x1) - (y2 - y1)(x3 - x1)) / 2: positive when P1, P2, P3
// turn counter-clockwise.
void aire2d(float x1, float y1, float x2, float y2, float x3, float y3, float& s);
// w = (B - A) x (Q - P).
void prodvec(float ax, float ay, float az, float bx, float by, float bz, float px, float py, float pz,
             float qx, float qy, float qz, float& wx, float& wy, float& wz);
// (P1 + k P2) / (1 + k); both NO_ANSWER when |k + 1| <= 0.00001.
void divseg(float x1, float y1, float x2, float y2, float k, float& xo, float& yo);
// Point at distance d beyond P1 (mode 1) or beyond P2 (other modes) on line
// P1P2; d < 0.00001 gives that end; P1 = P2 gives NO_ANSWER.
void prolseg(float x1, float y1, float x2, float y2, float d, std::int32_t mode, float& xo, float& yo);
// Centre of the circle of radius |r| through P1 and P2: left of P1->P2 for
// r >= 0, right for r < 0; the midpoint when the points are farther apart
// than 2|r| (or coincide).
void centarc(float x1, float y1, float x2, float y2, float r, float& xo, float& yo);
// The two intersections of circles (P1, r1) and (P2, r2); all four NO_ANSWER
// when they do not meet (also for coincident centres). For r1 >= 0, A lies
// right of P1->P2 and B left of it.
void int2cerc(float x1, float y1, float r1, float x2, float y2, float r2, float& xa, float& ya,
              float& xb, float& yb);
// Segment P1P2 moved sideways by |d|: sense > 0 to its left, sense < 0 to its
// right, sense 0 right for positive d. A faces P1, B faces P2. All four
// NO_ANSWER when P1P2 is shorter than 0.00001.
void decalage(std::int32_t sense, float x1, float y1, float x2, float y2, float d, float& xa,
              float& ya, float& xb, float& yb);
// m points from P1 along the arc about (cx, cy) of radius r to P2: P1, the
// sampled arc points (chord height h), P2. h is lowered to r when larger
// (in the caller's variable). Centre on the chord line, r <= 0 or h <= 0:
// just P1 and P2. x, y hold ARCPOLY_MAX points.
void arcpoly(float& h, float cx, float cy, float r, float x1, float y1, float x2, float y2,
             std::int32_t& m, float* x, float* y);
// Shortest path from point 1 to point n over edges no longer than a threshold
// that grows from a towards b. path[n-1] = n, path[n-2] its predecessor, ...
// down to the entry holding 1 (earlier entries 0); len its length. No path:
// len 0 and path all 0. More than 300 points stop the program with " n > 300".
void chemin(float a, float b, std::int32_t n, const float* x, const float* y, const float* z,
            std::int32_t* path, float& len);
// +1 when the closed contour runs counter-clockwise, -1 when clockwise (probe
// offsets of its edges tested for inside). d <= 0 is replaced by 0.2.
void senscont(std::int32_t n, const float* x, const float* y, float& d, std::int32_t& sense);
// Writes ESC "[2A" (cursor up two lines) as one console record.
void remonte();
// 11 points of the arc tangent to P1->P2 at P1 through P3, from the end near
// P3 back to P1, and its radius. err = 1 (m = 1, point (0,0,0)) when P1 = P2,
// the points are collinear or P3 lies on the tangent. x, y, z hold 11 points.
void arctan3d(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
              float z3, std::int32_t& m, float* x, float* y, float* z, float& r, std::int32_t& err);
// Crossings of the axis-parallel segment P1P2 with the band of radius r around
// Q1Q2 (the two sides and end pieces, then the end circles on the whole
// line). A slanted P1P2 gives m = 0. x, y hold INTBANDE_MAX points.
void intbande(float r, float x1, float y1, float x2, float y2, float qx1, float qy1, float qx2,
              float qy2, std::int32_t& m, float* x, float* y);
// near = 1 when segments P1P2 and P3P4 come closer than d.
void prochseg(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float d,
              std::int32_t& near);

} // namespace cmp
