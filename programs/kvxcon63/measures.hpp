// The measures of the chaining: distances between points, the distance of a
// point to a segment and the cosine of a turn, all in 3D and in REALs.
#pragma once

#include "compute/geom.hpp"

namespace con63 {

// What distseg gives when the foot of the perpendicular falls outside the
// segment: the geometry routines' "no answer".
constexpr float OFF_SEGMENT = cmp::NO_ANSWER;

// The distance of (x1, y1, z1) and (x2, y2, z2).
float distance(float x1, float y1, float z1, float x2, float y2, float z2);

// The distance from p to the segment ab (each x, y, z), measured to the
// foot of the perpendicular; the distance to a when a and b coincide;
// OFF_SEGMENT when the foot lies before a or beyond b.
float distseg(const float* p, const float* a, const float* b);

// The cosine of the turn at p2 between the legs p1 -> p2 and p2 -> p3:
// ((p3 - p2) . (p2 - p1)) / (|p2 - p1| |p3 - p2|); 0 when either leg is
// shorter than 0.01.
void cosvir(const float* p1, const float* p2, const float* p3, float& cos);

}  // namespace con63
