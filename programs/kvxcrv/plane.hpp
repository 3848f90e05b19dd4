// Plane geometry of the re-sequencing: projections, side tests, polar
// angles, offsets of segments, subdivision, and the nearest point of a
// polyline.
//
// Coordinates are REALs (float); the distances and the projection are
// computed in double precision where the routines say so. Point lists are
// parallel arrays of x and y; positions in them are std::size_t from 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace crv {

struct Pt {
    float x = 0.0f;
    float y = 0.0f;
};

struct Pt3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Segments shorter than this have no direction for decalseg.
constexpr float MIN_SEGMENT = 0.00001f;
// Most steps subseg5 cuts a segment into (it then gives one point more).
constexpr std::int32_t SUBSEG5_MAX_STEPS = 5000;

// Foot of the perpendicular from p on segment ab, computed in double
// precision: true and the foot when it falls strictly inside the segment;
// false and foot = a otherwise (also for a segment of squared length up to
// 1e-7).
bool projs2d(Pt p, Pt a, Pt b, Pt& foot);
// (xa - xp)(yb - yp) - (ya - yp)(xb - xp): positive when p lies on the left
// of a -> b.
float prvec2d(Pt p, Pt a, Pt b);
// +1 when (a - o) x (b - o) > 0, -1 otherwise, 0 when its magnitude is below
// 1e-7.
std::int32_t sens3pt(Pt a, Pt b, Pt o);
// Polar angle of a - o in (0, 2 pi] with pi taken as 3.14159: the direction
// of +x gives 2 pi; 0 when a and o coincide (within 1e-7).
float angpol(Pt a, Pt o);
// Acute angle between the lines ab and de; 99 when either is degenerate.
float angvec(Pt a, Pt b, Pt d, Pt e);
// The same angle, the lengths taken with dist2d.
float angvec2(Pt a, Pt b, Pt d, Pt e);
// Distance of two points, in double precision.
double dist2d(Pt a, Pt b);
// (a + t b) / (1 + t), per coordinate.
Pt ptratio(Pt a, Pt b, float t);
// Segment ab moved square to itself by d: side +1 to its left, -1 to its
// right (for a positive d). Both ends cmp::NO_ANSWER when ab is shorter than
// MIN_SEGMENT.
void decalseg(std::int32_t side, Pt a, Pt b, float d, Pt& a2, Pt& b2);
// True when decalseg gives a direction for ab (the same length test).
bool has_direction(Pt a, Pt b);
// Points of segment ab cut with the step (both ends included): just a and b
// for a step below 1e-6, a length below 1e-4 or 2 steps or fewer; else n
// equal steps (n at most SUBSEG5_MAX_STEPS) and n + 1 points. out is
// replaced.
void subseg5(Pt3 a, Pt3 b, float step, std::vector<Pt3>& out);

// Nearest point q of the polyline of points ia to ib (x, y) to p: its
// distance d (the squared distance when that is 1000000 or more), and the
// position i of the segment or vertex where it lies. Segments with an end
// whose x is above 90000 are passed over; the last point is a vertex
// candidate. Of candidates within 0.00001 (squared) of the least, the later
// wins. No candidate nearer than the start value: q = p, i = ia.
void dispoly(const float* x, const float* y, std::size_t ia, std::size_t ib, Pt p, float& d, std::size_t& i, Pt& q);

}  // namespace crv
