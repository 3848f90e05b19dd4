/*
 * Computes the 3D lengths and turns by which the chaining picks its next point and uses up points
 * lying along a step.
 */
#include "measures.hpp"

#include "compute/geom.hpp"
#include "partmodel/evaluation.hpp"

namespace con63 {

namespace {
// The 0 given for such a leg is below every cosine limit, so the turn rule refuses the candidate.
constexpr float SHORT_LEG = 0.01f;
}

float distance(float x1, float y1, float z1, float x2, float y2, float z2) {
    float d = 0.0f;
    cmp::dist3d(x1, y1, z1, x2, y2, z2, d);
    return d;
}

float distseg(const float* p, const float* a, const float* b) {
    const float abx = b[0] - a[0], aby = b[1] - a[1], abz = b[2] - a[2];
    const float ab2 = abx * abx + aby * aby + abz * abz;
    float d = 0.0f;
    // Without this test the division for t would be zero by zero.
    if (ab2 == 0.0f) {
        pm::distpt(p, a, d);
        return d;
    }
    // Position of the foot along ab: a (0,0,0), b (2,0,0), p (1,1,0) give 2/4 = 0.5, foot (1,0,0),
    // distance 1.
    const float t = ((p[0] - a[0]) * abx + (p[1] - a[1]) * aby + (p[2] - a[2]) * abz) / ab2;
    if (t < 0.0f || t > 1.0f) return OFF_SEGMENT;
    const float foot[3] = {a[0] + t * abx, a[1] + t * aby, a[2] + t * abz};
    pm::distpt(p, foot, d);
    return d;
}

void cosvir(const float* p1, const float* p2, const float* p3, float& cos) {
    float l1 = 0.0f, l2 = 0.0f;
    pm::distpt(p1, p2, l1);
    pm::distpt(p2, p3, l2);
    if (l1 < SHORT_LEG || l2 < SHORT_LEG) {
        cos = 0.0f;
        return;
    }
    const float dot =
        (p3[0] - p2[0]) * (p2[0] - p1[0]) + (p3[1] - p2[1]) * (p2[1] - p1[1]) + (p3[2] - p2[2]) * (p2[2] - p1[2]);
    cos = dot / (l1 * l2);
}

}  // namespace con63
