// The base curve nearest to a point, and the small frame helpers it needs:
// the distance of two points, the frame whose third axis is a curve's
// direction vector, the transpose of a 3x3 matrix and a curve's points
// flattened into such a frame. The search works in the coordinates of the
// base files themselves.
#pragma once

#include <cstdint>

#include "curvebase.hpp"
#include "values.hpp"

namespace con64 {

// What procbase finds when no curve segment lies near the point.
constexpr float FAR_DISTANCE = 999999.0f;
// The cross-section height of a point that lies outside the best curve.
constexpr float OUTSIDE_SECTION = -99990.0f;
// The height every point of a flattened curve takes.
constexpr float FLAT_HEIGHT = 100.0f;

struct NearestCurve {
    std::int32_t surface = 0;           // of the best curve's entry; 0 when none
    Point3 point{99999, 99999, 99999};  // nearest point of the best curve
    float distance = FAR_DISTANCE;      // from the point to it
    float section = OUTSIDE_SECTION;    // FLAT_HEIGHT when the point lies within the best curve
};

// The 3D distance from (x1, y1, z1) to (x2, y2, z2).
float distance3(float x1, float y1, float z1, float x2, float y2, float z2);
// The frame by rows whose third axis is the direction vector v: the first
// axis horizontal, the second completing it; the identity when the XY part
// of v is below 0.0001 (or v is zero).
void vector_frame(const float v[3], float m[9]);
// t = the transpose of m (both by rows; they may be the same array).
void transpose3(const float m[9], float t[9]);
// Every point of the curve turned by the frame (rows of m) and given the
// height FLAT_HEIGHT; separator points become 99999, 99999, 99999.
void flatten_curve(BaseCurve& curve, const float m[9]);

// Over the enabled entries whose box widened by radius holds (x, y): the
// curve nearest to (x, y, z) by the 3D distance to its segments (those with
// both ends within radius + 10 of the point in x and y), and for each curve
// nearer than the best so far, whether the point lies within it seen along
// its direction vector.
void procbase(float x, float y, float z, float radius, NearestCurve& best);

}  // namespace con64
